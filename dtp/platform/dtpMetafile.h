#pragma once
// Enhanced (EMF) and Windows (WMF) metafiles: parsing with libUEMF, which
// checks every record's size and internal offsets before we read it, and
// playback of the records through QPainter (the canvas layer). Unknown
// records are skipped; records that fail the checks end the playback, so a
// damaged or hostile file draws what came before and never reads outside
// its bytes.

#include <QBrush>
#include <QPen>
#include <QRectF>
#include <cstdint>
#include <string>

class QPainter;

inline constexpr const char* sInvalidMetafile = "Invalid metafile";

class TMetafile {
 public:
  TMetafile() = default;
  // Takes the bytes of an EMF, or of a WMF with or without its placeable
  // header. Raises "Invalid metafile" when the header is neither.
  void LoadFromBytes(std::string bytes);
  bool Empty() const { return bytes_.empty(); }
  bool Enhanced() const { return enhanced_; }
  const std::string& Bytes() const { return bytes_; }
  // The picture's size in millimetres (the EMF frame, the placeable WMF's
  // box, or the WMF window at 96 dpi).
  double WidthMm() const { return widthMm_; }
  double HeightMm() const { return heightMm_; }
  // The size in pixels at 150 dpi (what a metafile shape adopts).
  int Width() const;
  int Height() const;

  // Where the picture's own frame lies in its device units (internal to
  // playback): left, top, width, height.
  QRectF Frame() const { return frame_; }

 private:
  std::string bytes_;
  bool enhanced_ = false;
  double widthMm_ = 0, heightMm_ = 0;
  QRectF frame_;
  std::size_t firstRecord_ = 0;  // WMF: after the headers
  friend class TMetafilePlayer;
};

// Objects that replace the picture's own pen and brush for every record
// (the widths of an override pen are device pixels).
struct TMetafileOverrides {
  bool OverridePen = false;
  QPen Pen;
  bool OverrideBrush = false;
  QBrush Brush;
};

// Plays the metafile so that its frame fills dest (device pixels of the
// painter). Returns the number of records played.
int PlayMetafile(const TMetafile& metafile, QPainter& painter, const QRectF& dest,
                 const TMetafileOverrides* overrides = nullptr);
