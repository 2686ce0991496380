/*
 * Gathers QPainter drawing on a scratch image made at the first Painter call, then blends it into
 * the target in Flush, which must run before FixGdiAlpha can turn the alpha marks into opaque
 * colour or background.
 */
#include "dtp/platform/dtpCanvas.h"

QPainter& TCanvas32::Painter() {
  if (!painter_) {
    // A QImage with a zero side is null and cannot be painted on, hence at least 1 by 1.
    scratch_ = QImage(std::max(target_.Width(), 1), std::max(target_.Height(), 1), QImage::Format_ARGB32_Premultiplied);
    scratch_.fill(Qt::transparent);
    painter_ = std::make_unique<QPainter>(&scratch_);
  }
  return *painter_;
}

void TCanvas32::Flush() {
  if (!painter_) return;
  painter_->end();
  painter_.reset();
  const int w = std::min(target_.Width(), scratch_.width()), h = std::min(target_.Height(), scratch_.height());
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(scratch_.constScanLine(y));
    TColor32* dst = target_.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t s = src[x];
      const std::uint32_t a = s >> 24;
      if (a == 0) continue;
      // Premultiplied source over the target's colour, the result without alpha.
      const std::uint32_t d = dst[x], ia = 255 - a;
      const auto ch = [&](int shift) {
        // The 127 rounds the division: black at alpha 128 over white gives (255 * 127 + 127) / 255
        // = 127.
        const std::uint32_t v = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * ia + 127) / 255;
        return std::min<std::uint32_t>(v, 255) << shift;
      };
      dst[x] = ch(16) | ch(8) | ch(0);
    }
  }
  scratch_ = QImage();
}

void FixGdiAlpha(TBitmap32& bitmap, TColor32 background) {
  for (TColor32 *p = bitmap.Bits(), *e = p + bitmap.PixelCount(); p < e; ++p)
    *p = (*p >> 24) == 0 ? (*p | 0xFF000000u) : background;
}
