#pragma once
// What a shape asks of the document it belongs to. The document control
// implements it; tests use small stand-ins. Every call has a harmless default
// so that a stand-in overrides only what it observes.

#include <cstdint>
#include <string>
#include <vector>

#include "dtp/base/TBitmap32.h"
#include "dtp/base/dtpTypes.h"

class TdtpShape;

enum TDeviceType : std::uint8_t { dtScreen = 0, dtPrinter = 1 };

class TdtpDocumentLink {
 public:
  virtual ~TdtpDocumentLink() = default;

  // ---- identity and notifications ----
  virtual std::int32_t NextShapeId() { return ++lastShapeId_; }
  virtual void ShapeChanged(TdtpShape&) {}
  virtual void SelectionChanged(TdtpShape&) {}
  // Called before a deleted child is freed: drop focus and edit references.
  virtual void ShapeDestroyed(TdtpShape&) {}
  // Invalidates a rectangle of client pixels on screen.
  virtual void InvalidateRect(const TRect&) {}
  virtual void ReportLoadError(TdtpShape&, const std::string&) {}
  virtual bool IsLoading() const { return false; }
  virtual void SetModified(bool) {}
  virtual void ShowBusyCursor() {}
  virtual bool ShowHint() const { return false; }

  // ---- undo (recording is a no-op unless the document keeps history) ----
  virtual void BeginUndo() {}
  virtual void EndUndo() {}
  virtual void SuspendUndo() {}
  virtual void ResumeUndo() {}
  virtual bool IsUndoEnabled() const { return false; }
  // kind 0: a property (name, old value as text); kind 1: a child added at
  // index (value); kind 2: a child removed (the child's stored form).
  virtual void RecordChange(TdtpShape&, int /*kind*/, const std::string& /*name*/, const std::string& /*value*/) {}
  virtual void RecordShapeRemoval(TdtpShape& /*parent*/, int /*kind*/, TdtpShape& /*child*/) {}

  // ---- editing ----
  virtual bool IsEditing(const TdtpShape&) const { return false; }
  virtual void EndEdit(bool /*commit*/) {}

  // ---- rendering ----
  virtual float RenderDpm() const { return kDpm300; }
  virtual float ScreenDpm() const { return kDpm300; }
  virtual TStretchFilter Quality() const { return sfLinear; }
  virtual TDeviceType Device() const { return dtScreen; }
  // The control's colour as TColor32 (background of shapes painted on screen).
  virtual TColor32 Color32() const { return 0xFF000000u; }
  // Document millimetres to client pixels and back (the view's window origin).
  virtual TFloatPoint DocumentToClient(TFloatPoint p) const {
    return {p.X * ScreenDpm(), p.Y * ScreenDpm()};
  }
  virtual TFloatPoint ClientToDocument(TFloatPoint p) const {
    return {p.X / ScreenDpm(), p.Y / ScreenDpm()};
  }
  // Offsets tried around a hit point (in client pixels).
  virtual const std::vector<TPoint>& HitOffsets() const {
    static const std::vector<TPoint> kNone{{0, 0}};
    return kNone;
  }

 private:
  std::int32_t lastShapeId_ = 0;
};
