#pragma once
// Selection handles of a shape: corner squares, the rotation handle and the
// frame lines between them, kept in the shape's local millimetres and drawn
// in client pixels.

#include <QPainter>
#include <cstdint>
#include <memory>
#include <vector>

#include "dtp/base/dtpColor.h"
#include "dtp/base/dtpTypes.h"

class TdtpShape;

inline constexpr const char* sShapeNotAssigned = "Shape object must be assigned";

// Handle kinds: 0 nothing, 1 body, 2-9 corners and edges counter-clockwise
// from the top-left corner, 10 rotate, 11 a free point, 12+ shape-specific.
struct TdtpHandle {
  std::uint8_t Kind = 0;
  float X = 0, Y = 0;
  float DragX = 0, DragY = 0;
};

struct TdtpDragLine {
  int StartHandle = 0;
  int EndHandle = 0;
  std::uint8_t Kind = 0;
  bool Visible = true;
  bool ShowInDrag = true;
};

class TdtpHandlePainter {
 public:
  TdtpHandlePainter() = default;
  virtual ~TdtpHandlePainter() = default;

  TdtpShape* Shape = nullptr;  // not owned

  virtual TColor32 GetHandleColor() const;
  virtual TColor32 GetHandleEdgeColor() const;
  // Half the side of handle i's square, in pixels.
  virtual int GetHandleSize(int /*i*/) const { return 2; }
  virtual void DrawFrameLines(QPainter& canvas);
  // The default set: four corners, the rotation handle when allowed, four edges.
  virtual void BuildHandles();
  virtual void DrawDragOutline(QPainter& canvas);
  virtual void DrawHandle(QPainter& canvas, int i);
  virtual void Paint(QPainter& canvas);

  int HandleCount() const { return static_cast<int>(handles_.size()); }
  TdtpHandle* Handles(int i);
  int DragLineCount() const { return static_cast<int>(lines_.size()); }
  TdtpDragLine* DragLines(int i);
  void SetHandleCount(int n) { handles_.resize(static_cast<std::size_t>(std::max(n, 0))); }
  void SetDragLineCount(int n) { lines_.resize(static_cast<std::size_t>(std::max(n, 0))); }
  // The handle's square in client pixels (right and bottom excluded).
  TRect HandleRect(int i) const;

 private:
  std::vector<TdtpHandle> handles_;
  std::vector<TdtpDragLine> lines_;
  TdtpShape& RequireShape() const;
  QPoint Client(float x, float y) const;
};

// The cursor of a handle kind on a shape turned by `angle` degrees.
int HandleCursor(int kind, float angle, bool dragging = false);
