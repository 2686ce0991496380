#pragma once
// TdtpDocument: the document model. It owns the pages of one document and
// everything around them: the current page, the selection and the focus
// shape, the modified flag, the defaults that pages inherit, update nesting
// with deferred events, the busy guard, the undo and redo history, the
// document settings, and the document-level shape operations (delete, order,
// align, distribute).
//
// It is not a widget: the document control (a QAbstractScrollArea, a later
// part of the library) owns one and forwards painting, input and the 50 ms
// timer to it, so everything here runs and is tested without a display.
// Code is split by concern: dtpDocumentModel.cpp (properties, pages,
// selection, events, nesting), dtpDocumentUndo.cpp (history),
// dtpDocumentShapes.cpp (shape operations), dtpDocumentSettings.cpp (the
// settings element).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dtp/document/dtpBitmapResource.h"
#include "dtp/document/dtpCommand.h"
#include "dtp/document/dtpPage.h"
#include "dtp/storage/SingleFileStorage.h"

inline constexpr const char* sThreadingError = "Threading error (working already)";
inline constexpr const char* sNoPageToPrint = "None of the pages to print is in the document";

class TdtpPrinter;
inline constexpr const char* sEndUndoTooOften = "EndUndo called more often than BeginUndo";
inline constexpr const char* sEndPrintingTooOften = "EndPrinting called more often than BeginPrinting";
inline constexpr const char* sInvalidPageCount = "Invalid page count";
inline constexpr const char* sCannotInsertPage = "Cannot insert a page at that position";
inline constexpr const char* sUnableToExecuteUndo = "Unable to execute Undo";
inline constexpr const char* sCannotFindFile = "Cannot find file \"%s\"";
inline constexpr const char* sNoIndexFound = "No index found in archive";
inline constexpr const char* sArchiveDoesNotExist = "Archive does not exist";
inline constexpr const char* sUnableToCreateTempFile = "Unable to create windows temp file";

// The KX graphic's stream names and the editor's file filter.
inline constexpr const char* kIndexStreamName = "Index.xml";
inline constexpr const char* kKxFileFilter = "KX Grafiken (*.kx)|*.kx|All files (*.*)|*.*";
std::string PageStreamName(int number);   // "Page0001.xml" for 1
std::string ThumbStreamName(int number);  // "Thumb0001.bmp" for 1

class TStream64;

// The colour around the pages (the system's application work space).
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;

// The most pages a document holds.
inline constexpr int kMaxPageCount = 25;
// The undo history is trimmed from its oldest end while it holds more than this.
inline constexpr std::size_t kUndoSizeLimit = 10u * 1024u * 1024u;
// Render and screen resolution at construction (300 dpi).
inline constexpr double kDefaultDpm = 11.811023622047244;

enum TPrintQualityType : std::uint8_t { pqLow = 0, pqMedium = 1, pqHigh = 2, pqDevice = 3 };
enum TdtpHZScrollingType : std::uint8_t { hzsNoScroll = 0, hzsAlways = 1, hzsWhenMouseDown = 2 };
enum TdtpViewerModeType : std::uint8_t { vmBrowse = 0, vmEdit = 1, vmTextSelect = 2, vmZoom = 3, vmSlideshow = 4 };
enum TMultiSelectMethodType : std::uint8_t { msmCtrl = 0, msmSimple = 1 };

class TdtpDocument : public TdtpDocumentLink {
 public:
  using TNotifyEvent = std::function<void(TdtpDocument&)>;
  using TNotifyShapeEvent = std::function<void(TdtpDocument&, TdtpShape*)>;
  using TNotifyPageEvent = std::function<void(TdtpDocument&, TdtpPage*)>;
  using TLoadErrorEvent = std::function<void(TdtpDocument&, TdtpShape*, const std::string&)>;
  using TShapeFilingEvent = std::function<void(TdtpDocument&, TdtpShape&, TXmlNode&)>;
  using TFilingEvent = std::function<void(TdtpDocument&, TXmlNode&)>;
  using TProgressEvent = std::function<void(TdtpDocument&, int type, int count, int total, double percent)>;
  using TMessageEvent = std::function<void(TdtpDocument&, const std::string&)>;
  using THandlePainterEvent = std::function<std::unique_ptr<TdtpHandlePainter>(TdtpDocument&, TdtpShape&)>;

  // Defaults, one empty page, not modified; recording is suspended meanwhile.
  TdtpDocument();
  ~TdtpDocument() override;
  TdtpDocument(const TdtpDocument&) = delete;
  TdtpDocument& operator=(const TdtpDocument&) = delete;

  // ---- events ----
  TNotifyEvent OnAnimate, OnDocumentChanged, OnSelectionChanged, OnShapeListChanged, OnUpdateScrollPosition;
  TNotifyShapeEvent OnFocusShape, OnShapeChanged, OnShapeDestroy, OnShapeEditClosed, OnShapeInsertClosed;
  TNotifyPageEvent OnPageChanged;
  TLoadErrorEvent OnLoadError;
  TShapeFilingEvent OnShapeLoadAdditionalInfo, OnShapeSaveAdditionalInfo;
  TFilingEvent OnLoadAdditionalInfo, OnSaveAdditionalInfo;
  TProgressEvent OnProgress;
  THandlePainterEvent OnCreateHandlePainter;
  // A message for the user ("Unable to execute Undo"); the control shows it in
  // a message box, the model only hands it on.
  TMessageEvent OnMessage;
  // Called where the control repaints (tests count them).
  TNotifyEvent OnRepaint;

  // ---- plain properties (no side effects when set) ----
  bool AllowKeyInput = true;
  bool ArchiveDirect = false;
  bool AutoPageUpdate = false;
  bool AutoWidth = true;
  TColor Color = clAppWorkSpace;
  int PageUpdateInterval = 2000;
  int HintHidePause = 2500, HintPause = 500, HintShortPause = 50;
  TdtpHZScrollingType HotzoneScrolling = hzsNoScroll;
  TMultiSelectMethodType MultiSelectMethod = msmSimple;
  bool RenderAtScreenRes = false;
  bool SnapToGrid = false;
  float StepAngle = 0;
  bool StoreThumbnails = true;
  bool UndoPastSave = false;
  float ZoomPercent = 100;
  TPrintQualityType PrintQuality = pqLow;

  // ---- properties with effects ----
  float DefaultPageWidth() const override { return defaultPageWidth_; }
  float DefaultPageHeight() const override { return defaultPageHeight_; }
  // Every default page follows; modified, OnDocumentChanged, repaint.
  void SetDefaultPageWidth(float v);
  void SetDefaultPageHeight(float v);
  float DefaultMarginLeft() const override { return defaultMargins_[0]; }
  float DefaultMarginTop() const override { return defaultMargins_[1]; }
  float DefaultMarginRight() const override { return defaultMargins_[2]; }
  float DefaultMarginBottom() const override { return defaultMargins_[3]; }
  void SetDefaultMarginLeft(float v) { SetDefault(defaultMargins_[0], v, false); }
  void SetDefaultMarginTop(float v) { SetDefault(defaultMargins_[1], v, false); }
  void SetDefaultMarginRight(float v) { SetDefault(defaultMargins_[2], v, false); }
  void SetDefaultMarginBottom(float v) { SetDefault(defaultMargins_[3], v, false); }
  float DefaultGridSize() const override { return defaultGridSize_; }
  void SetDefaultGridSize(float v) { SetDefault(defaultGridSize_, v, false); }
  TColor DefaultGridColor() const override { return defaultGridColor_; }
  void SetDefaultGridColor(TColor v) { SetDefault(defaultGridColor_, v, false); }
  // These three also mark the thumbnails of default pages dirty.
  TColor DefaultPageColor() const override { return defaultPageColor_; }
  void SetDefaultPageColor(TColor v) { SetDefault(defaultPageColor_, v, true); }
  bool DefaultBackgroundTiled() const override { return defaultBackgroundTiled_; }
  void SetDefaultBackgroundTiled(bool v) { SetDefault(defaultBackgroundTiled_, v, true); }
  bool DefaultBackgroundShowIt() const override { return defaultBackgroundShowIt_; }
  // The default background picture of default pages (owned by the document).
  TdtpBitmapResource* DefaultBackground() const override { return defaultBackground_.get(); }
  void SetDefaultBackgroundShowIt(bool v) { SetDefault(defaultBackgroundShowIt_, v, true); }
  bool ShowStippleRects() const override { return showStippleRects_; }
  void SetShowStippleRects(bool v) { SetDefault(showStippleRects_, v, false); }
  bool ShowButtons() const override { return showButtons_; }
  void SetShowButtons(bool v) { SetDefault(showButtons_, v, false); }
  bool ShowMargins() const override { return showMargins_; }
  void SetShowMargins(bool v) { SetDefault(showMargins_, v, false); }
  // Every page is marked modified, so every thumbnail is drawn again.
  int ThumbnailWidth() const override { return thumbnailWidth_; }
  int ThumbnailHeight() const override { return thumbnailHeight_; }
  void SetThumbnailWidth(int v);
  void SetThumbnailHeight(int v);

  TColor HandleColor() const override { return handleColor_; }
  TColor HandleEdgeColor() const override { return handleEdgeColor_; }
  void SetHandleColor(TColor c);
  void SetHandleEdgeColor(TColor c);
  TdtpHelperMethodType HelperMethod() const override { return helperMethod_; }
  void SetHelperMethod(TdtpHelperMethodType m);
  TdtpViewStyle ViewStyle() const override { return viewStyle_; }
  void SetViewStyle(TdtpViewStyle v);
  TdtpPerformance Performance() const override { return performance_; }
  void SetPerformance(TdtpPerformance p) { performance_ = p; }
  TColor32 Color32() const override { return ::Color32(Color); }

  float HitSensivity() const { return hitSensivity_; }
  // Rebuilds the 21 hit offsets.
  void SetHitSensivity(float v);
  const std::vector<TPoint>& HitOffsets() const override { return hitOffsets_; }

  // RenderDPI is kept as dots per mm (RenderDpm of the link).
  float RenderDPI() const { return static_cast<float>(static_cast<double>(RenderDpm()) * 25.4); }
  void SetRenderDPI(float dpi) { SetRenderDpm(static_cast<float>(static_cast<double>(dpi) / 25.4)); }
  // Dots per mm of PrintQuality; 0 for pqDevice (the printer's own).
  float PrinterDpm() const;

  TdtpViewerModeType Mode() const { return mode_; }
  // Deselects all; vmEdit is refused while read-only.
  void SetMode(TdtpViewerModeType m);
  bool ReadOnly() const { return readOnly_; }
  // True deselects all and turns vmEdit into vmBrowse.
  void SetReadOnly(bool b);
  bool UseClipboard() const { return useClipboard_; }
  // True discards the private clipboard text.
  void SetUseClipboard(bool b);
  const std::string& PrivateClipboardText() const { return privateClipboard_; }

  bool Modified() const { return modified_; }
  // Notes the time of every call; turning false clears every page's flag.
  void SetModified(bool b) override;
  std::uint64_t LastModification() const { return lastModification_; }
  bool IsLoading() const override { return loading_ > 0; }

  // ---- pages ----
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Adds or deletes pages at the end; outside 0 … 25 throws "Invalid page count".
  void SetPageCount(int n);
  // None when out of range.
  TdtpPage* Pages(int i) const;
  int IndexOfPage(const TdtpPage* page) const;
  // Appends page (a new default-size page for none); the first page becomes
  // current. Returns its index.
  int AddPage(std::unique_ptr<TdtpPage> page = nullptr);
  // Throws "Cannot insert a page at that position" outside 0 … PageCount.
  void InsertPage(int index, std::unique_ptr<TdtpPage> page = nullptr);
  // Nothing for a missing page.
  void DeletePage(int index);
  int CurrentPageIndex() const { return currentPageIndex_; }
  void SetCurrentPageIndex(int i);
  TdtpPage* CurrentPage() const { return Pages(currentPageIndex_); }
  void SetCurrentPage(TdtpPage* page);
  float PageWidth() const;
  float PageHeight() const;
  void SetPageWidth(float v);
  void SetPageHeight(float v);
  // Clears and restores the defaults (ClearDocument), then one empty page.
  virtual void NewDocument();
  virtual void ClearDocument();
  virtual void InitDefaults();

  // ---- shapes of the current page (nothing without one) ----
  int ShapeCount() const;
  TdtpShape* Shapes(int i) const;
  int AddShape(std::unique_ptr<TdtpShape> shape);
  void InsertShape(int index, std::unique_ptr<TdtpShape> shape);
  void DeleteShape(int index);
  void ExchangeShapes(int i, int j);
  std::unique_ptr<TdtpShape> ExtractShape(TdtpShape* shape);
  int RemoveShape(TdtpShape* shape);

  // ---- selection ----
  int SelectedCount() const;
  // The n-th selected shape in list order; none when n is out of range.
  TdtpShape* SelectedShape(int n) const;
  bool HasSelection() const { return SelectedCount() > 0; }
  void DeselectAll();
  void ToggleSelected(TdtpShape* shape);
  // rect in client pixels: shapes whose curbed frame meets it are selected,
  // the others deselected; the first selected becomes the focus shape.
  void SelectInRect(const TRect& rect);
  // None when the stored focus shape is not on the current page.
  TdtpShape* FocusShape() const;
  void SetFocusShape(TdtpShape* shape);

  // ---- arrangement of the selection (dtpDocumentShapes.cpp) ----
  void DeleteSelection();
  void BringToFront();
  void SendToBack();
  void BringForward();
  void SendBackward();
  void AlignLefts();
  void AlignRights();
  void AlignTops();
  void AlignBottoms();
  void AlignHorzCenters();
  void AlignVertCenters();
  // Equal gaps between the bounding boxes of three or more selected shapes,
  // the outermost two staying where they are.
  void DistributeHorizontally();
  void DistributeVertically();
  // One undo step each. A new group (of the registered class "TdtpGroupShape";
  // nothing when it is not registered) takes the selected shapes at the place
  // of the lowest one and becomes the focus shape.
  void GroupSelection();
  // A picture file dropped at client pixel p: on the body of a picture shape
  // that shape takes the file; on no shape a new TdtpSnapBitmap loads it (a
  // metafile, ".emf" or ".wmf", always goes into a new TdtpExposedMetafile) and is placed with
  // its top-left corner at p, unless its data is missing; on any other shape
  // nothing happens. Returns the shape that took the picture, or none. A mode
  // other than rsEmbedded is set on the picture after loading.
  TdtpShape* DropImageFile(const std::string& fileName, TPoint p, TResourceStorage storage = rsEmbedded);
  // The same at a point in millimetres of the current page.
  TdtpShape* DropImageFileAt(const std::string& fileName, TFloatPoint pagePoint,
                             TResourceStorage storage = rsEmbedded);
  // Every selected group hands its children back to the page right after
  // itself, each at its place and angle on the page and selected; the empty
  // group is deleted.
  void UngroupSelection();

  // ---- nesting ----
  void BeginUpdate() { ++updateCount_; }
  // Fires the deferred events when the count returns to 0; throws
  // "EndUpdate called more often than BeginUpdate" below 0.
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  void BeginUndo() override;
  // Throws "EndUndo called more often than BeginUndo" below 0.
  void EndUndo() override;
  void SuspendUndo() override { ++undoSuspend_; }
  void ResumeUndo() override {
    if (undoSuspend_ > 0) --undoSuspend_;
  }
  // Throws "EndPrinting called more often than BeginPrinting" below 0.
  void EndPrinting() override;
  void BeginBusy();
  void EndBusy();
  bool IsBusy() const { return busyCount_ > 0; }
  // Throws "Threading error (working already)" while busy.
  void CheckBusy() const;

  // ---- printing and export (dtpDocumentPrint.cpp) ----
  // One print job with the listed pages in list order, one per sheet, each
  // fitted to the sheet and turned by a quarter when that makes it larger,
  // rendered at PrinterDpm. Indices without a page are skipped; when none
  // has one, nothing is printed and sNoPageToPrint raised. Setting
  // PrintCancelled from OnProgress stops after the band in work, discards
  // the job and returns false. On an error the job is discarded too.
  bool PrintPages(const std::vector<int>& indices, TdtpPrinter& printer);
  bool PrintRange(int first, int count, TdtpPrinter& printer);
  bool PrintAll(TdtpPrinter& printer);
  bool PrintPage(int index, TdtpPrinter& printer);
  // The page as a picture of dpm pixels per mm (5: 127 dpi, what the editor
  // exports), written whole by the image filer in the format of the file
  // name's extension; the file is replaced only when writing succeeded.
  void ExportPageAsImage(int index, const std::string& fileName, double dpm = 5);
  // The same picture as a 24-bit bitmap (alpha 255).
  TBitmap32 RenderPageImage(int index, double dpm);

  // ---- undo and redo (dtpDocumentUndo.cpp) ----
  bool UndoEnabled() const { return undoWanted_ && undoSuspend_ == 0; }
  // False clears the history.
  void SetUndoEnabled(bool b);
  bool IsUndoEnabled() const override { return UndoEnabled(); }
  int UndoCount() const { return static_cast<int>(undoList_.size()); }
  int RedoCount() const { return static_cast<int>(redoList_.size()); }
  // Bytes the undo history counts against kUndoSizeLimit.
  std::size_t UndoSize() const { return undoSize_; }
  const std::deque<std::unique_ptr<TdtpCommand>>& UndoList() const { return undoList_; }
  const std::deque<std::unique_ptr<TdtpCommand>>& RedoList() const { return redoList_; }
  void AddUndoCommand(std::unique_ptr<TdtpCommand> command);
  void AddRedoCommand(std::unique_ptr<TdtpCommand> command);
  // The next change of the same property of the same shape is not recorded.
  void AllowUndoMerge() override { undoMerge_ = true; }
  // One step: the last group of commands.
  void Undo();
  void Redo();
  bool CanUndo() const { return !undoList_.empty(); }
  bool CanRedo() const { return !redoList_.empty(); }
  // Asks the current page's shapes, then every page; false (and "Unable to
  // execute Undo") when none handles it.
  virtual bool ExecuteCommand(const TdtpCommand& command);
  void ClearUndo();
  bool IsUndoing() const { return undoing_; }
  // After a successful save: the history goes unless UndoPastSave.
  void HistoryAfterSave();

  // ---- settings (dtpDocumentSettings.cpp) ----
  // The keys of the settings element, then OnSaveAdditionalInfo (nothing for none).
  virtual void WriteSettings(TXmlNode* node);
  // The keys with their read defaults, then OnLoadAdditionalInfo and a repaint.
  virtual void ReadSettings(TXmlNode* node);

  // ---- loading (the file layer brackets a load with these) ----
  void BeginLoading();
  void EndLoading();

  // ---- the KX graphic file (dtpDocumentFile.cpp) ----
  // Opens a file: the document is cleared first and stays cleared when the
  // file cannot be read. The file itself is not written until the user saves
  // (unless ArchiveDirect).
  void LoadFromFile(const std::string& path);
  // Opens a container held in a stream: a copy in memory, or the stream
  // itself with ArchiveDirect (it must then outlive the document's use of it).
  void LoadFromStream(TStream64& stream);
  // Saves to a file. The new container is written beside the target under a
  // temporary name, flushed and renamed over it, so a failed save leaves an
  // existing file byte-identical and the document open and modified.
  void SaveToFile(const std::string& path);
  void SaveToStream(TStream64& stream);
  void ReadArchive();
  void WriteArchive();
  // Reads the page's stream the first time its content is needed.
  void LoadPageContent(int index);
  void LoadPageContent(TdtpPage& page) override;
  void EnsureWorkingCopy();
  void ReleaseStorage();
  TSingleStorage* Storage() const { return storage_.get(); }
  TSingleStorage* ResourceStorage() override { return storage_.get(); }
  // Moves to the working copy (made when there is no storage yet).
  TSingleStorage* WritableResourceStorage() override;
  // Writes the changed data of this document's archived resources into its
  // storage now (saving copies the storage, so they must be there first).
  void FlushResources();
  bool OnWorkingCopy() const { return workingCopy_; }

  // ---- clipboard ----
  std::string CopyToText();
  // Returns the number of shapes pasted; text that does not parse pastes nothing.
  int PasteFromText(const std::string& text);
  bool CanPaste() const;
  void CopySelection();
  void CutSelection();
  void PasteSelection();
  TdtpPage* CopySourcePage() const { return copySource_; }

  // ---- the 50 ms timer (the control calls it) ----
  void TimerTick();

  // ---- progress ----
  void Progress(int type, int count, int total, double percent) override;

  // ---- link: notifications from shapes ----
  std::int32_t NextShapeId() override { return ++lastShapeId_; }
  std::int32_t LastShapeId() const { return lastShapeId_; }
  void ShapeChanged(TdtpShape& shape) override;
  void SelectionChanged(TdtpShape& shape) override;
  void ShapeDestroyed(TdtpShape& shape) override;
  void ReportLoadError(TdtpShape& shape, const std::string& message) override;
  void ShapeSaveAdditionalInfo(TdtpShape& shape, TXmlNode& node) override;
  void ShapeLoadAdditionalInfo(TdtpShape& shape, TXmlNode& node) override;
  void RecordChange(TdtpShape& shape, int kind, const std::string& name, const std::string& value) override;
  void RecordShapeRemoval(TdtpShape& parent, int kind, TdtpShape& child) override;
  std::unique_ptr<TdtpHandlePainter> CreateHandlePainter(TdtpShape& shape) override;
  int PageIndex(const TdtpPage& page) const override { return IndexOfPage(&page); }
  bool IsCurrentPage(const TdtpPage& page) const override { return CurrentPage() == &page; }
  void Repaint() override;
  // The shape being dragged by the editing layer (dropped when it goes).
  TdtpShape* DragTarget = nullptr;
  TdtpShape* EditShape = nullptr;
  // In-place editing: the shape becomes the edited one and its BeginEdit
  // runs; EndEditShape forgets it and runs its EndEdit(commit).
  void BeginEditShape(TdtpShape* shape);
  void EndEditShape(bool commit);
  bool IsEditing(const TdtpShape& shape) const override { return EditShape == &shape; }
  void EndEdit(bool commit) override { EndEditShape(commit); }

 protected:
  // Hooks of the control: the view lays out the current page and scrolls.
  virtual void UpdateLayout() {}
  // The message box of the control.
  virtual void ShowMessage(const std::string& text);
  // The storage a save writes into, on a new temporary file (tests put a
  // failing stream underneath).
  virtual std::unique_ptr<TSingleStorage> CreateSaveStorage(const std::string& tempPath);

 private:
  // Whether the shape hangs in one of this document's pages.
  bool OnAPage(const TdtpShape& shape) const;
  // Whether the last group of the undo list holds the property change `command` would record.
  bool LastGroupRestores(const TdtpCommand& command) const;
  std::vector<std::unique_ptr<TdtpPage>> pages_;
  int currentPageIndex_ = -1;
  TdtpShape* focusShape_ = nullptr;

  float defaultPageWidth_ = 46, defaultPageHeight_ = 160;
  float defaultMargins_[4] = {20, 5, 20, 5};
  float defaultGridSize_ = 2.5f;
  TColor defaultGridColor_ = clBlack, defaultPageColor_ = clWhite;
  bool defaultBackgroundTiled_ = false, defaultBackgroundShowIt_ = true;
  bool showStippleRects_ = false, showButtons_ = false, showMargins_ = true;
  int thumbnailWidth_ = 80, thumbnailHeight_ = 60;
  TColor handleColor_ = clWhite, handleEdgeColor_ = clBlack;
  TdtpHelperMethodType helperMethod_ = hmNone;
  TdtpViewStyle viewStyle_ = vsPrintLayout;
  TdtpPerformance performance_ = dpMemoryOverSpeed;
  float hitSensivity_ = 1;
  std::vector<TPoint> hitOffsets_;
  TdtpViewerModeType mode_ = vmEdit;
  bool readOnly_ = false;
  bool useClipboard_ = true;
  std::string privateClipboard_;
  TdtpPage* copySource_ = nullptr;
  std::unique_ptr<TSingleStorage> storage_;
  std::unique_ptr<TdtpBitmapResource> defaultBackground_;
  bool workingCopy_ = false;
  bool modified_ = false;
  std::uint64_t lastModification_ = 0;

  std::int32_t lastShapeId_ = 0;
  int updateCount_ = 0, undoGroup_ = 0, undoSuspend_ = 0, busyCount_ = 0, loading_ = 0;
  bool deferredShapeChanged_ = false, deferredSelectionChanged_ = false, deferredFocus_ = false;
  bool timerRunning_ = false;

  std::deque<std::unique_ptr<TdtpCommand>> undoList_, redoList_;
  std::size_t undoSize_ = 0;
  bool undoWanted_ = true;
  bool firstCommandRecorded_ = false;
  bool undoing_ = false, redoing_ = false;
  bool undoMerge_ = false;

  template <class T>
  void SetDefault(T& field, T v, bool thumbnails) {
    if (field == v) return;
    field = v;
    DefaultsChanged(thumbnails);
  }
  void DefaultsChanged(bool thumbnails);
  void FirePageChanged(TdtpPage* page) {
    if (OnPageChanged) OnPageChanged(*this, page);
  }
  void FireShapeListChanged() {
    if (OnShapeListChanged) OnShapeListChanged(*this);
  }
  void BuildHitOffsets();
  // Frees every page without history (the first half of ClearDocument).
  void DiscardPages();
  // File layer helpers (dtpDocumentFile.cpp).
  void ReadFromStorage(std::unique_ptr<TSingleStorage> storage);
  void WriteArchiveStreams(TSingleStorage& storage);
  void FinishSave();
  void RenumberPageStreams(int index, bool inserted);
  void StoreCommand(std::unique_ptr<TdtpCommand> command);
  void ApplyGroupRule(TdtpCommand& command);
  void TrimUndo();
  TdtpShape* DropPicture(const std::string& fileName, TPoint hitPoint, TFloatPoint pagePoint, TResourceStorage storage);
  void ForgetShape(const TdtpShape& shape);
  // Alignment helper: moves every selected shape's box by what place returns.
  template <class F>
  void ArrangeSelection(F&& place);
  void Distribute(bool horizontal);
};
