/*
 * Plays a metafile into a shape's frame, optionally with the shape's own pen and brush in place of
 * the picture's. The resource holds the raw bytes; the decode callback turns them into a
 * TMetafileObject, and the encode callback writes the same bytes back. PaintGdi fetches that
 * object under the resource lock, builds the overrides and plays the records. A failed read is
 * kept in pictureError_ and blocks painting until a change or a load clears it.
 */
#include "dtp/shapes/dtpExposedMetafile.h"

#include <QPainter>

#include "dtp/platform/dtpCanvas.h"
#include "dtp/platform/dtpQtBridge.h"
#include "dtp/raster/dtpBitmapNodes.h"

namespace {

// TColor holds red in its lowest byte, so 0x0000FF is pure red.
QColor QtColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

class TMetafileHolder : public TMetafileObject {
 public:
  // Counts the size of the stored bytes, not the memory of anything derived from them.
  std::int64_t MemoryUse() const override { return static_cast<std::int64_t>(Value.Bytes().size()); }
};

}  // namespace

TdtpExposedMetafile::TdtpExposedMetafile() : resource_(std::make_unique<TdtpResource>()) {
  resource_->OnDecode = [](TdtpResource& r) {
    TMapStream& data = r.Data();
    std::string bytes(static_cast<std::size_t>(data.Size()), '\0');
    // The stream position is shared state: it is rewound before reading and again afterwards, so
    // the next reader starts at the beginning.
    data.SetPosition(0);
    if (!bytes.empty()) data.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    data.SetPosition(0);
    auto object = std::make_unique<TMetafileHolder>();
    object->Value.LoadFromBytes(std::move(bytes));
    r.SetDecodedObject(std::move(object));
  };
  // The picture is never edited; its bytes are its data.
  resource_->OnEncode = [](TdtpResource& r) {
    // The cast relies on OnDecode, which installs a TMetafileHolder. Without an object the
    // existing data is left as it is.
    auto* object = static_cast<TMetafileObject*>(r.GetObject());
    if (!object) return;
    const std::string& bytes = object->Value.Bytes();
    r.Data().Clear();
    if (!bytes.empty()) r.Data().WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  };
  resource_->OnFileLoaded = [this](TdtpResource&) { AdoptMetafileSize(); };
  resource_->OnChange = [this](TdtpResource&) {
    pictureError_.clear();
    Rerender();
  };
  brush_.Color = clWhite;
}

TdtpExposedMetafile::~TdtpExposedMetafile() {
  // Only these two callbacks capture this; the decode and encode ones work on their argument alone
  // and can stay.
  resource_->OnFileLoaded = nullptr;
  resource_->OnChange = nullptr;
}

// Called when the resource reports a change. Unlike the property setters, it does not call Changed
// itself.
void TdtpExposedMetafile::Rerender() {
  ClearCache();
  UpdateEffectiveCurbs();
  Invalidate();
  ClearParentCache();
}

void TdtpExposedMetafile::SetOverrideBrush(bool b) {
  if (b == overrideBrush_) return;
  overrideBrush_ = b;
  Refresh();
  Changed();
}

void TdtpExposedMetafile::SetOverridePen(bool b) {
  if (b == overridePen_) return;
  overridePen_ = b;
  Refresh();
  Changed();
}

void TdtpExposedMetafile::SetPen(const TXmlPen& pen) {
  pen_ = pen;
  Refresh();
  Changed();
}

void TdtpExposedMetafile::SetBrush(const TXmlBrush& brush, const TBitmap32* pattern) {
  brush_ = brush;
  // The copy is made before the old bitmap is released, so passing the shape's own BrushBitmap()
  // back works. HasBitmap is then set from the pattern, whatever the given brush said.
  brushBitmap_ = pattern ? std::make_unique<TBitmap32>(*pattern) : nullptr;
  brush_.HasBitmap = pattern != nullptr;
  Refresh();
  Changed();
}

void TdtpExposedMetafile::AdoptMetafileSize() {
  // A shape that already has a width or a height keeps its size. Otherwise 600 pixels become about
  // 101.6 mm.
  if (DocWidth() != 0 || DocHeight() != 0) return;
  TResourceLock lock(*resource_);
  const TMetafileObject* object = nullptr;
  try {
    object = static_cast<const TMetafileObject*>(resource_->GetObject());
  } catch (const std::exception&) {
    // Not reported here; PaintGdi makes its own attempt and reports the failure.
    return;
  }
  if (!object) return;
  SetSize(static_cast<float>(object->Value.Width()) / kMetafileAdoptDpm,
          static_cast<float>(object->Value.Height()) / kMetafileAdoptDpm);
  LockAspect();
}

void TdtpExposedMetafile::CollectResources(std::vector<std::string>& names) const {
  TdtpEffectShape::CollectResources(names);
  resource_->CollectArchiveNames(names);
}

void TdtpExposedMetafile::SetDocument(TdtpDocumentLink* doc) {
  TdtpEffectShape::SetDocument(doc);
  resource_->SetDocument(doc);
}

bool TdtpExposedMetafile::LoadImageFile(const std::string& path) {
  const std::string ext = LowerExt(path);
  // Other extensions are turned away before the resource is touched, so the present picture
  // remains.
  if (ext != ".emf" && ext != ".wmf") return false;  // a raster picture is no metafile
  resource_->LoadFromFile(path);
  return !resource_->IsMissing();
}

TMetafileOverrides TdtpExposedMetafile::Overrides() const {
  TMetafileOverrides o;
  o.OverridePen = overridePen_;
  if (overridePen_) {
    static const Qt::PenStyle kStyles[7] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                            Qt::DashDotDotLine, Qt::NoPen, Qt::SolidLine};
    // The style indexes the table after clamping: 5 draws no line, and 9 becomes 6, which is
    // solid. The width is at least one pixel.
    o.Pen = QPen(QtColor(pen_.Color), std::max(1, pen_.Width), kStyles[std::clamp(pen_.Style, 0, 6)]);
  }
  o.OverrideBrush = overrideBrush_;
  if (overrideBrush_) {
    // Style 1 wins over a pattern, and a pattern wins over the plain colour. The copy() gives the
    // brush its own pixels, independent of brushBitmap_.
    if (brush_.Style == 1)
      o.Brush = Qt::NoBrush;
    else if (brushBitmap_ && !brushBitmap_->Empty())
      o.Brush = QBrush(ConstImageView(*brushBitmap_).copy());
    else
      o.Brush = QBrush(QtColor(brush_.Color));
  }
  return o;
}

void TdtpExposedMetafile::PaintGdi(TCanvas32& canvas) {
  // Tested before locking, so a picture that could not be read is reported once and then skipped
  // on later paints.
  if (!pictureError_.empty()) return;
  // Locked while played: the resource thread may drop the decoded picture.
  TResourceLock lock(*resource_);
  if (!resource_->IsAssigned()) return;
  const TMetafileObject* object = nullptr;
  try {
    object = static_cast<const TMetafileObject*>(resource_->GetObject());
  } catch (const std::exception& e) {
    pictureError_ = e.what();
    ReportError(pictureError_);
    return;
  }
  if (!object || object->Value.Empty()) return;
  const TFloatPoint p0 = LocalToRender({0, 0}), p1 = LocalToRender({DocWidth(), DocHeight()});
  // normalized() orders the corners, so a mirrored mapping does not make the frame look empty.
  const QRectF frame = QRectF(QPointF(static_cast<double>(p0.X), static_cast<double>(p0.Y)),
                              QPointF(static_cast<double>(p1.X), static_cast<double>(p1.Y)))
                           .normalized();
  if (frame.isEmpty()) return;
  const TMetafileOverrides overrides = Overrides();
  PlayMetafile(object->Value, canvas.Painter(), frame, &overrides);
}

void TdtpExposedMetafile::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpEffectShape::SaveToXml(node);
  resource_->SaveToXml(node->AddChild("Image"));
  node->WriteBool("OverridePen", overridePen_, false);
  // Pen and brush are written only while their override is on; values set with the override off
  // are not stored.
  if (overridePen_) node->WritePenNode("Pen", pen_);
  node->WriteBool("OverrideBrush", overrideBrush_, false);
  if (overrideBrush_) {
    node->WriteBrushNode("Brush", brush_);
    if (brushBitmap_) WriteBitmapNode(*node, "BrushBitmap", *brushBitmap_);
  }
}

void TdtpExposedMetafile::LoadFromXml(TXmlNode* node) {
  TdtpEffectShape::LoadFromXml(node);
  if (TXmlNode* image = node->FindChild("Image")) {
    auto keep = std::move(resource_->OnChange);
    // Keeps the change callback from running during the load; it is restored on the throwing path
    // too.
    resource_->OnChange = nullptr;
    try {
      resource_->LoadFromXml(image);
    } catch (...) {
      resource_->OnChange = std::move(keep);
      throw;
    }
    resource_->OnChange = std::move(keep);
    pictureError_.clear();
  }
  overridePen_ = node->ReadBool("OverridePen", false);
  if (overridePen_) node->ReadPenNode("Pen", pen_);
  overrideBrush_ = node->ReadBool("OverrideBrush", false);
  // Dropped before reading, so a pattern from an earlier state cannot survive when the node holds
  // none.
  brushBitmap_.reset();
  if (overrideBrush_) {
    node->ReadBrushNode("Brush", brush_);
    ReadBitmapNode(*node, "BrushBitmap", brushBitmap_);
  }
  // Derived from the bitmap actually present, overriding whatever the brush node said.
  brush_.HasBitmap = brushBitmap_ != nullptr;
  ClearCache();
}
