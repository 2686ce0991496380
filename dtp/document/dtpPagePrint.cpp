// Rendering a page onto devices: thumbnails, export and banded printing.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/document/dtpPage.h"
#include "dtp/platform/dtpQtBridge.h"

namespace {

int Round(double v) { return RoundHalfEven(v); }
double D(float v) { return static_cast<double>(v); }

// What printing changes on the document and the page, put back on leaving.
class PrintState {
 public:
  PrintState(TdtpPage& page, TdtpDocumentLink& doc)
      : page_(page), doc_(doc), angle_(page.DocAngle()), origin_(doc.WindowOrigin()), screen_(doc.ScreenDpm()),
        render_(doc.RenderDpm()), quality_(doc.Quality()), device_(doc.Device()) {
    doc.BeginPrinting();
    SetAngle(0);
  }
  ~PrintState() {
    if (doc_.Performance() == dpMemoryOverSpeed) page_.FreeCaches();
    SetAngle(angle_);
    doc_.SetWindowOrigin(origin_);
    doc_.SetScreenDpm(screen_);
    doc_.SetRenderDpm(render_);
    doc_.SetQuality(quality_);
    doc_.SetDevice(device_);
    doc_.EndPrinting();
    page_.Invalidate();
  }
  PrintState(const PrintState&) = delete;
  PrintState& operator=(const PrintState&) = delete;

 private:
  void SetAngle(float a) {
    if (page_.DocAngle() == a) return;
    // Printing turns the page upright for a moment; that is no user change.
    doc_.SuspendUndo();
    page_.SetDocAngle(a);
    doc_.ResumeUndo();
  }
  TdtpPage& page_;
  TdtpDocumentLink& doc_;
  float angle_;
  TFloatPoint origin_;
  float screen_, render_;
  TStretchFilter quality_;
  TDeviceType device_;
};

// Draws a bitmap onto a device the way a GDI copy does: alpha is ignored.
void CopyToDevice(QPainter& canvas, const QRect& dst, TBitmap32& bitmap, bool smooth) {
  const QImage view(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                    static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_RGB32);
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  // Page bitmaps go to paper and PDF as they are, never as JPEG.
  canvas.setRenderHint(QPainter::LosslessImageRendering);
  canvas.drawImage(dst, view);
  canvas.restore();
}

}  // namespace

void TdtpPage::RenderToCanvas(QPainter& canvas, const TRect& rect, float dpm, bool fit) {
  EnsureLoaded();
  TdtpDocumentLink* doc = Document();
  if (!doc) return;
  PrintState state(*this, *doc);
  doc->SetRenderDpm(std::min(doc->RenderDpm(), dpm));
  doc->SetScreenDpm(doc->RenderDpm());
  const double s = D(doc->ScreenDpm());
  const int pw = Round(s * D(DocWidth())), ph = Round(s * D(DocHeight()));
  if (pw <= 0 || ph <= 0) return;
  TRect dst{rect.Left, rect.Top, rect.Left + pw, rect.Top + ph};
  if (fit) {
    const double f = std::min(static_cast<double>(rect.Height()) / ph, static_cast<double>(rect.Width()) / pw);
    const int w = Round(pw * f), h = Round(ph * f);
    dst.Left = rect.Left + (rect.Width() - w) / 2;
    dst.Top = rect.Top + (rect.Height() - h) / 2;
    dst.Right = dst.Left + w;
    dst.Bottom = dst.Top + h;
  }
  doc->SetWindowOrigin({DocLeft(), DocTop()});
  doc->SetDevice(dtPrinter);
  TBitmap32 bitmap(pw, ph);
  Paint({&bitmap, bitmap.BoundsRect()});
  if (dst.Width() <= 0 || dst.Height() <= 0) return;
  if (static_cast<long long>(dst.Width()) * dst.Height() < static_cast<long long>(pw) * ph) {
    TBitmap32 small(dst.Width(), dst.Height());
    StretchOrBoxDownsample(small, small.BoundsRect(), bitmap, bitmap.BoundsRect(), sfLinear, dmOpaque, {}, 255);
    CopyToDevice(canvas, QRect(dst.Left, dst.Top, dst.Width(), dst.Height()), small, false);
  } else {
    CopyToDevice(canvas, QRect(dst.Left, dst.Top, dst.Width(), dst.Height()), bitmap, true);
  }
}

const QImage& TdtpPage::GetThumbnail() {
  if (!thumbnail_.isNull() && !thumbnailDirty_) return thumbnail_;
  EnsureLoaded();
  TdtpDocumentLink* doc = Document();
  const int w = doc ? doc->ThumbnailWidth() : 80, h = doc ? doc->ThumbnailHeight() : 60;
  thumbnail_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB888);
  const TColor32 back = doc ? doc->Color32() : 0xFF000000u;
  thumbnail_.fill(QColor(RedComponent(back), GreenComponent(back), BlueComponent(back)));
  {
    QPainter painter(&thumbnail_);
    RenderToCanvas(painter, {1, 1, w - 1, h - 1}, kDpm300, true);
    if (DocWidth() > 0 && DocHeight() > 0) {
      const double scale = std::min(h / D(DocHeight()), w / D(DocWidth()));
      const int ow = Round(scale * D(DocWidth())), oh = Round(scale * D(DocHeight()));
      painter.setPen(Qt::black);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect((w - ow) / 2, (h - oh) / 2, ow - 1, oh - 1);
    }
  }
  if (doc && doc->Performance() == dpMemoryOverSpeed) FreeCaches();
  thumbnailDirty_ = false;
  return thumbnail_;
}

void TdtpPage::SetThumbnail(const QImage* image) {
  thumbnail_ = image ? image->copy() : QImage();
  thumbnailDirty_ = false;
}

void TdtpPage::UpdateThumbnail() {
  GetThumbnail();
  if (Document()) Document()->PageChanged(*this);
}

namespace {

// A band holds at most this many pixels (about 7.3 MB); bigger ones are halved.
constexpr long long kMaxBandPixels = 1920000;

struct Band {
  TRect device, pixels;
  double hi, lo;  // progress range, upper end first
};

// Halves a band along the longer side of its pixel rectangle.
std::pair<Band, Band> Split(const Band& b) {
  Band first = b, second = b;
  const double mid = (b.hi + b.lo) / 2;
  first.hi = mid;
  second.lo = mid;
  if (b.pixels.Width() > b.pixels.Height()) {
    const int half = b.pixels.Width() / 2, dhalf = b.device.Width() / 2;
    first.pixels.Right = b.pixels.Left + half;
    second.pixels.Left = first.pixels.Right;
    first.device.Right = b.device.Left + dhalf;
    second.device.Left = first.device.Right;
  } else {
    const int half = b.pixels.Height() / 2, dhalf = b.device.Height() / 2;
    first.pixels.Bottom = b.pixels.Top + half;
    second.pixels.Top = first.pixels.Bottom;
    first.device.Bottom = b.device.Top + dhalf;
    second.device.Top = first.device.Bottom;
  }
  return {first, second};
}

}  // namespace

void TdtpPage::PrintTo(QPainter& canvas, const TRect& rect, bool mirrorVertical, bool mirrorHorizontal, int turns,
                       float dpm) {
  EnsureLoaded();
  TdtpDocumentLink* doc = Document();
  if (!doc || DocWidth() <= 0 || DocHeight() <= 0) return;
  turns &= 3;
  PrintState state(*this, *doc);
  TRect dest = rect;
  if (turns & 1) {
    dest.Right = dest.Left + rect.Height();
    dest.Bottom = dest.Top + rect.Width();
  }
  const double f = std::min(dest.Height() / D(DocHeight()), dest.Width() / D(DocWidth()));
  if (dpm <= 0) dpm = static_cast<float>(f);
  const int dw = Round(f * D(DocWidth())), dh = Round(f * D(DocHeight()));
  const TRect pageDev{dest.Left + (dest.Width() - dw) / 2, dest.Top + (dest.Height() - dh) / 2,
                      dest.Left + (dest.Width() - dw) / 2 + dw, dest.Top + (dest.Height() - dh) / 2 + dh};
  const TRect pagePix{0, 0, Round(D(dpm) * D(DocWidth())), Round(D(dpm) * D(DocHeight()))};
  if (pagePix.IsEmpty()) return;
  doc->SetRenderDpm(dpm);
  doc->SetScreenDpm(dpm);
  doc->SetQuality(sfLinear);
  doc->SetDevice(dtPrinter);

  const int PL = pageDev.Left, PT = pageDev.Top, PR = pageDev.Right, PB = pageDev.Bottom;
  // Where the turned page's top-left corner goes: centred in the device
  // rectangle itself, so a turned page stays on the sheet (turning about the
  // unturned page's corner would push a centred page off it).
  const int QL = (turns & 1) ? rect.Left + (rect.Width() - dh) / 2 : PL;
  const int QT = (turns & 1) ? rect.Top + (rect.Height() - dw) / 2 : PT;
  // With a quarter turn the mirror switches act on the other axis of the device.
  const bool mirrorX = (turns & 1) ? mirrorVertical : mirrorHorizontal;
  const bool mirrorY = (turns & 1) ? mirrorHorizontal : mirrorVertical;

  TBitmap32 bitmap;  // its memory serves every band: fresh memory would fault in page by page
  auto renderBand = [&](const Band& band) {
    doc->SetWindowOrigin({static_cast<float>(band.pixels.Left / D(dpm) + D(DocLeft())),
                          static_cast<float>(band.pixels.Top / D(dpm) + D(DocTop()))});
    // Left unfilled: painting sets every pixel, and where it paints nothing
    // the band is cleared.
    bitmap.Reshape(band.pixels.Width(), band.pixels.Height());
    if (!Paint({&bitmap, bitmap.BoundsRect()})) bitmap.Clear(0);
    if (OnBand) OnBand(band.pixels);
    if (turns == 1) RotateBitmapLeft(bitmap);
    if (turns == 2) RotateBitmap180(bitmap);
    if (turns == 3) RotateBitmapRight(bitmap);
    if (mirrorHorizontal) MirrorBitmap(bitmap);
    // Our copy runs top-down; the bitmap stays upright unless mirrored vertically.
    if (mirrorVertical) FlipBitmap(bitmap);
    int L = band.device.Left, T = band.device.Top, R = band.device.Right, B = band.device.Bottom;
    const int w = band.device.Width(), h = band.device.Height();
    if (mirrorX) {
      const int l = L;
      L = PL + PR - R;
      R = PL + PR - l;
    }
    if (mirrorY) {
      const int t = T;
      T = PT + PB - B;
      B = PT + PB - t;
    }
    QRect target;
    switch (turns) {
      case 0: target = QRect(L, T, w, h); break;
      case 1: target = QRect(QL + T - PT, QT + PR - L - w, h, w); break;
      case 2: target = QRect(PL + PR - L - w, PT + PB - T - h, w, h); break;
      default: target = QRect(QL + PB - T - h, QT + L - PL, h, w); break;
    }
    CopyToDevice(canvas, target, bitmap, true);
    if (doc->ProgressTotal > 0)
      doc->Progress(2, doc->ProgressCount, doc->ProgressTotal,
                    (band.hi + doc->ProgressCount - 1) / doc->ProgressTotal);
  };

  std::vector<Band> stack{{pageDev, pagePix, 1.0, 0.0}};
  while (!stack.empty() && !doc->PrintCancelled) {
    const Band band = stack.back();
    stack.pop_back();
    if (static_cast<long long>(band.pixels.Width()) * band.pixels.Height() <= kMaxBandPixels) {
      renderBand(band);
    } else {
      auto [first, second] = Split(band);
      stack.push_back(second);  // the first half is handled first
      stack.push_back(first);
    }
  }
}
