// Plays arbitrary bytes as an EMF or WMF metafile into a small image:
// whatever the input, a message or a picture, never a crash or a hang.
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dtp/base/dtpErrors.h"
#include "dtp/platform/dtpMetafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMetafile mf;
  try {
    mf.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const EDtpError&) {
    return 0;
  }
  QImage image(96, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  TMetafileOverrides overrides;
  overrides.OverridePen = size & 1;
  overrides.Pen = QPen(Qt::blue, 2);
  PlayMetafile(mf, painter, QRectF(0, 0, 96, 64), size & 2 ? &overrides : nullptr);
  return 0;
}
