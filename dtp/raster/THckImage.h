#pragma once
// HCK (".hck"): the system's own lossless format for 32-bit ARGB pictures.
//
// A 24-byte header (magic "HCK\0", width, height, page count, the depths of
// the alpha, red, green, blue and grey planes, the compression) and page
// data: the planes one after another, stored or compressed with the block
// codec. Pictures larger than the maximum size are read at full size and
// shrunk with BoxDownsample. Errors: "Stream to read/write is unassigned",
// "Requested non-existing page", "Unable to decompress", "No suitable codec
// found", "Image file is corrupted", "Unable to compress".

#include <cstdint>
#include <vector>

#include "dtp/raster/dtpRaster.h"

class THckImage : public TdtpRaster {
 public:
  THckImage();
  static const TdtpRasterClass& RasterClass();

  // The header of the last file read or written (Width, Height and
  // PageCount are the base class's fields).
  std::uint8_t AlphaDepth = 8;
  std::uint8_t RedDepth = 8;
  std::uint8_t GreenDepth = 8;
  std::uint8_t BlueDepth = 8;
  std::uint8_t GreyDepth = 0;
  std::uint8_t Compression = 1;  // 0 stored, 1 block codec
  std::uint16_t Reserved = 0;

  // True when the stream starts with the magic; the position is kept.
  bool CanRead(std::istream* stream) override;
  // A failed read leaves the bitmap valid: as it was, or sized.
  void LoadFromStream(std::istream* stream, TBitmap32& bitmap, int pageIndex, int maxWidth,
                      int maxHeight) override;
  void SaveToStream(std::ostream* stream, const TBitmap32& bitmap) override;

  // Unpacks page data of a compression this class does not know into
  // `unpacked` (sized to the page's unpacked size). Raises "No suitable
  // codec found".
  virtual void DecodeOther(int compression, std::istream& stream, std::vector<std::uint8_t>& unpacked);
  // Converts the planes into the bitmap's pixels (sized by the caller).
  // Raises "Image file is corrupted" for an unknown depth or too few bytes.
  virtual void PlanesToBitmap(const std::vector<std::uint8_t>& unpacked, TBitmap32& bitmap);

  // Bytes of unpacked page data: height x ((sum of depths + 7) div 8) x width.
  std::int64_t UnpackedSize() const;
};
