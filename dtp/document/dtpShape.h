#pragma once
// TdtpShape: the base of everything that stands on a page. Geometry is kept
// in millimetres: the frame (0, 0)-(DocWidth, DocHeight) in local axes whose
// origin sits at (DocLeft, DocTop) of the parent, turned by DocAngle.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dtp/base/TBitmap32.h"
#include "dtp/base/dtpErrors.h"
#include "dtp/base/dtpTypes.h"
#include "dtp/document/dtpDocumentLink.h"
#include "dtp/document/dtpHandles.h"

class TCanvas32;
class TdtpCommand;

// A device surface: client pixel (x, y) is pixel (x, y) of Bitmap; only
// ClipRect is painted.
struct TdtpDeviceCanvas {
  TBitmap32* Bitmap = nullptr;
  TRect ClipRect;
};

inline constexpr const char* sEndUpdateTooOften = "EndUpdate called more often than BeginUpdate";
inline constexpr const char* sXmlNodeNotAssigned = "XML Node is not assigned";

class TXmlNode;
class TStream64;

// Anchor flags in bit order.
enum TdtpAnchor : std::uint16_t {
  anDefault = 1 << 0,
  anPosXProp = 1 << 1,
  anPosYProp = 1 << 2,
  anSizeXProp = 1 << 3,
  anSizeYProp = 1 << 4,
  anLeftLock = 1 << 5,
  anTopLock = 1 << 6,
  anRightLock = 1 << 7,
  anBottomLock = 1 << 8,
};
using TdtpAnchors = std::uint16_t;

// Size limits in mm; 0 means no limit.
struct TFloatSizeConstraint {
  float MinHeight = 0;
  float MinWidth = 0;
  float MaxHeight = 0;
  float MaxWidth = 0;
};

// Modifier keys and mouse buttons of in-place editing input.
enum TShiftFlag : std::uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = std::uint8_t;
enum TMouseButton : std::uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;

// Text conversions of undo values.
bool TextToBool(const std::string& s);
TFontStyles TextToFontStyle(const std::string& s);
std::string FontStyleToText(TFontStyles styles);
std::string FloatToText(float v);  // exact round trip
float TextToFloat(const std::string& s);
std::string IntToText(int v);
int TextToInt(const std::string& s);

class TdtpShape {
 public:
  using TShapeEvent = std::function<void(TdtpShape&)>;

  TdtpShape();
  virtual ~TdtpShape();
  TdtpShape(const TdtpShape&) = delete;
  TdtpShape& operator=(const TdtpShape&) = delete;

  // The stored class name (persistence picks the class by it).
  virtual std::string ClassName() const { return "TdtpShape"; }

  // ---- permissions and flags ----
  bool AllowEdit = true;
  bool AllowResize = true;
  bool AllowMove = true;
  bool AllowRotate = true;
  bool AllowDelete = true;
  bool Internal = false;
  bool SmartHitTest = true;
  bool ParentShowHint = false;
  std::int32_t Tag = 0;
  std::string Hint;
  std::int16_t Cursor = -3;  // crCross
  TFloatSizeConstraint Constraints;
  TShapeEvent OnChange, OnEditRequest, OnBoundsChanged;

  bool AllowSelect() const { return allowSelect_; }
  void SetAllowSelect(bool b);
  TdtpAnchors Anchors() const { return anchors_; }
  void SetAnchors(TdtpAnchors a);
  float AspectRatio() const { return aspectRatio_; }
  bool PreserveAspect() const { return preserveAspect_; }
  void SetPreserveAspect(bool b);
  void LockAspect();
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool b) {
    showHint_ = b;
    ParentShowHint = false;
  }
  bool HintEnabled() const;
  std::string HintText() const { return Hint.empty() ? GetName() : Hint; }

  // ---- geometry ----
  float DocLeft() const { return docLeft_; }
  float DocTop() const { return docTop_; }
  float DocWidth() const { return docWidth_; }
  float DocHeight() const { return docHeight_; }
  float DocAngle() const { return docAngle_; }
  float Cos() const { return cos_; }
  float Sin() const { return sin_; }
  virtual void SetDocLeft(float v);
  virtual void SetDocTop(float v);
  virtual void SetDocWidth(float v);
  virtual void SetDocHeight(float v);
  void SetDocRight(float x) { SetDocWidth(x - docLeft_); }
  void SetDocBottom(float y) { SetDocHeight(y - docTop_); }
  // The one place where geometry changes (see the .cpp for the order of steps).
  virtual void SetBoundsAndAngle(float l, float t, float w, float h, float a);
  void SetBounds(float l, float t, float w, float h) { SetBoundsAndAngle(l, t, w, h, docAngle_); }
  void SetBoundsConstrained(float l, float t, float w, float h);
  virtual void SetBoundsRect(const TFloatRect& r);
  void ReapplyConstraints();
  void Inflate(float dx, float dy) { SetBounds(docLeft_ - dx, docTop_ - dy, docWidth_ + 2 * dx, docHeight_ + 2 * dy); }
  // Raw angle setter: turns about the local origin; stored in [0, 360).
  virtual void SetDocAngle(float a);
  // Turns about the frame's centre.
  void SetDocAngleCentered(float a);
  virtual void SetPosition(float l, float t);
  virtual void SetSize(float w, float h);
  void SetCenter(float x, float y);
  virtual bool ConstrainSize(float& w, float& h);
  virtual bool ConstrainPosition(float& l, float& t, float w, float h);
  // The frame's four corners in the parent's axes, and their bounding box.
  TFloatRect BoundingBox() const;
  void SetBoxLeft(float v);
  void SetBoxTop(float v);
  void SetBoxRight(float v);
  void SetBoxBottom(float v);
  bool Mirrored() const { return mirrored_; }
  bool Flipped() const { return flipped_; }
  void SetMirrored(bool b);
  void SetFlipped(bool b);
  virtual void FitToChildren();
  virtual TFloatRect GetChildrenBounds() const;

  // ---- curbs ----
  float CurbLeft() const { return curbs_[0]; }
  float CurbTop() const { return curbs_[1]; }
  float CurbRight() const { return curbs_[2]; }
  float CurbBottom() const { return curbs_[3]; }
  void SetCurbs(float l, float t, float r, float b);
  void SetCurbsAll(float v) { SetCurbs(v, v, v, v); }
  // left, top, right, bottom after AdjustCurbs and the children's margins.
  const float* EffectiveCurbs() const { return effCurbs_; }
  virtual void AdjustCurbs(float& l, float& t, float& r, float& b) const;
  void UpdateEffectiveCurbs();
  TFloatRect CurbedFrame() const;

  // ---- point conversions ----
  TFloatPoint LocalToParent(TFloatPoint p) const;
  TFloatPoint ParentToLocal(TFloatPoint p) const;
  TFloatPoint LocalToDocument(TFloatPoint p) const;
  TFloatPoint DocumentToLocal(TFloatPoint p) const;
  TFloatPoint LocalToClient(TFloatPoint p) const;
  TFloatPoint ClientToLocal(TFloatPoint p) const;
  TFloatPoint LocalToRender(TFloatPoint p) const { return renderMatrix_.Map(p); }
  virtual TFloatPoint SnapPoint(TFloatPoint p) const;
  // Bounds of the curbed frame in client pixels.
  TRect GetDeviceBounds() const;
  // The four curbed-frame corners in client pixels.
  std::vector<TFloatPoint> GetDevicePolygon() const;
  // Device bounds joined with every handle square while the shape is selectable.
  virtual TRect GetUpdateRect() const;

  // ---- handles ----
  // Makes sure a painter exists and rebuilds the handles from the current size.
  virtual void UpdateHandles();
  TdtpHandlePainter* HandlePainter() const { return handlePainter_.get(); }
  // The handle kind at client pixel p (0 for none); remembers the handle index.
  virtual int HitTestHandles(TPoint p);
  int DragHandle() const { return dragHandle_; }
  virtual void DrawDragOutline(QPainter& canvas);
  // A dotted rectangle in XOR mode (drawing it twice removes it).
  virtual void DrawInsertRect(QPainter& canvas, const TRect& rect, TColor32 colour);
  // The drag of a shape-specific handle (kinds above 11); the base changes nothing.
  virtual void DragCustomHandle() {}
  virtual void PaintHandles(QPainter& canvas);

  // ---- appearance ----
  std::uint8_t MasterAlpha() const { return masterAlpha_; }
  virtual void SetMasterAlpha(int v);
  TColor32 Color() const { return color_; }
  void SetColor(TColor32 c);
  virtual TColor32 GetColor() const { return color_; }
  TColor32 GetBackgroundColor32() const;
  const std::string& Name() const { return name_; }
  virtual std::string GetName() const { return name_; }
  void SetName(const std::string& s);
  bool Visible() const { return visible_; }
  void SetVisible(bool b);
  bool Selected() const { return selected_; }
  void SetSelected(bool b);
  bool Grouped() const { return grouped_; }
  void SetGrouped(bool b);
  virtual bool NeedsPostProcessing() const { return mirrored_ || flipped_; }
  virtual std::pair<float, float> GetPasteOffset() const { return {10, 10}; }

  // ---- tree ----
  TdtpShape* Parent() const { return parent_; }
  virtual void SetParent(TdtpShape* p);
  TdtpDocumentLink* Document() const { return document_; }
  virtual void SetDocument(TdtpDocumentLink* doc);
  std::int32_t ShapeId() const { return shapeId_; }
  void SetShapeId(std::int32_t id) { shapeId_ = id; }
  virtual int ShapeCount() const { return static_cast<int>(shapes_.size()); }
  virtual TdtpShape* GetShape(int i) const;
  // Takes ownership; returns the index, -1 for a missing child.
  int AddShape(std::unique_ptr<TdtpShape> child);
  void InsertShape(int index, std::unique_ptr<TdtpShape> child);
  void DeleteShape(int index);
  std::unique_ptr<TdtpShape> ExtractShape(TdtpShape* child);
  int RemoveShape(TdtpShape* child);
  int IndexOfShape(const TdtpShape* child) const;
  void ExchangeShapes(int i, int j);
  void ClearShapes();
  // Deletes children from the last down to the first Internal one.
  virtual void Clear();

  // ---- change tracking ----
  bool Modified() const { return modified_; }
  virtual void SetModified(bool b);
  bool Dirty() const { return dirty_; }
  virtual void SetDirty(bool b) { dirty_ = b; }
  virtual void Changed();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  void Invalidate();
  // Dirty on the whole subtree, curbs again, invalidate, parent's cache cleared.
  virtual void Refresh();

  // ---- undo ----
  void RecordChange(int kind, const std::string& name, const std::string& value);
  void RecordFloatChange(int kind, const std::string& name, float v) { RecordChange(kind, name, FloatToText(v)); }
  void RecordIntChange(int kind, const std::string& name, int v) { RecordChange(kind, name, IntToText(v)); }
  void RecordBoolChange(int kind, const std::string& name, bool v) { RecordChange(kind, name, v ? "True" : "False"); }
  void RecordFontStyleChange(int kind, const std::string& name, TFontStyles v) {
    RecordChange(kind, name, FontStyleToText(v));
  }
  void RecordShapeRemoval(int kind, TdtpShape* child);
  // Carries out an undo or redo command when it names this shape (true),
  // otherwise asks the children in order; false when none handles it.
  virtual bool ExecuteCommand(const TdtpCommand& command);
  // The number of descendants at every depth.
  std::size_t SubtreeSize() const;
  // Applies an undo value by property name (case-insensitive); false when unknown.
  virtual bool SetPropertyByName(const std::string& name, const std::string& value);
  void BeginUndo();
  void EndUndo();
  void SuspendUndo();
  void ResumeUndo();
  bool IsUndoEnabled() const { return document_ && document_->IsUndoEnabled(); }
  TDeviceType GetDevice() const { return document_ ? document_->Device() : dtScreen; }
  TStretchFilter GetQuality() const { return document_ ? document_->Quality() : sfLinear; }
  bool IsEditing() const { return document_ && document_->IsEditing(*this); }

  // ---- resources ----
  // Adds the names of the resources the subtree uses (base: asks the children).
  virtual void CollectResources(std::vector<std::string>& names) const;
  // The storage mode of the shape's resource; the base has none to store.
  virtual TResourceStorage GetResourceStorage() const { return rsEmbedded; }
  virtual void SetResourceStorage(TResourceStorage) {}
  // A picture file dropped on the shape: picture shapes load it and answer
  // whether they now have it (false when its data is missing); the base
  // takes none. Raises the resource's errors ("File does not exist: %s").
  virtual bool LoadImageFile(const std::string& /*path*/) { return false; }

  // ---- persistence (dtpShapePersistence.cpp) ----
  // Writes the shape's keys and its children into node (nothing for none).
  virtual void SaveToXml(TXmlNode* node) const;
  // Reads them back, stored directly: no undo record, no notification.
  // Throws "XML Node is not assigned" for no node.
  virtual void LoadFromXml(TXmlNode* node);
  // Runs once a loaded shape is in place (its children first): kinds rebuild
  // what they derive from their stored values.
  virtual void AfterLoad();
  // A copy of source through its XML, events included.
  void Assign(const TdtpShape& source);
  // The shape as an XML document whose root is "Shape".
  std::string SaveToText() const;
  void SaveToStream(TStream64& stream) const;

  // ---- events ----
  virtual void AssignEvents(const TdtpShape& source);
  virtual void DoEditRequest() {
    if (OnEditRequest) OnEditRequest(*this);
  }
  virtual void Animate() {}
  virtual void EndEdit(bool /*commit*/) {}
  virtual void BeginEdit();
  // Whether a newly inserted shape of the kind starts being edited in place
  // at once (text and freehand shapes).
  virtual bool EditOnInsert() const { return false; }
  // Input while the shape is edited in place; key codes are the platform's
  // virtual key codes (Escape 27, Left 37 ...), mouse positions client pixels.
  // The base does nothing.
  virtual void EditKeyDown(int& /*key*/, TShiftState /*shift*/) {}
  virtual void EditKeyPress(char16_t& /*key*/) {}
  virtual void EditKeyUp(int& /*key*/, TShiftState /*shift*/) {}
  virtual void EditDblClick() {}
  virtual void EditMouseDown(TMouseButton /*button*/, TShiftState /*shift*/, int /*x*/, int /*y*/) {}
  virtual void EditMouseMove(TShiftState /*shift*/, int /*x*/, int /*y*/) {}
  virtual void EditMouseUp(TMouseButton /*button*/, TShiftState /*shift*/, int /*x*/, int /*y*/) {}

  // The tentative geometry of an interactive drag (the editing layer sets
  // it); ApplyDrag makes it the shape's own.
  float DragLeft = 0, DragTop = 0, DragWidth = 0, DragHeight = 0, DragAngle = 0;
  void SetDragHandle(int i) { dragHandle_ = i; }
  // SetBoundsConstrained to the drag frame, then SetDocAngleCentered(DragAngle).
  virtual void ApplyDrag();
  void ReportError(const std::string& message);

  // ---- rendering and hit testing (dtpShapeRender.cpp) ----
  // Dots per mm of the shape's cache, and of the screen.
  float RenderScale() const;
  float ScreenScale() const;
  virtual bool NeedsCache() const;
  virtual void CreateCache();
  // Renders the cache when the shape or a descendant is Dirty.
  void UpdateCache();
  // A cache made at another resolution (printing, zooming) than the shape
  // renders at now: stale.
  bool CacheScaleStale() const { return cache_ && cacheScale_ != RenderScale(); }
  // A turned shape being printed: its picture blended onto target exactly as
  // its cache would be merged there by a parent rendering with parentRender,
  // without keeping a cache.
  void PrintTurnedOnto(TBitmap32& target, const TMatrix3& parentRender);
  // A shape with nothing but its content (no children, effects, mirroring or
  // GDI stage) drawn straight onto target where its bitmap of `frame`'s size
  // would be merged at full master alpha; false, drawing nothing, otherwise.
  bool PaintPlainOnto(TBitmap32& target, const TRect& frame, const TMatrix3& render);
  bool SubtreeDirty() const;
  // Top-level painting on a device; false when nothing was painted there.
  // For a printer every pixel of the clip is set.
  virtual bool Paint(const TdtpDeviceCanvas& canvas);
  // Paints at screen resolution without a cache of its own, onto target
  // (whose pixel (0, 0) is client pixel (dx, dy)) or, without one, the canvas.
  void PaintDirect(const TdtpDeviceCanvas* canvas, TBitmap32* target, int dx, int dy, const TRect& clip);
  void PaintToPrinter(const TdtpDeviceCanvas& canvas);
  // Local millimetres to the pixels of a bitmap standing at `clip` in client pixels.
  void SetScreenRenderMatrix(const TRect& clip);
  TMatrix3 ScreenRenderMatrix(const TRect& clip) const;
  // The stages, in call order.
  virtual void PaintGdi(TCanvas32& /*canvas*/) {}
  virtual void FixGdiAlpha(TBitmap32& bitmap, TColor32 background);
  virtual void PaintContent(TBitmap32& /*target*/) {}
  // True where PaintContent starts by setting every pixel of its target, so
  // that what the target held before (the background, the GDI stage's
  // drawing) does not matter and need not be filled in first.
  virtual bool ContentSetsEveryPixel() const { return false; }
  // What PaintContent draws on a cleared bitmap standing at `frame` in
  // target's pixels, blended straight onto target as a merge at full master
  // alpha would leave it, with the render matrix set for that bitmap. False,
  // drawing nothing, where the shape cannot (the base always), or where its
  // drawing would reach outside the frame.
  virtual bool PaintContentOnto(TBitmap32& /*target*/, const TRect& /*frame*/) { return false; }
  // Off only to compare both ways in tests: plain shapes drawn through a
  // bitmap of their own.
  static inline bool PaintPlainShapesOnto = true;
  // Whether the cache can be rendered on another thread while the painting
  // thread composes the parent: the drawing touches nothing but the shape.
  virtual bool RendersOffThread() const { return false; }
  // Threads besides the painting one that render children's caches during a
  // paint: -1 one per further core (at most three), 0 none.
  static inline std::atomic<int> CacheRenderThreads{-1};
  virtual void PaintOverlay(TBitmap32& /*target*/) {}
  virtual void PostProcess(TBitmap32& target);
  // The GDI stage on a fresh target: PaintGdi, then FixGdiAlpha. A shape that
  // draws nothing there leaves the target at the background with alpha 0,
  // which is what FixGdiAlpha makes of an untouched white bitmap.
  // `prefilled`: the target already holds the background with alpha 0.
  void RunGdiStage(TBitmap32& target, bool prefilled = false);
  // What a fresh target of the content is filled with first: the
  // background with alpha 0, or nothing where the content sets every pixel.
  std::optional<TColor32> ContentBackground() const;
  // Sets cacheMatrix_ and the cache's size; false when too large to hold.
  bool CacheGeometry(int& width, int& height);
  // Renders the cache, or for a turned shape with `onto`, its picture
  // straight onto that bitmap where parentRender places it, with no cache kept.
  void RenderCache(TBitmap32* onto, const TMatrix3& parentRender);
  // Cache pixel of a local point; (-1, -1) without a cache or while Dirty.
  TPoint LocalToCache(TFloatPoint p) const;
  virtual bool HitTest(TPoint p) const;
  virtual bool HitTestPixels(TPoint p) const;
  // The shape (or descendant) at client pixel p.
  virtual bool FindShapeAt(TPoint p, TdtpShape*& shape);
  // The outline as a polygon in client pixels (base: the frame's corners).
  virtual std::vector<TFloatPoint> GetOutlineRegion() const;
  std::vector<TFloatPoint> GetDeviceRegion() const { return GetDevicePolygon(); }
  // The curbed frame's bounding box in the parent's axes.
  TFloatRect CurbedBoundingBox() const;

  // ---- rendering state ----
  const TMatrix3& RenderMatrix() const { return renderMatrix_; }
  virtual void SetRenderMatrix(const TMatrix3& m) { renderMatrix_ = m; }
  const TBitmap32* Cache() const { return cache_.get(); }
  const TMatrix3& CacheMatrix() const { return cacheMatrix_; }
  virtual void ClearCache();
  virtual void FreeCache();
  void FreeCaches();
  // FreeCache, keeping the pixel memory for the next cache this thread makes.
  void RecycleCache();

 protected:
  // Sets the angle (normalised) and its cosine and sine, nothing else.
  void SetAngleRaw(float a);
  // Moves the local origin without undo record or notification.
  void SetOriginRaw(float l, float t) {
    docLeft_ = l;
    docTop_ = t;
  }
  // Invalidates on screen and clears the parent's cache (geometry changes).
  void InvalidateWithParent();
  void ClearParentCache();
  // Anchor layout of the children against the old and new size.
  void LayoutChildren(float oldW, float oldH, float newW, float newH);
  // Gives bitmap the pixel memory of a recycled cache, when there is one.
  static void TakeRecycledPixels(TBitmap32& bitmap);

  std::unique_ptr<TBitmap32> cache_;
  TMatrix3 cacheMatrix_;
  TMatrix3 renderMatrix_;
  float effCurbs_[4] = {0, 0, 0, 0};
  float cacheScale_ = 0;  // the RenderScale the cache was rendered at

 private:
  bool allowSelect_ = true;
  TdtpAnchors anchors_ = anDefault | anLeftLock | anTopLock;
  float aspectRatio_ = 0;
  bool preserveAspect_ = false;
  bool showHint_ = false;
  float docLeft_ = 0, docTop_ = 0, docWidth_ = 0, docHeight_ = 0;
  float docAngle_ = 0, cos_ = 1, sin_ = 0;
  float curbs_[4] = {0, 0, 0, 0};
  bool mirrored_ = false, flipped_ = false, grouped_ = false;
  std::uint8_t masterAlpha_ = 255;
  TColor32 color_ = 0xFFFFFF;
  std::string name_;
  bool visible_ = true, selected_ = false;
  bool modified_ = false, changePending_ = false, dirty_ = false;
  int updateCount_ = 0;
  TdtpShape* parent_ = nullptr;
  TdtpDocumentLink* document_ = nullptr;
  std::int32_t shapeId_ = 0;
  std::vector<std::unique_ptr<TdtpShape>> shapes_;
  mutable std::unique_ptr<TdtpHandlePainter> handlePainter_;
  int dragHandle_ = -1;

  void AttachChild(int index, std::unique_ptr<TdtpShape> child);
  std::unique_ptr<TdtpShape> DetachChild(int index, bool tellDocument);
};
