#pragma once
// What a shape asks of the document it belongs to. The document control
// implements it; tests use small stand-ins. Every call has a harmless default
// so that a stand-in overrides only what it observes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dtp/base/TBitmap32.h"
#include "dtp/base/dtpTypes.h"

#include "dtp/base/dtpColor.h"

class TdtpShape;
class TdtpPage;
class TCanvas32;
class TdtpHandlePainter;
class TXmlNode;
class TSingleStorage;
class TdtpBitmapResource;

enum TDeviceType : std::uint8_t { dtScreen = 0, dtPrinter = 1 };
enum TdtpHelperMethodType : std::uint8_t { hmNone = 0, hmDots = 1, hmGrid = 2, hmPattern = 3 };
// Ordinals are stored ("ViewStyle" of the settings): keep the order.
enum TdtpViewStyle : std::uint8_t { vsPrintLayout = 0, vsNormal = 1 };
// Where a resource keeps its data.
enum TResourceStorage : std::uint8_t { rsNone = 0, rsExternal = 1, rsArchive = 2, rsEmbedded = 3 };
enum TdtpPerformance : std::uint8_t { dpMemoryOverSpeed = 0, dpSpeedOverMemory = 1 };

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
  // OnShapeSaveAdditionalInfo / OnShapeLoadAdditionalInfo with the shape's element.
  virtual void ShapeSaveAdditionalInfo(TdtpShape&, TXmlNode&) {}
  virtual void ShapeLoadAdditionalInfo(TdtpShape&, TXmlNode&) {}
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
  // The next property record may merge with the last one (slider drags).
  virtual void AllowUndoMerge() {}
  // kind 0: a property (name, old value as text); kind 1: a child added at
  // index (value); kind 2: a child removed (the child's stored form);
  // kind 3: two children exchanged (value "i j").
  virtual void RecordChange(TdtpShape&, int /*kind*/, const std::string& /*name*/, const std::string& /*value*/) {}
  virtual void RecordShapeRemoval(TdtpShape& /*parent*/, int /*kind*/, TdtpShape& /*child*/) {}

  // ---- editing ----
  virtual bool IsEditing(const TdtpShape&) const { return false; }
  virtual void EndEdit(bool /*commit*/) {}

  // ---- rendering state: the view sets it, printing saves and restores it ----
  float RenderDpm() const { return renderDpm_; }
  float ScreenDpm() const { return screenDpm_; }
  TStretchFilter Quality() const { return quality_; }
  TDeviceType Device() const { return device_; }
  TFloatPoint WindowOrigin() const { return windowOrigin_; }
  void SetRenderDpm(float v) { renderDpm_ = v; }
  void SetScreenDpm(float v) { screenDpm_ = v; }
  void SetQuality(TStretchFilter f) { quality_ = f; }
  void SetDevice(TDeviceType d) { device_ = d; }
  void SetWindowOrigin(TFloatPoint p) { windowOrigin_ = p; }
  // The control's colour as TColor32 (background of shapes painted on screen).
  virtual TColor32 Color32() const { return 0xFF000000u; }
  // Document millimetres to client pixels and back: (p - window origin) x dpm.
  TFloatPoint DocumentToClient(TFloatPoint p) const {
    return {(p.X - windowOrigin_.X) * screenDpm_, (p.Y - windowOrigin_.Y) * screenDpm_};
  }
  TFloatPoint ClientToDocument(TFloatPoint p) const {
    return {p.X / screenDpm_ + windowOrigin_.X, p.Y / screenDpm_ + windowOrigin_.Y};
  }
  // Offsets tried around a hit point (in client pixels).
  virtual const std::vector<TPoint>& HitOffsets() const {
    static const std::vector<TPoint> kNone{{0, 0}};
    return kNone;
  }

  // ---- handles ----
  virtual TColor HandleColor() const { return clWhite; }
  virtual TColor HandleEdgeColor() const { return clBlack; }
  // OnCreateHandlePainter: a painter of the application's own, or none.
  virtual std::unique_ptr<TdtpHandlePainter> CreateHandlePainter(TdtpShape&) { return nullptr; }

  // ---- what pages inherit and show ----
  virtual TColor DefaultPageColor() const { return clWhite; }
  virtual TColor DefaultGridColor() const { return clBlack; }
  virtual float DefaultGridSize() const { return 2.5f; }
  virtual float DefaultMarginLeft() const { return 20; }
  virtual float DefaultMarginTop() const { return 5; }
  virtual float DefaultMarginRight() const { return 20; }
  virtual float DefaultMarginBottom() const { return 5; }
  virtual float DefaultPageWidth() const { return 46; }
  virtual float DefaultPageHeight() const { return 160; }
  virtual bool DefaultBackgroundTiled() const { return false; }
  virtual bool DefaultBackgroundShowIt() const { return true; }
  // The default background picture's resource, or none.
  virtual TdtpBitmapResource* DefaultBackground() const { return nullptr; }
  virtual TdtpHelperMethodType HelperMethod() const { return hmNone; }
  virtual bool ShowButtons() const { return false; }
  virtual bool ShowMargins() const { return false; }
  virtual bool ShowStippleRects() const { return false; }
  virtual TdtpViewStyle ViewStyle() const { return vsNormal; }
  virtual TdtpPerformance Performance() const { return dpSpeedOverMemory; }
  virtual int ThumbnailWidth() const { return 80; }
  virtual int ThumbnailHeight() const { return 60; }
  // OnPaintBackground / OnPaintForeground of the document: false when none is set.
  virtual bool PaintBackground(TCanvas32&, const TRect& /*pageRect*/) { return false; }
  virtual bool PaintForeground(TCanvas32&, const TRect& /*pageRect*/) { return false; }
  virtual bool HasPaintBackground() const { return false; }
  virtual bool HasPaintForeground() const { return false; }

  // ---- pages ----
  virtual int PageIndex(const TdtpPage&) const { return -1; }
  virtual bool IsCurrentPage(const TdtpPage&) const { return false; }
  virtual void LoadPageContent(TdtpPage&) {}
  virtual void PageChanged(TdtpPage&) {}  // OnPageChanged
  virtual void UpdateView() {}
  virtual void Repaint() {}

  // ---- resources ----
  // The storage archived resources are read from; none without one.
  virtual TSingleStorage* ResourceStorage() { return nullptr; }
  // The storage archived resources are written into: the document moves to
  // its working copy first; none when it cannot be written silently.
  virtual TSingleStorage* WritableResourceStorage() { return nullptr; }
  // ---- printing ----
  virtual void BeginPrinting() { ++printing_; }
  virtual void EndPrinting() {
    if (printing_ > 0) --printing_;
  }
  bool IsPrinting() const { return printing_ > 0; }
  // Set by the printing code: the page count being printed and this page's number.
  int ProgressTotal = 0;
  int ProgressCount = 0;
  // Set (from a progress handler) to stop a print job; the page being printed
  // stops after the band in work.
  bool PrintCancelled = false;
  // OnProgress(AType, ACount, ATotal, APercent).
  virtual void Progress(int /*type*/, int /*count*/, int /*total*/, double /*percent*/) {}

 private:
  std::int32_t lastShapeId_ = 0;
  float renderDpm_ = kDpm300;
  float screenDpm_ = kDpm300;
  TStretchFilter quality_ = sfLinear;
  TDeviceType device_ = dtScreen;
  TFloatPoint windowOrigin_;
  int printing_ = 0;
};
