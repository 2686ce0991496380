// The document model: construction and defaults, pages, selection and focus,
// events with update nesting, the busy guard.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpStorageLock.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// The steady clock counts from an arbitrary start, so the result serves to compare moments within
// one run and is no calendar time.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Whether shape lies (at any depth) on page.
bool IsOnPage(const TdtpShape* shape, const TdtpPage* page) {
  if (!shape || !page) return false;
  // The walk starts at the parent, so a page does not count as lying on itself.
  for (const TdtpShape* s = shape->Parent(); s; s = s->Parent())
    if (s == page) return true;
  return false;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------

TdtpDocument::TdtpDocument() : defaultBackground_(std::make_unique<TdtpBitmapResource>()) {
  defaultBackground_->SetDocument(this);
  // A change to the default picture alters how pages that follow the defaults look, hence the true
  // that makes their thumbnails dirty.
  defaultBackground_->OnChange = [this](TdtpResource&) { DefaultsChanged(true); };
  // Every file is written leaving out values equal to their defaults.
  static std::once_flag xmlDefaults;
  std::call_once(xmlDefaults, SetXmlStartupDefaults);
  // Must come before AddPage, which sizes the first page from the default width and height.
  InitDefaults();
  // The first page belongs to the empty document, so no undo step may take it away.
  SuspendUndo();
  AddPage();
  ResumeUndo();
  // AddPage reports a changed shape and thereby sets the flag; a fresh document must start
  // unmodified.
  modified_ = false;
  lastModification_ = NowMs();
}

TdtpDocument::~TdtpDocument() {
  // The resource thread must not reach this document's resources while it
  // goes: they leave under the lock, before the storage.
  TStorageLock lock;
  defaultBackground_.reset();
  // An exception must not leave a destructor, so a failed release is swallowed and the teardown
  // goes on.
  try {
    ReleaseStorage();
  } catch (...) {
    // A working copy that cannot be deleted stays in the temporary folder.
  }
  // Pages go while the document can still answer them; no events any more.
  OnShapeDestroy = nullptr;
  OnShapeChanged = nullptr;
  OnSelectionChanged = nullptr;
  OnFocusShape = nullptr;
  OnPageChanged = nullptr;
  // Never resumed: the shapes destroyed below must not be recorded in the history.
  ++undoSuspend_;
  focusShape_ = nullptr;
  // Cleared by hand rather than by member destruction, while the other members still exist for the
  // pages to use.
  pages_.clear();
}

void TdtpDocument::InitDefaults() {
  AllowKeyInput = true;
  ArchiveDirect = false;
  AutoPageUpdate = false;
  AutoWidth = true;
  Color = clAppWorkSpace;
  defaultBackgroundShowIt_ = true;
  defaultBackgroundTiled_ = false;
  defaultGridColor_ = clBlack;
  defaultGridSize_ = 2.5f;
  // The order is left, top, right, bottom, as the settings element names them.
  defaultMargins_[0] = 20;
  defaultMargins_[1] = 5;
  defaultMargins_[2] = 20;
  defaultMargins_[3] = 5;
  defaultPageColor_ = clWhite;
  defaultPageHeight_ = 160;
  defaultPageWidth_ = 46;
  SetDevice(dtScreen);
  PageUpdateInterval = 2000;
  PrintQuality = pqLow;
  handleEdgeColor_ = clBlack;
  handleColor_ = clWhite;
  helperMethod_ = hmNone;
  HintHidePause = 2500;
  HintPause = 500;
  HintShortPause = 50;
  // Stored without the setter; the offsets derived from it are built once at the end of this
  // method.
  hitSensivity_ = 1;
  HotzoneScrolling = hzsNoScroll;
  mode_ = vmEdit;
  MultiSelectMethod = msmSimple;
  performance_ = dpMemoryOverSpeed;
  SetQuality(sfLinear);
  readOnly_ = false;
  RenderAtScreenRes = false;
  showStippleRects_ = false;
  showButtons_ = false;
  showMargins_ = true;
  SnapToGrid = false;
  StepAngle = 0;
  StoreThumbnails = true;
  thumbnailHeight_ = 60;
  thumbnailWidth_ = 80;
  undoWanted_ = true;
  UndoPastSave = false;
  useClipboard_ = true;
  SetWindowOrigin({0, 0});
  viewStyle_ = vsPrintLayout;
  ZoomPercent = 100;
  SetRenderDpm(static_cast<float>(kDefaultDpm));
  SetScreenDpm(static_cast<float>(kDefaultDpm));
  BuildHitOffsets();
}

void TdtpDocument::BuildHitOffsets() {
  hitOffsets_.clear();
  hitOffsets_.push_back({0, 0});
  for (int n = 4; n >= 1; --n) {
    const int a = RoundHalfEven(n * static_cast<double>(hitSensivity_));
    hitOffsets_.insert(hitOffsets_.end(), {{a, 0}, {-a, 0}, {0, a}, {0, -a}});
  }
  // 2.84 is close to 4 divided by the square root of 2, which puts the diagonal probes about as
  // far out as the widest ring.
  const int b = RoundHalfEven(static_cast<double>(hitSensivity_) * 2.84);
  hitOffsets_.insert(hitOffsets_.end(), {{b, b}, {-b, b}, {b, -b}, {-b, -b}});
}

// The offsets are derived from the sensitivity, so both must change together.
void TdtpDocument::SetHitSensivity(float v) {
  hitSensivity_ = v;
  BuildHitOffsets();
}

float TdtpDocument::PrinterDpm() const {
  switch (PrintQuality) {
    case pqLow: return kDpm150;
    case pqMedium: return kDpm300;
    case pqHigh: return kDpm600;
    default: return 0;
  }
}

// ---- properties with effects ------------------------------------------------------------------

void TdtpDocument::DefaultsChanged(bool thumbnails) {
  // Only pages that follow the defaults are affected. The page size setters pass false and leave
  // the thumbnails to the resized pages.
  if (thumbnails)
    for (const auto& p : pages_)
      if (p->IsDefaultPage()) p->SetThumbnailDirty();
  SetModified(true);
  if (OnDocumentChanged) OnDocumentChanged(*this);
  Repaint();
}

void TdtpDocument::SetDefaultPageWidth(float v) {
  if (v == defaultPageWidth_) return;
  defaultPageWidth_ = v;
  SuspendUndo();  // a document default, not a change of the page's own
  // Pages with settings of their own keep their width.
  for (const auto& p : pages_)
    if (p->IsDefaultPage()) p->SetDocWidth(v);
  ResumeUndo();
  DefaultsChanged(false);
}

void TdtpDocument::SetDefaultPageHeight(float v) {
  if (v == defaultPageHeight_) return;
  defaultPageHeight_ = v;
  // As with the width, the resizing of pages that follow the default must not become undo steps.
  SuspendUndo();
  for (const auto& p : pages_)
    if (p->IsDefaultPage()) p->SetDocHeight(v);
  ResumeUndo();
  DefaultsChanged(false);
}

// Marks all pages modified, not just those that follow the page defaults; an equal value has no
// effect.
void TdtpDocument::SetThumbnailWidth(int v) {
  if (v == thumbnailWidth_) return;
  thumbnailWidth_ = v;
  for (const auto& p : pages_) p->SetModified(true);
}

void TdtpDocument::SetThumbnailHeight(int v) {
  if (v == thumbnailHeight_) return;
  thumbnailHeight_ = v;
  for (const auto& p : pages_) p->SetModified(true);
}

void TdtpDocument::SetHandleColor(TColor c) {
  handleColor_ = c;
  Repaint();
}

void TdtpDocument::SetHandleEdgeColor(TColor c) {
  handleEdgeColor_ = c;
  Repaint();
}

void TdtpDocument::SetHelperMethod(TdtpHelperMethodType m) {
  if (m == helperMethod_) return;
  helperMethod_ = m;
  Repaint();
}

void TdtpDocument::SetViewStyle(TdtpViewStyle v) {
  if (v == viewStyle_) return;
  viewStyle_ = v;
  UpdateLayout();
  Repaint();
}

// The selection is dropped even when the switch is then refused: a read-only document silently
// keeps its mode when asked for vmEdit.
void TdtpDocument::SetMode(TdtpViewerModeType m) {
  DeselectAll();
  if (m == vmEdit && readOnly_) return;
  mode_ = m;
}

// Turning read-only on forces a document in vmEdit into vmBrowse. Turning it off does not bring
// vmEdit back; that takes a call of SetMode.
void TdtpDocument::SetReadOnly(bool b) {
  readOnly_ = b;
  if (!b) return;
  DeselectAll();
  if (mode_ == vmEdit) mode_ = vmBrowse;
}

void TdtpDocument::SetUseClipboard(bool b) {
  useClipboard_ = b;
  // The private copy is dropped once the shared clipboard takes over, so it cannot turn up again
  // after a later switch back.
  if (b) privateClipboard_.clear();
}

void TdtpDocument::SetModified(bool b) {
  // Stamped before the early return, so a further change to an already modified document still
  // moves the time.
  lastModification_ = NowMs();
  if (b == modified_) return;
  modified_ = b;
  // Only the change from modified to unmodified is passed down to the pages; setting the flag
  // leaves theirs alone.
  if (!b)
    for (const auto& p : pages_) p->SetModified(false);
}

// ---- pages --------------------------------------------------------------------------------------

TdtpPage* TdtpDocument::Pages(int i) const {
  // An index out of range gives null, which callers use as their test for a missing page.
  return (i >= 0 && i < PageCount()) ? pages_[static_cast<std::size_t>(i)].get() : nullptr;
}

int TdtpDocument::IndexOfPage(const TdtpPage* page) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].get() == page) return static_cast<int>(i);
  return -1;
}

// Appends the page and takes ownership; null asks for a new one in the default size. Returns the
// index of the added page.
int TdtpDocument::AddPage(std::unique_ptr<TdtpPage> page) {
  if (!page) {
    page = std::make_unique<TdtpPage>();
    // Size and flag are set before SetDocument, while the page has no document to report the
    // change to.
    page->SetBounds(0, 0, defaultPageWidth_, defaultPageHeight_);
    page->SetModified(false);
  }
  TdtpPage* p = page.get();
  pages_.push_back(std::move(page));
  p->SetDocument(this);
  const int index = PageCount() - 1;
  // The first page becomes current by itself; later ones leave the current page as it is.
  if (!CurrentPage()) SetCurrentPageIndex(index);
  ShapeChanged(*p);
  FirePageChanged(p);
  return index;
}

void TdtpDocument::InsertPage(int index, std::unique_ptr<TdtpPage> page) {
  // An index equal to the page count is allowed and appends.
  if (index < 0 || index > PageCount()) throw EDtpError(sCannotInsertPage);
  if (!page) page = std::make_unique<TdtpPage>();
  // Runs while pages_ still has the old numbering; DeletePage keeps the same order.
  RenumberPageStreams(index, true);
  // Without this, inserting at the current number would make SetCurrentPageIndex return early,
  // although that number now names the new page.
  currentPageIndex_ = -1;
  TdtpPage* p = page.get();
  pages_.insert(pages_.begin() + index, std::move(page));
  p->SetDocument(this);
  SetCurrentPageIndex(index);
  SetModified(true);
  // The pages behind the new one have moved up by one, so they are reported too.
  for (int i = index; i < PageCount(); ++i) FirePageChanged(Pages(i));
}

void TdtpDocument::DeletePage(int index) {
  TdtpPage* page = Pages(index);
  if (!page) return;
  RenumberPageStreams(index, false);
  // The copy source is a bare pointer and would dangle once the page is erased.
  if (copySource_ == page) copySource_ = nullptr;
  // Page removal is not an undoable step; its shapes go without history.
  SuspendUndo();
  try {
    page->ClearShapes();
  } catch (...) {
    ResumeUndo();
    throw;
  }
  ResumeUndo();
  // Called while the page still exists: the document drops its pointers into it and the handler
  // receives a live object.
  ShapeDestroyed(*page);
  // Destroys the page; the local pointer must not be used after this.
  pages_.erase(pages_.begin() + index);
  SetModified(true);
  for (int i = index; i < PageCount(); ++i) FirePageChanged(Pages(i));
  if (index < currentPageIndex_ || !CurrentPage()) {
    // Deleting page 1 while page 3 is current gives 2, the same page under its new number.
    // Deleting the last of three pages while it is current gives 1, the page before it.
    const int next = std::max(0, currentPageIndex_ - 1);
    // The page the index named is gone, so the new one is current even
    // when the number stays the same.
    currentPageIndex_ = -1;
    SetCurrentPageIndex(next);
  }
  Repaint();
}

void TdtpDocument::SetPageCount(int n) {
  // Checked before anything is added or removed, so a bad count leaves the document unchanged.
  if (n < 0 || n > kMaxPageCount) throw EDtpError(sInvalidPageCount);
  while (PageCount() < n) AddPage();
  while (PageCount() > n) DeletePage(PageCount() - 1);
}

// Makes page i current. Its content is loaded on demand first, so a load that throws leaves the
// old page current. The page being left is reported even when the index turns out to be unchanged.
void TdtpDocument::SetCurrentPageIndex(int i) {
  TdtpPage* next = Pages(i);
  if (next && !next->Loaded) LoadPageContent(*next);
  FirePageChanged(CurrentPage());
  if (i == currentPageIndex_) return;
  if (TdtpPage* old = CurrentPage()) {
    // With dpMemoryOverSpeed only the page in view keeps its caches; they must be built again on
    // return.
    if (performance_ == dpMemoryOverSpeed) old->FreeCaches();
    // Only the current page may drive the layout, so the hook moves from the old page to the new
    // one.
    old->OnBoundsChanged = nullptr;
  }
  currentPageIndex_ = i;
  if (next) next->OnBoundsChanged = [this](TdtpShape&) { UpdateLayout(); };
  UpdateLayout();
  Repaint();
  // Focus does not carry over to another page. It is dropped without OnFocusShape being fired.
  focusShape_ = nullptr;
  FirePageChanged(next);
}

void TdtpDocument::SetCurrentPage(TdtpPage* page) {
  const int i = IndexOfPage(page);
  // A page that is not in this document, or null, is ignored.
  if (i >= 0) SetCurrentPageIndex(i);
}

// Without a current page the size reads as 0, and the setters below do nothing.
float TdtpDocument::PageWidth() const { return CurrentPage() ? CurrentPage()->DocWidth() : 0; }
float TdtpDocument::PageHeight() const { return CurrentPage() ? CurrentPage()->DocHeight() : 0; }
void TdtpDocument::SetPageWidth(float v) {
  if (TdtpPage* p = CurrentPage()) p->SetDocWidth(v);
}
void TdtpDocument::SetPageHeight(float v) {
  if (TdtpPage* p = CurrentPage()) p->SetDocHeight(v);
}

// Removes all pages without history. ShapeDestroyed runs for each page before the list is cleared,
// so handlers still see live objects.
void TdtpDocument::DiscardPages() {
  SuspendUndo();
  for (const auto& p : pages_) {
    p->ClearShapes();
    ShapeDestroyed(*p);
  }
  ResumeUndo();
  pages_.clear();
  currentPageIndex_ = -1;
  focusShape_ = nullptr;
  copySource_ = nullptr;
  // The recorded commands belong to pages that are gone, so they must not be undone afterwards.
  ClearUndo();
}

// Returns the document to its defaults but leaves it without pages; NewDocument adds the first
// one.
void TdtpDocument::ClearDocument() {
  DiscardPages();
  {
    // The resource thread may be using the picture, so it is cleared only under its lock.
    TResourceLock lock(*defaultBackground_);
    // Moved out around Clear and put back, so the hook to DefaultsChanged is in place afterwards
    // whatever Clear does to it.
    auto keep = std::move(defaultBackground_->OnChange);
    defaultBackground_->Clear();
    defaultBackground_->OnChange = std::move(keep);
  }
  ReleaseStorage();
  handleColor_ = clWhite;
  handleEdgeColor_ = clBlack;
  HotzoneScrolling = hzsNoScroll;
  SetModified(true);
  SetQuality(sfLinear);
  SetRenderDpm(static_cast<float>(kDefaultDpm));
  SetScreenDpm(static_cast<float>(kDefaultDpm));
  thumbnailWidth_ = 80;
  thumbnailHeight_ = 60;
  viewStyle_ = vsPrintLayout;
  StepAngle = 0;
  StoreThumbnails = true;
  showStippleRects_ = false;
  showButtons_ = true;
  showMargins_ = true;
  defaultMargins_[0] = defaultMargins_[2] = 20;
  defaultMargins_[1] = defaultMargins_[3] = 5;
  defaultPageColor_ = clWhite;
  // Written straight to the fields, since no pages are left for the setters to resize.
  defaultPageHeight_ = 160;
  defaultPageWidth_ = 46;
  defaultGridColor_ = clBlack;
  defaultGridSize_ = 2.5f;
}

void TdtpDocument::NewDocument() {
  // Throws before anything is cleared, so a busy document keeps its content.
  CheckBusy();
  ClearDocument();
  SuspendUndo();
  AddPage();
  ResumeUndo();
  UpdateLayout();  // the view zooms to the whole page
  // Comes after ClearDocument and AddPage, as both mark the document modified.
  SetModified(false);
  FirePageChanged(nullptr);
}

// ---- shapes of the current page ----------------------------------------------------------------

int TdtpDocument::ShapeCount() const { return CurrentPage() ? CurrentPage()->ShapeCount() : 0; }
TdtpShape* TdtpDocument::Shapes(int i) const { return CurrentPage() ? CurrentPage()->GetShape(i) : nullptr; }

// Returns the new index, or -1 without a current page; the shape is then destroyed, as ownership
// was already handed over.
int TdtpDocument::AddShape(std::unique_ptr<TdtpShape> shape) {
  TdtpPage* page = CurrentPage();
  if (!page) return -1;
  const int index = page->AddShape(std::move(shape));
  FireShapeListChanged();
  return index;
}

void TdtpDocument::InsertShape(int index, std::unique_ptr<TdtpShape> shape) {
  TdtpPage* page = CurrentPage();
  if (!page) return;
  page->InsertShape(index, std::move(shape));
  FireShapeListChanged();
}

void TdtpDocument::DeleteShape(int index) {
  TdtpPage* page = CurrentPage();
  if (!page) return;
  if (TdtpShape* s = page->GetShape(index)) {
    // Dropped before the deletion, so neither pointer outlives the shape's place on the page.
    if (focusShape_ == s) focusShape_ = nullptr;
    if (DragTarget == s) DragTarget = nullptr;
  }
  page->DeleteShape(index);
  FireShapeListChanged();
}

void TdtpDocument::ExchangeShapes(int i, int j) {
  TdtpPage* page = CurrentPage();
  if (!page) return;
  page->ExchangeShapes(i, j);
  FireShapeListChanged();
}

// Hands the shape over to the caller. As it lives on, the document only forgets it here and sends
// no destroy event of its own.
std::unique_ptr<TdtpShape> TdtpDocument::ExtractShape(TdtpShape* shape) {
  TdtpPage* page = CurrentPage();
  if (!page) return nullptr;
  auto owned = page->ExtractShape(shape);
  if (owned) ForgetShape(*owned);
  FireShapeListChanged();
  return owned;
}

int TdtpDocument::RemoveShape(TdtpShape* shape) {
  TdtpPage* page = CurrentPage();
  if (!page) return -1;
  const int index = page->IndexOfShape(shape);
  // DeleteShape already fires the list event, so the other branch fires it only for a shape that
  // was not found.
  if (index >= 0) DeleteShape(index);
  else FireShapeListChanged();
  return index;
}

// ---- selection --------------------------------------------------------------------------------

int TdtpDocument::SelectedCount() const {
  int n = 0;
  for (int i = 0; i < ShapeCount(); ++i)
    if (Shapes(i)->Selected()) ++n;
  return n;
}

TdtpShape* TdtpDocument::SelectedShape(int n) const {
  if (n < 0) return nullptr;
  // n counts down only at selected shapes, because the second test is skipped for the others. With
  // shapes 1 and 4 selected and n = 1, shape 1 lowers n to 0 and shape 4 is returned.
  for (int i = 0; i < ShapeCount(); ++i)
    if (Shapes(i)->Selected() && n-- == 0) return Shapes(i);
  return nullptr;
}

void TdtpDocument::DeselectAll() {
  // The nesting merges the events of the single shapes into one.
  BeginUpdate();
  for (int i = 0; i < ShapeCount(); ++i) Shapes(i)->SetSelected(false);
  EndUpdate();
}

void TdtpDocument::ToggleSelected(TdtpShape* shape) {
  if (!shape) return;
  shape->SetSelected(!shape->Selected());
  // The state is read back after the change; deselecting a shape leaves the focus where it was.
  if (shape->Selected()) SetFocusShape(shape);
}

namespace {

// Separating axes of a convex polygon against an axis-aligned rectangle.
bool PolygonMeetsRect(const std::vector<TFloatPoint>& poly, const TRect& r) {
  if (poly.empty()) return false;
  const float l = static_cast<float>(r.Left), t = static_cast<float>(r.Top);
  const float rr = static_cast<float>(r.Right), b = static_cast<float>(r.Bottom);
  float minX = poly[0].X, maxX = minX, minY = poly[0].Y, maxY = minY;
  for (const auto& p : poly) {
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  }
  // Covers the two axes of the rectangle itself. The comparisons are strict, so shapes that merely
  // touch still meet.
  if (maxX < l || minX > rr || maxY < t || minY > b) return false;
  const TFloatPoint corners[4] = {{l, t}, {rr, t}, {rr, b}, {l, b}};
  for (std::size_t i = 0; i < poly.size(); ++i) {
    // The modulo joins the last point to the first and so closes the polygon.
    const TFloatPoint a = poly[i], c = poly[(i + 1) % poly.size()];
    // A zero-length edge gives a zero normal; all projections are then 0 and the edge separates
    // nothing.
    const float nx = c.Y - a.Y, ny = a.X - c.X;  // edge normal
    float pMin = 0, pMax = 0;
    bool first = true;
    for (const auto& p : poly) {
      const float d = nx * (p.X - a.X) + ny * (p.Y - a.Y);
      pMin = first ? d : std::min(pMin, d);
      pMax = first ? d : std::max(pMax, d);
      first = false;
    }
    float rMin = 0, rMax = 0;
    first = true;
    for (const auto& q : corners) {
      const float d = nx * (q.X - a.X) + ny * (q.Y - a.Y);
      rMin = first ? d : std::min(rMin, d);
      rMax = first ? d : std::max(rMax, d);
      first = false;
    }
    // A gap on one axis is enough to part the two. For the diamond (10,0), (0,10), (-10,0),
    // (0,-10) and a square from 8 to 12 the boxes overlap, but the edge from (10,0) to (0,10)
    // gives -200 to 0 against 60 to 140.
    if (rMax < pMin || rMin > pMax) return false;
  }
  return true;
}

}  // namespace

// Replaces the selection: shapes outside the rectangle are deselected. The rectangle must be in
// device coordinates, like the regions it is tested against.
void TdtpDocument::SelectInRect(const TRect& rect) {
  BeginUpdate();
  for (int i = 0; i < ShapeCount(); ++i) {
    TdtpShape* s = Shapes(i);
    s->SetSelected(PolygonMeetsRect(s->GetDeviceRegion(), rect));
  }
  // Focus goes to the first selected shape, or to none if the rectangle caught nothing.
  SetFocusShape(SelectedShape(0));
  EndUpdate();
}

// A focused shape that is not on the current page reads as no focus. The stored pointer is
// followed here, so it must never outlive its shape; ForgetShape sees to that.
TdtpShape* TdtpDocument::FocusShape() const {
  return IsOnPage(focusShape_, CurrentPage()) ? focusShape_ : nullptr;
}

void TdtpDocument::SetFocusShape(TdtpShape* shape) {
  if (shape == focusShape_) return;
  // The new focus is stored at once; within an update only the event waits for the outermost
  // EndUpdate.
  focusShape_ = shape;
  if (updateCount_ > 0)
    deferredFocus_ = true;
  else if (OnFocusShape)
    OnFocusShape(*this, shape);
}

// ---- notifications ----------------------------------------------------------------------------

void TdtpDocument::ShapeChanged(TdtpShape& shape) {
  // Set before the nesting test, so the modified flag is right even while the event is held back.
  SetModified(true);
  if (updateCount_ > 0) {
    deferredShapeChanged_ = true;
    return;
  }
  if (OnShapeChanged) OnShapeChanged(*this, &shape);
}

void TdtpDocument::SelectionChanged(TdtpShape&) {
  if (updateCount_ > 0) {
    deferredSelectionChanged_ = true;
    return;
  }
  if (OnSelectionChanged) OnSelectionChanged(*this);
}

void TdtpDocument::ForgetShape(const TdtpShape& shape) {
  // The shape or one of its descendants may be what we point at.
  auto within = [&](const TdtpShape* s) {
    // Climbs from the remembered pointer towards the root; a null pointer skips the loop and
    // counts as outside.
    for (; s; s = s->Parent())
      if (s == &shape) return true;
    return false;
  };
  if (within(focusShape_)) focusShape_ = nullptr;
  if (within(EditShape)) EditShape = nullptr;
  if (within(DragTarget)) DragTarget = nullptr;
}

void TdtpDocument::BeginEditShape(TdtpShape* shape) {
  // Only one shape is edited at a time. An open edit is committed first, even when null is passed.
  if (EditShape) EndEditShape(true);
  if (!shape) return;
  EditShape = shape;
  shape->BeginEdit();
}

void TdtpDocument::EndEditShape(bool commit) {
  TdtpShape* shape = EditShape;
  if (!shape) return;
  // Forgotten first: the shape's EndEdit may remove it (an empty freehand).
  EditShape = nullptr;
  // Fired before EndEdit, while the shape is certain to exist.
  if (OnShapeEditClosed) OnShapeEditClosed(*this, shape);
  shape->EndEdit(commit);
}

void TdtpDocument::ShapeDestroyed(TdtpShape& shape) {
  // Forgotten before the event, so a handler finds no focus, edit or drag pointer to the dying
  // shape.
  ForgetShape(shape);
  if (OnShapeDestroy) OnShapeDestroy(*this, &shape);
}

void TdtpDocument::ReportLoadError(TdtpShape& shape, const std::string& message) {
  if (OnLoadError) OnLoadError(*this, &shape, message);
}

void TdtpDocument::ShapeSaveAdditionalInfo(TdtpShape& shape, TXmlNode& node) {
  if (OnShapeSaveAdditionalInfo) OnShapeSaveAdditionalInfo(*this, shape, node);
}

void TdtpDocument::ShapeLoadAdditionalInfo(TdtpShape& shape, TXmlNode& node) {
  if (OnShapeLoadAdditionalInfo) OnShapeLoadAdditionalInfo(*this, shape, node);
}

std::unique_ptr<TdtpHandlePainter> TdtpDocument::CreateHandlePainter(TdtpShape& shape) {
  return OnCreateHandlePainter ? OnCreateHandlePainter(*this, shape) : nullptr;
}

void TdtpDocument::Repaint() {
  if (OnRepaint) OnRepaint(*this);
}

void TdtpDocument::ShowMessage(const std::string& text) {
  if (OnMessage) OnMessage(*this, text);
}

void TdtpDocument::Progress(int type, int count, int total, double percent) {
  // The counters are kept even without a handler, as other code reads the total.
  ProgressCount = count;
  ProgressTotal = total;
  if (OnProgress) OnProgress(*this, type, count, total, percent);
}

// ---- nesting ----------------------------------------------------------------------------------

void TdtpDocument::EndUpdate() {
  if (updateCount_ <= 0) throw EDtpError(sEndUpdateTooOften);
  // Inner levels only count down; the held events go out when the outermost level closes.
  if (--updateCount_ > 0) return;
  // Each flag is cleared before its event, so a handler that changes shapes
  // again gets a fresh round instead of a lost one.
  if (deferredShapeChanged_) {
    deferredShapeChanged_ = false;
    // Null stands for an unnamed set of shapes, since many changes may have been merged.
    if (OnShapeChanged) OnShapeChanged(*this, nullptr);
  }
  if (deferredSelectionChanged_) {
    deferredSelectionChanged_ = false;
    if (OnSelectionChanged) OnSelectionChanged(*this);
  }
  if (deferredFocus_) {
    deferredFocus_ = false;
    if (OnFocusShape) OnFocusShape(*this, focusShape_);
  }
}

// An undo group is also an update, so its events arrive together when it ends.
void TdtpDocument::BeginUndo() {
  ++undoGroup_;
  BeginUpdate();
}

void TdtpDocument::EndUndo() {
  if (undoGroup_ <= 0) throw EDtpError(sEndUndoTooOften);
  // Reset when the outermost group closes, so that the next group starts afresh.
  if (--undoGroup_ == 0) firstCommandRecorded_ = false;
  EndUpdate();
}

void TdtpDocument::EndPrinting() {
  if (!IsPrinting()) throw EDtpError(sEndPrintingTooOften);
  TdtpDocumentLink::EndPrinting();
}

void TdtpDocument::BeginBusy() {
  ShowBusyCursor();
  ++busyCount_;
}

void TdtpDocument::EndBusy() {
  // Surplus calls are ignored here, whereas EndUpdate and EndUndo throw.
  if (busyCount_ > 0) --busyCount_;
}

void TdtpDocument::CheckBusy() const {
  if (busyCount_ > 0) throw EDtpError(sThreadingError);
}

void TdtpDocument::BeginLoading() {
  ++loading_;
  SuspendUndo();
}

void TdtpDocument::EndLoading() {
  // A surplus call must not reach ResumeUndo, which would lift a suspension that someone else
  // holds.
  if (loading_ == 0) return;
  --loading_;
  ResumeUndo();
}

void TdtpDocument::TimerTick() {
  // A tick that arrives while a handler is still running is dropped, not nested.
  if (timerRunning_) return;
  timerRunning_ = true;
  try {
    if (OnAnimate) OnAnimate(*this);
    // The count is read anew in each round, as an animation may add or remove shapes.
    for (int i = 0; i < ShapeCount(); ++i) Shapes(i)->Animate();
  } catch (...) {
    // Without the reset, one exception would stop the animation for good.
    timerRunning_ = false;
    throw;
  }
  timerRunning_ = false;
}
