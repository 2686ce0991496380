// Opens arbitrary bytes as a KX graphic, reads every page, saves the result
// and opens that again: whatever the input, a message or a document, never a
// crash, and what we save must open.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <QImage>
#include <QPainter>

#include "dtp/document/dtpDocument.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/storage/sdMemoryStreams64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pictures on the pages are decoded and drawn too; a damaged one may
  // claim a huge size, which the readers refuse at this limit.
  static const bool registered = (RegisterStandardShapes(), SetRasterMemoryLimit(64ll << 20), true);
  (void)registered;
  TMemoryStream64 input;
  if (size) input.WriteBuffer(data, static_cast<std::int64_t>(size));
  TdtpDocument doc;
  try {
    doc.LoadFromStream(input);
    doc.StoreThumbnails = false;  // drawing them adds nothing to the reading paths
    for (int i = 0; i < doc.PageCount(); ++i) doc.Pages(i)->EnsureLoaded();
  } catch (const std::exception&) {
    return 0;
  }
  // Rendering decodes pictures and plays metafiles; unreadable ones are
  // reported to the document, never thrown out of painting.
  for (int i = 0; i < doc.PageCount() && i < 3; ++i) {
    QImage image(48, 162, QImage::Format_ARGB32);
    QPainter painter(&image);
    doc.Pages(i)->RenderToCanvas(painter, {0, 0, 48, 162}, 1, false);
  }
  // Saving thousands of pages (a damaged file can claim 9,999) takes minutes:
  // every stream written rewrites the container's directory. Not what this
  // target looks for.
  if (doc.PageCount() > kMaxPageCount) return 0;
  TMemoryStream64 saved;
  doc.SaveToStream(saved);
  TdtpDocument again;
  again.LoadFromStream(saved);
  if (again.PageCount() != doc.PageCount()) __builtin_trap();
  return 0;
}
