#pragma once
// TVirtScrollBox: a scrolling window over a virtual drawing area larger than
// the window, with floating-point scroll positions.
//
// All sizes and positions here are in device pixels (logical pixels times the
// device pixel ratio), so that what is drawn at them is crisp on a high-DPI
// screen. Scroll bars work in units of position x ScrollBarScale, which keeps
// their range within 30000.

#include <QAbstractScrollArea>

class QScrollBar;

class TVirtScrollBox : public QAbstractScrollArea {
 public:
  explicit TVirtScrollBox(QWidget* parent = nullptr);

  bool AutoScroll() const { return autoScroll_; }
  // Off hides the bars and scrolls to (0, 0); on updates them.
  void SetAutoScroll(bool b);
  float ScrollLeft() const { return scrollLeft_; }
  float ScrollTop() const { return scrollTop_; }
  float VirtualWidth() const { return virtualWidth_; }
  float VirtualHeight() const { return virtualHeight_; }
  float ScrollBarScale() const { return scrollBarScale_; }
  int LineStep = 9;
  bool ThumbTracking = true;

  // Nothing when all four are unchanged; otherwise takes the position (when
  // it differs) and the size, updates the bars and reports the position.
  virtual void SetVirtualArea(float l, float t, float w, float h);
  // Hook: the scroll position changed (empty here).
  virtual void ScrollPositionChanged() {}
  // Scrolls by up to (dx, dy) within the area; both become the whole pixels
  // actually moved. The window's pixels move; only the uncovered strip paints.
  virtual void ScrollBy(float& dx, float& dy);
  // Clamps the position to the area and sets range, page and position of both bars.
  void UpdateScrollBars();
  // Both bars get an empty range.
  void HideScrollBars();

  // The client (viewport) size in device pixels.
  int ClientWidth() const;
  int ClientHeight() const;
  qreal PixelRatio() const;
  // Device pixels to logical ones and back (rectangles rounded outward).
  QRect ToLogical(const QRect& device) const;
  QRect ToDevice(const QRect& logical) const;

 protected:
  // Scrolling is ours: the area's own pixel moving would double it.
  void scrollContentsBy(int, int) override {}
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Called after the viewport changed its size, before the bars are updated.
  virtual void ClientResized(int oldWidth, int newWidth) {
    (void)oldWidth;
    (void)newWidth;
  }
  // Takes a new position on one axis when it moves by at least one whole
  // pixel: reports it, moves the window's pixels and updates the bar.
  void ScrollAxisTo(bool horizontal, float position);

 private:
  bool autoScroll_ = true;
  float scrollLeft_ = 0, scrollTop_ = 0;
  float virtualWidth_ = 0, virtualHeight_ = 0;
  float scrollBarScale_ = 1;
  bool settingBars_ = false;

  void SetBar(QScrollBar* bar, float virtualSize, int clientSize, float position);
  void BarAction(bool horizontal, int action);
  void MovePixels(int dx, int dy);
  float MaxPosition(bool horizontal) const;
};
