/*
 * Draws a decoded picture stretched into a shape's frame, and adds a variant that shows a
 * placeholder until a picture arrives. The resource drives the shape through two callbacks: a
 * loaded file leads to AdoptBitmapSize, a changed picture to BitmapChanged. Painting asks the
 * resource for a bitmap under its lock, and a decoding failure is remembered in pictureError_,
 * which stops further attempts until a change or a load clears it. Bitmap pointers obtained from
 * the resource are used only while a TResourceLock is held.
 */
#include "dtp/shapes/dtpBitmapShape.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>

#include "dtp/platform/dtpQtBridge.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

int Round(double v) { return RoundHalfEven(v); }
double D(float v) { return static_cast<double>(v); }

}  // namespace

// ---- TdtpBitmapShape ----------------------------------------------------------------------------

TdtpBitmapShape::TdtpBitmapShape() : resource_(std::make_unique<TdtpBitmapResource>()) {
  // Both callbacks hold a raw this and call virtual methods, so a file loaded into a
  // TdtpSnapBitmap reaches its own AdoptBitmapSize.
  resource_->OnFileLoaded = [this](TdtpResource&) { AdoptBitmapSize(); };
  resource_->OnChange = [this](TdtpResource&) { BitmapChanged(); };
  Cursor = -38;  // CRDTPCROSSIMAGE
}

TdtpBitmapShape::~TdtpBitmapShape() {
  // The resource is a member and outlives this body, so the callbacks are cut first; otherwise a
  // late one would reach a half-destroyed shape.
  resource_->OnFileLoaded = nullptr;
  resource_->OnChange = nullptr;
}

void TdtpBitmapShape::AdoptBitmapSize() {
  TResourceLock lock(*resource_);
  const TBitmap32* bitmap = nullptr;
  try {
    bitmap = resource_->Bitmap();
  } catch (const std::exception&) {
    return;  // drawn as unreadable; the size stays
  }
  if (!bitmap || bitmap->Empty()) return;
  // Pixels divided by dots per millimetre: 3000 pixels become about 254 mm.
  SetSize(static_cast<float>(bitmap->Width()) / kBitmapAdoptDpm, static_cast<float>(bitmap->Height()) / kBitmapAdoptDpm);
  LockAspect();
  Refresh();
}

void TdtpBitmapShape::BitmapChanged() {
  // Forgetting the old error lets PaintContent try to decode the new picture.
  pictureError_.clear();
  ClearCache();
  UpdateEffectiveCurbs();
  Invalidate();
  ClearParentCache();
  Changed();
}

void TdtpBitmapShape::CollectResources(std::vector<std::string>& names) const {
  TdtpEffectShape::CollectResources(names);
  resource_->CollectArchiveNames(names);
}

void TdtpBitmapShape::SetDocument(TdtpDocumentLink* doc) {
  // The resource keeps its own document link, so it has to be passed on here as well as to the
  // base class.
  TdtpEffectShape::SetDocument(doc);
  resource_->SetDocument(doc);
}

bool TdtpBitmapShape::LoadImageFile(const std::string& path) {
  resource_->LoadFromFile(path);
  return !resource_->IsMissing();
}

void TdtpBitmapShape::PaintContent(TBitmap32& target) {
  if (!Document()) return;
  // Locked while drawn: the resource thread may drop the decoded picture.
  TResourceLock lock(*resource_);
  if (!resource_->IsAssigned()) return;
  // Two opposite corners are mapped and then ordered by min and max, so a transform that swaps
  // them still gives a proper rectangle.
  const TFloatPoint p0 = LocalToRender({0, 0}), p1 = LocalToRender({DocWidth(), DocHeight()});
  TRect dst{Round(D(std::min(p0.X, p1.X))), Round(D(std::min(p0.Y, p1.Y))), Round(D(std::max(p0.X, p1.X))),
            Round(D(std::max(p0.Y, p1.Y)))};
  const TBitmap32* bitmap = nullptr;
  // After a failure the bitmap stays null without another attempt, so repeated paints show the
  // crossed box and do not report the same error again.
  if (pictureError_.empty()) {
    try {
      // A photo drawn small is decoded small (JPEG and HCK decode reduced).
      bitmap = resource_->BitmapForSize(dst.Right - dst.Left, dst.Bottom - dst.Top);
    } catch (const std::exception& e) {
      // Reported once; the data is kept, so nothing of the file is lost.
      pictureError_ = e.what();
      ReportError(pictureError_);
    }
  }
  if (!bitmap || bitmap->Empty()) {
    PaintMissing(target);
    return;
  }
  if (dst.Right <= dst.Left || dst.Bottom <= dst.Top) return;
  StretchTransfer(target, dst, target.ClipRect(), *bitmap, bitmap->BoundsRect(), GetQuality(), dmOpaque);
}

void TdtpBitmapShape::PaintMissing(TBitmap32& target) {
  const TFloatPoint p0 = LocalToRender({0, 0}), p1 = LocalToRender({DocWidth(), DocHeight()});
  const int l = Round(D(p0.X)), t = Round(D(p0.Y)), r = Round(D(p1.X)), b = Round(D(p1.Y));
  if (r <= l || b <= t) return;
  target.FillRectS(l, t, r, b, 0xFFE0E0E0u);
  target.FrameRectS(l, t, r, b, 0xFF808080u);
  // Right and bottom are exclusive, so the diagonals end on pixel r - 1, b - 1, inside the frame.
  target.LineS(l, t, r - 1, b - 1, 0xFF808080u, true);
  target.LineS(l, b - 1, r - 1, t, 0xFF808080u, true);
}

void TdtpBitmapShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffectShape::SaveToXml(node);
  resource_->SaveToXml(node->AddChild("Image"));
}

void TdtpBitmapShape::LoadFromXml(TXmlNode* node) {
  TdtpEffectShape::LoadFromXml(node);
  if (TXmlNode* image = node->FindChild("Image")) {
    // Reading is no change of the picture.
    auto keep = std::move(resource_->OnChange);
    // A move does not promise to leave its source empty, so the callback is cleared explicitly. It
    // is put back on both the normal and the throwing path. As BitmapChanged does not run
    // meanwhile, the error and the cache are cleared by hand afterwards.
    resource_->OnChange = nullptr;
    try {
      resource_->LoadFromXml(image);
    } catch (...) {
      resource_->OnChange = std::move(keep);
      throw;
    }
    resource_->OnChange = std::move(keep);
    pictureError_.clear();
    ClearCache();
  }
}

// ---- TdtpSnapBitmap -----------------------------------------------------------------------------

TdtpSnapBitmap::TdtpSnapBitmap() {
  constexpr TdtpAnchors kAnchors = anSizeXProp | anSizeYProp | anLeftLock | anTopLock;  // 120
  auto frame = std::make_unique<TdtpRectangleShape>();
  frame->Internal = true;
  frame->SetOutlineColor(0);
  frame->SetOutlineWidth(0);
  frame->SetFillColor(0xFFFFFF);
  frame->SetAnchors(kAnchors);
  frame->SetBounds(0, 0, 120, 80);
  AddShape(std::move(frame));
  // Has to follow AddShape, because the frame's 120 x 80 bounds are what the shape is fitted to.
  FitToChildren();
}

bool TdtpSnapBitmap::HasPicture() const { return Resource().IsAssigned() && PictureError().empty(); }

void TdtpSnapBitmap::AdoptBitmapSize() {
  TResourceLock lock(Resource());
  const TBitmap32* bitmap = nullptr;
  try {
    bitmap = Resource().Bitmap();
  } catch (const std::exception&) {
    bitmap = nullptr;
  }
  const bool has = bitmap && !bitmap->Empty();
  // Runs before the early return, so a picture that is missing or fails to decode brings the
  // placeholder frame back.
  for (int i = 0; i < ShapeCount(); ++i) GetShape(i)->SetVisible(!has);
  if (!has) return;
  // The cast comes before the multiplication, so large pictures do not overflow int.
  const double pixels = static_cast<double>(bitmap->Width()) * bitmap->Height();
  const double area = D(DocWidth()) * D(DocHeight());
  if (pixels == 0 || !(area > 0)) return;
  // k is the number of pixels per millimetre at which the picture covers the present area. A 1200
  // x 1800 picture in 120 x 80 mm gives k = sqrt(2160000 / 9600) = 15, hence 80 x 120 mm, with the
  // left edge moved by +20 and the top by -20 to keep the centre.
  const double k = std::sqrt(pixels / area);
  const double w = bitmap->Width() / k, h = bitmap->Height() / k;
  SetBounds(static_cast<float>(D(DocLeft()) + (D(DocWidth()) - w) / 2),
            static_cast<float>(D(DocTop()) + (D(DocHeight()) - h) / 2), static_cast<float>(w), static_cast<float>(h));
  LockAspect();
  Refresh();
}

void TdtpSnapBitmap::AfterLoad() {
  TdtpBitmapShape::AfterLoad();
  // Goes by IsAssigned alone, so nothing is decoded here, and the loaded bounds are not fitted
  // again.
  const bool has = Resource().IsAssigned();
  for (int i = 0; i < ShapeCount(); ++i) GetShape(i)->SetVisible(!has);
}

bool TdtpSnapBitmap::FindShapeAt(TPoint p, TdtpShape*& shape) {
  if (!TdtpBitmapShape::FindShapeAt(p, shape)) return false;
  // The base class may have found the internal frame; the result is replaced so that callers get
  // the snap bitmap.
  shape = this;
  return true;
}

void TdtpSnapBitmap::PaintOverlay(TBitmap32& target) {
  TdtpBitmapShape::PaintOverlay(target);
  // Text needs the font database, which only a Gui application has.
  if (Resource().IsAssigned() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // Until text shapes exist the words are drawn here: 12 pt, centred in the
  // frame less 2 mm on every side.
  const TFloatPoint p0 = LocalToRender({2, 2}), p1 = LocalToRender({DocWidth() - 2, DocHeight() - 2});
  // A frame of 4 mm or less in either direction has no room inside the margins.
  if (!(p1.X > p0.X) || !(p1.Y > p0.Y)) return;
  QImage view = ImageView(target);
  QPainter painter(&view);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font("DejaVu Sans");
  const TFloatPoint o = LocalToRender({0, 0}), e = LocalToRender({1, 0});
  // Measures a mapped 1 mm step, so rotation does not alter the result. At 10 pixels per mm a
  // point is 3.53 pixels and 12 pt rounds to 42.
  const double pixelsPerPoint = std::hypot(D(e.X - o.X), D(e.Y - o.Y)) * 25.4 / 72.0;
  font.setPixelSize(std::max(1, Round(12 * pixelsPerPoint)));
  painter.setFont(font);
  painter.setPen(QColor(0, 0, 0));
  painter.drawText(QRectF(D(p0.X), D(p0.Y), D(p1.X - p0.X), D(p1.Y - p0.Y)), Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromLatin1(kPlaceImageHere));
}
