#pragma once
// TdtpDocumentControl: the document control. It shows the current page of
// the document it owns in a scrolling, zooming window, keeps the rulers in
// step, paints only what is exposed and drives the document's 50 ms timer.
//
// Client pixels are device pixels (see TVirtScrollBox), so ScreenDpm is the
// number of physical pixels per millimetre and a page is drawn crisp on a
// high-DPI screen; the rulers, which are drawn in logical pixels, get
// ScreenDpm divided by the device pixel ratio.

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "dtp/base/TBitmap32.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/view/RsRuler.h"
#include "dtp/view/TVirtScrollBox.h"

class TdtpDocumentControl;

// The document as the control owns it: the model's view hooks reach the control.
class TdtpViewDocument : public TdtpDocument {
 public:
  explicit TdtpViewDocument(TdtpDocumentControl& control) : control_(control) {}
  void InvalidateRect(const TRect& r) override;
  void Repaint() override;
  void UpdateView() override;
  void ShowBusyCursor() override;
  // Clears, adds the empty page and zooms to the whole page.
  void NewDocument() override;
  void UpdateLayout() override;
  void ShapeDestroyed(TdtpShape& shape) override;
  // Notes a modification now without changing the flag (thumbnail pauses).
  using TdtpDocument::SetModified;
  // A message box over the control unless OnMessage is set.
  void ShowMessage(const std::string& text) override;

 private:
  TdtpDocumentControl& control_;
};

class TdtpDocumentControl : public TVirtScrollBox {
 public:
  explicit TdtpDocumentControl(QWidget* parent = nullptr);
  ~TdtpDocumentControl() override;

  TdtpDocument& Document() { return *document_; }
  const TdtpDocument& Document() const { return *document_; }

  // ---- events of the control ----
  // The mouse moved to client pixel (x, y).
  std::function<void(TdtpDocumentControl&, int x, int y)> OnMouseMove;
  // The mouse left the control.
  std::function<void(TdtpDocumentControl&)> OnMouseLeave;
  // A key went down; return true when handled.
  std::function<bool(TdtpDocumentControl&, QKeyEvent&)> OnKeyDown;
  // The wheel turned; return true when handled (otherwise the view scrolls).
  std::function<bool(TdtpDocumentControl&, QWheelEvent&)> OnMouseWheel;
  // Painting began (the main window shows the zoom).
  std::function<void(TdtpDocumentControl&)> OnPaintBackground;

  // ---- layout and zoom ----
  // Places the current page and sets the virtual area (nothing without one).
  void UpdateLayout();
  float ZoomPercent() const { return document_->ZoomPercent; }
  // Fits the page's width, then scales by v / 100.
  void SetZoomPercent(float v);
  void ZoomIn();
  void ZoomOut();
  // ZoomIn or ZoomOut, then scrolls so that the document point at client
  // pixel `at` stays under it (the wheel's zoom, which follows the mouse).
  void ZoomAt(bool in, TPoint at);
  void ZoomToWidth();
  void ZoomToPage();
  void ResetZoom();
  void ApplyZoomFactor(float f);

  // ---- resolution ----
  float ScreenDpm() const { return document_->ScreenDpm(); }
  // Stores it; RenderDpm follows with RenderAtScreenRes; repaints unless printing.
  void SetScreenDpm(float v);
  float RenderDpm() const { return document_->RenderDpm(); }
  // Stores it and renders the current page's caches again.
  void SetRenderDpm(float v);
  float RenderDPI() const { return document_->RenderDPI(); }
  void SetRenderDPI(float dpi) { SetRenderDpm(static_cast<float>(static_cast<double>(dpi) / 25.4)); }
  bool RenderAtScreenRes() const { return document_->RenderAtScreenRes; }
  void SetRenderAtScreenRes(bool b);
  void SetQuality(TStretchFilter q);

  // ---- rulers ----
  TRsRuler* RulerTop() const { return rulerTop_; }
  TRsRuler* RulerLeft() const { return rulerLeft_; }
  TRsRulerCorner* RulerCorner() const { return rulerCorner_; }
  void SetRulerTop(TRsRuler* r);
  void SetRulerLeft(TRsRuler* r);
  void SetRulerCorner(TRsRulerCorner* r);
  TRulerUnit RulerUnits() const { return rulerUnits_; }
  void SetRulerUnits(TRulerUnit u);
  void UpdateRulers();

  // ---- painting ----
  // Paints the view's clip rectangle (client pixels) into target, whose pixel
  // (x, y) is client pixel (x, y): the control's colour, then the page.
  void PaintView(TBitmap32& target, const TRect& clip);
  void InvalidateShape(TdtpShape& shape);
  // Invalidates client pixels (device), with a logical pixel of slack on fractional ratios.
  void InvalidateClientRect(const TRect& r);
  // A mouse operation is running (the thumbnail update waits while it is).
  bool MouseOperation = false;
  // How many times the viewport was painted and how many device pixels (tests, benchmarks).
  std::uint64_t PaintCount = 0, PaintedPixels = 0;

  // ---- mouse and keyboard editing (dtpDocumentEditing.cpp) ----
  enum TMouseState : std::uint8_t {
    msIdle = 0,
    msDragging = 1,     // moving, resizing, turning the selection or a point
    msRubberBand = 2,
    msInsertArmed = 3,  // a shape waits for the click
    msInserting = 4,    // its rectangle is being dragged
    msEditing = 5       // a shape is edited in place
  };
  TMouseState MouseState() const;
  // Ends the running operation without applying it (drag feedback, rubber
  // band and a pending insertion go), then stores s.
  void SetMouseState(TMouseState s);
  // Arm an insertion: the shape goes where the user clicks next, or where
  // the user drags out its rectangle. None only ends editing and insertion.
  void InsertShapeAtClick(std::unique_ptr<TdtpShape> shape);
  void InsertShapeByDragging(std::unique_ptr<TdtpShape> shape);
  // Cancels a pending insertion: OnShapeInsertClosed with no shape, the shape freed.
  void CancelInsert();
  TdtpShape* InsertingShape() const { return insertShape_.get(); }
  void BeginEditShape(TdtpShape* shape);
  void EndEditShape(bool commit);
  // p (document mm) snapped to the current page's grid when snap is set.
  TFloatPoint SnapDocPoint(TFloatPoint p, bool snap) const;
  // The handle kind and shape at client pixel p: the selected shapes' handles
  // first, then the bodies of selectable shapes, each from the top.
  int HitTestDocument(TPoint p, TdtpShape*& target) const;
  // The drag geometry of one shape for a movement of delta document mm at
  // handle kind `kind` (1 move, 2-9 resize, 10 turn, 11 a point): sets the
  // shape's drag frame and its handles' drag positions.
  static void ComputeDrag(TdtpShape& shape, TFloatPoint delta, int kind, bool alt);
  // Mouse events for the application (button 0 left, 1 right, 2 middle; client pixels).
  std::function<void(TdtpDocumentControl&, int button, Qt::KeyboardModifiers, int x, int y)> OnMouseDown, OnMouseUp;
  // The drag data, for tests.
  int DragKind() const { return dragKind_; }
  TFloatPoint DragDelta() const { return delta_; }
  // Delays of the hot-zone and hint timers run from here; tests drive them.
  void HotzoneCheck();

  // Client pixels of a logical widget position.
  TPoint ClientPoint(const QPointF& logical) const;
  // One tick of the 50 ms timer (the automatic thumbnail update, then the document's own tick).
  void TimerTick();
  QTimer& Timer() { return timer_; }

 protected:
  void ScrollPositionChanged() override;
  void ClientResized(int oldWidth, int newWidth) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  friend class TdtpViewDocument;
  std::unique_ptr<TdtpViewDocument> document_;
  QPointer<TRsRuler> rulerTop_, rulerLeft_;
  QPointer<TRsRulerCorner> rulerCorner_;
  TRulerUnit rulerUnits_ = ruMilli;
  TBitmap32 screen_;
  QTimer timer_;
  bool layingOut_ = false;
  bool timerBusy_ = false;
  bool zoomedOnce_ = false;
  qreal lastRatio_ = 0;

  void UpdateThumbnails();
  // Scales the view by f, keeping the window's centre on the same point.
  void ScaleKeepingCentre(float f);

  // ---- editing state ----
  TMouseState mouseState_ = msIdle;
  TFloatPoint start_, delta_, prevDelta_;
  int dragKind_ = 0;
  TdtpShape* target_ = nullptr;
  bool dragAlt_ = false;
  bool feedbackOn_ = false;
  std::unique_ptr<TdtpShape> insertShape_;
  bool insertByDrag_ = false;
  TRect overlayRect_;  // client pixels the overlay covers now
  TdtpShape* hintShape_ = nullptr;
  QTimer hintTimer_, hotzoneTimer_;
  bool hintShowing_ = false;
  QPoint hintPoint_;
  bool hotzoneRunning_ = false;
  int hotzoneAccel_ = 0;
  qint64 hotzoneLastTime_ = 0;
  QPoint hotzoneLastPos_;
  Qt::MouseButtons buttons_;

  void MouseMoveEditing(QMouseEvent& event);
  void StartRubberBand(TFloatPoint unsnapped);
  void CommitInsert();
  void ApplyCurrentDrag(Qt::KeyboardModifiers mods);
  // The overlay (drag outlines, rubber band, insert rectangle) is drawn over
  // the page at every paint; these repaint what it covered and will cover.
  void UpdateOverlay();
  TRect OverlayBounds() const;
  void PaintOverlay(QPainter& p);
  void SetViewCursor(int id);
  void ShowShapeHint(QPoint point, TdtpShape* shape, int delay);
  void HideHint();
  void ForgetShape(const TdtpShape* shape);
};
