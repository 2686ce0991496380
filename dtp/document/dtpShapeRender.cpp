// The rendering pipeline and hit testing of TdtpShape.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "dtp/base/TAffineTransformation.h"
#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/document/dtpShape.h"
#include "dtp/platform/dtpCanvas.h"

namespace {

int Round(float v) { return RoundHalfEven(static_cast<double>(v)); }
double D(float v) { return static_cast<double>(v); }

// Sized with the pixel memory it has, filled, or (no fill) left for a
// drawing that sets every pixel.
void Prepare(TBitmap32& bitmap, int width, int height, std::optional<TColor32> fill) {
  if (fill)
    bitmap.Recycle(width, height, *fill);
  else
    bitmap.Reshape(width, height);
}

// The scratch bitmaps of direct painting, one per nesting level and thread,
// kept between calls: a page of many small shapes then neither allocates nor
// faults in fresh memory for each. Big ones are let go after use.
class TScratch {
 public:
  // No fill: the pixels are whatever the pool's memory holds.
  TScratch(int width, int height, std::optional<TColor32> fill) {
    Pool& pool = ThePool();
    if (pool.levels.size() <= pool.depth) pool.levels.push_back(std::make_unique<TBitmap32>());
    bitmap_ = pool.levels[pool.depth++].get();
    Prepare(*bitmap_, width, height, fill);
  }
  ~TScratch() {
    --ThePool().depth;
    constexpr std::size_t kKeepPixels = std::size_t{1} << 20;
    if (static_cast<std::size_t>(bitmap_->Width()) * static_cast<std::size_t>(bitmap_->Height()) > kKeepPixels)
      *bitmap_ = TBitmap32();
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  TBitmap32& Bitmap() { return *bitmap_; }

 private:
  struct Pool {
    std::vector<std::unique_ptr<TBitmap32>> levels;  // stable addresses for the outer levels
    std::size_t depth = 0;
  };
  static Pool& ThePool() {
    thread_local Pool pool;
    return pool;
  }
  TBitmap32* bitmap_;
};

// Pixel memory of caches made only for printing, handed from one shape to
// the next: fresh memory costs a page fault per 4 KiB, more than drawing into it.
std::vector<TBitmap32>& Recycled() {
  thread_local std::vector<TBitmap32> pool;
  return pool;
}

// Set on the threads that render caches for a painting thread: they leave
// the cursor, a thing of the interface, alone.
thread_local bool tOffThread = false;

// The caches of some children rendered on further cores while the painting
// thread composes in order. Each job is claimed by one thread; the painting
// thread waits only for a cache it reaches unfinished, and meanwhile renders
// unclaimed ones itself. A job that failed is left dirty, so the painting
// thread's own UpdateCache meets the same error as without helpers.
class TCacheJobs {
 public:
  // The jobs are the children of the given indices, in increasing order.
  TCacheJobs(const TdtpShape& parent, std::vector<int> children, int threads)
      : parent_(parent),
        children_(std::move(children)),
        state_(std::make_unique<std::atomic<int>[]>(children_.size())) {
    for (std::size_t i = 0; i < children_.size(); ++i) state_[i].store(kPending, std::memory_order_relaxed);
    workers_.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] {
          tOffThread = true;
          for (std::size_t i; (i = next_.fetch_add(1)) < children_.size();) Run(i);
        });
      } catch (...) {
        break;  // no thread to be had: the painting thread does the rest
      }
    }
  }
  ~TCacheJobs() {
    next_.store(children_.size());  // claim nothing more; finish what runs
    for (std::thread& w : workers_) w.join();
  }
  TCacheJobs(const TCacheJobs&) = delete;
  TCacheJobs& operator=(const TCacheJobs&) = delete;

  // Returns once the job of child `index` (if it has one) is finished; the
  // painting thread asks in increasing order of index.
  void Await(int index) {
    while (cursor_ < children_.size() && children_[cursor_] < index) ++cursor_;
    if (cursor_ == children_.size() || children_[cursor_] != index) return;
    const std::size_t i = cursor_++;
    Run(i);
    while (state_[i].load(std::memory_order_acquire) != kDone) {
      const std::size_t j = next_.fetch_add(1);
      if (j < children_.size())
        Run(j);
      else
        state_[i].wait(kRunning, std::memory_order_acquire);
    }
  }

 private:
  static constexpr int kPending = 0, kRunning = 1, kDone = 2;
  const TdtpShape& parent_;
  std::vector<int> children_;
  std::unique_ptr<std::atomic<int>[]> state_;
  std::atomic<std::size_t> next_{0};
  std::size_t cursor_ = 0;  // the painting thread's place in children_
  std::vector<std::thread> workers_;

  void Run(std::size_t i) {
    int expected = kPending;
    if (!state_[i].compare_exchange_strong(expected, kRunning, std::memory_order_acquire)) return;
    try {
      parent_.GetShape(children_[i])->UpdateCache();
    } catch (...) {
      // Rendered again, and reported, where the painting thread reaches it.
    }
    state_[i].store(kDone, std::memory_order_release);
    state_[i].notify_all();
  }
};

// Helper threads for a paint: none for small work, where starting a thread
// costs more than it saves.
int CacheThreadsFor(long long pixels) {
  constexpr long long kMinPixels = 1 << 16;
  if (pixels < kMinPixels) return 0;
  int n = TdtpShape::CacheRenderThreads.load(std::memory_order_relaxed);
  if (n < 0) n = std::min(static_cast<int>(std::thread::hardware_concurrency()) - 1, 3);
  return std::max(n, 0);
}

}  // namespace

void TdtpShape::TakeRecycledPixels(TBitmap32& bitmap) {
  auto& pool = Recycled();
  if (pool.empty()) return;
  bitmap = std::move(pool.back());
  pool.pop_back();
}

void TdtpShape::RecycleCache() {
  constexpr std::size_t kKeepBitmaps = 4, kKeepPixels = std::size_t{1} << 21;
  auto& pool = Recycled();
  if (cache_ && pool.size() < kKeepBitmaps && cache_->PixelCount() <= kKeepPixels) pool.push_back(std::move(*cache_));
  FreeCache();
}

float TdtpShape::ScreenScale() const { return Document() ? Document()->ScreenDpm() : kDpm300; }

float TdtpShape::RenderScale() const {
  if (NeedsCache()) return Document() ? Document()->RenderDpm() : kDpm300;
  return Parent() ? Parent()->RenderScale() : ScreenScale();
}

bool TdtpShape::NeedsCache() const {
  return DocAngle() != 0 || MasterAlpha() != 255 || SmartHitTest || NeedsPostProcessing();
}

bool TdtpShape::SubtreeDirty() const {
  if (Dirty()) return true;
  for (int i = 0; i < ShapeCount(); ++i)
    if (GetShape(i)->SubtreeDirty()) return true;
  return false;
}

TFloatRect TdtpShape::CurbedBoundingBox() const {
  const TFloatRect f = CurbedFrame();
  const TFloatPoint c[4] = {LocalToParent({f.Left, f.Top}), LocalToParent({f.Right, f.Top}),
                            LocalToParent({f.Right, f.Bottom}), LocalToParent({f.Left, f.Bottom})};
  return BoundsOfPoints(c, 4);
}

bool TdtpShape::CacheGeometry(int& width, int& height) {
  const float s = RenderScale();
  const TMatrix3 m = TMatrix3::Rotation(DocAngle()) * TMatrix3::Scaling(s, s);
  const TFloatRect f = CurbedFrame();
  const TFloatPoint c[4] = {m.Map(f.Left, f.Top), m.Map(f.Right, f.Top), m.Map(f.Right, f.Bottom),
                            m.Map(f.Left, f.Bottom)};
  const TFloatRect b = BoundsOfPoints(c, 4);
  const double w = D(b.Right) - D(b.Left) + 0.5, h = D(b.Bottom) - D(b.Top) + 0.5;
  // A cache too large to hold is no cache (the shape then draws nothing).
  if (!(w < 32768 && h < 32768)) {
    cacheMatrix_ = {};
    return false;
  }
  cacheMatrix_ = TMatrix3::Translation(-b.Left, -b.Top) * m;
  width = RoundHalfEven(w);
  height = RoundHalfEven(h);
  return true;
}

void TdtpShape::CreateCache() {
  cache_.reset();
  int w = 0, h = 0;
  if (!CacheGeometry(w, h)) return;
  try {
    auto bitmap = std::make_unique<TBitmap32>();
    TakeRecycledPixels(*bitmap);
    // Born cleared, in the same pass: a turned cache keeps this fill outside
    // the turned picture; an unturned one is drawn on at once, over the
    // background its drawing starts from (none where the drawing sets every
    // pixel).
    Prepare(*bitmap, w, h, DocAngle() != 0 ? color_ & 0x00FFFFFFu : ContentBackground());
    cache_ = std::move(bitmap);
    cacheScale_ = RenderScale();
    SetDirty(true);
  } catch (const std::exception&) {
    cacheMatrix_ = {};
    cache_.reset();
  }
}

void TdtpShape::UpdateCache() {
  if (CacheScaleStale()) SetDirty(true);
  if (!SubtreeDirty()) return;
  RenderCache(nullptr, {});
}

bool TdtpShape::PaintPlainOnto(TBitmap32& target, const TRect& frame, const TMatrix3& render) {
  if (!PaintPlainShapesOnto || ShapeCount() > 0 || NeedsPostProcessing() || MasterAlpha() != 255) return false;
  TRect writable, inside;
  if (!IntersectRect(writable, target.ClipRect(), target.BoundsRect()) || !IntersectRect(inside, writable, frame) ||
      inside != frame)
    return false;
  SetRenderMatrix(render);
  return PaintContentOnto(target, frame);
}

void TdtpShape::PrintTurnedOnto(TBitmap32& target, const TMatrix3& parentRender) {
  RenderCache(&target, parentRender);
  FreeCache();
}

void TdtpShape::RenderCache(TBitmap32* onto, const TMatrix3& parentRender) {
  if (Document() && !tOffThread) Document()->ShowBusyCursor();
  const bool turned = DocAngle() != 0;
  int frameWidth = 0, frameHeight = 0;
  if (onto && turned) {
    cache_.reset();
    if (!CacheGeometry(frameWidth, frameHeight)) return;
  } else {
    onto = nullptr;
    CreateCache();
    if (!cache_) return;
  }
  const float s = RenderScale();
  const float* ec = EffectiveCurbs();
  // The unturned rendering of a turned shape, from the scratch pool.
  std::optional<TScratch> held;
  TBitmap32* target = cache_.get();
  if (turned) {
    held.emplace(Ceil(D(s) * (D(ec[0]) + D(DocWidth()) + D(ec[2]))), Ceil(D(s) * (D(ec[1]) + D(DocHeight()) + D(ec[3]))),
                 ContentBackground());
    SetRenderMatrix(TMatrix3::Scaling(s, s) * TMatrix3::Translation(ec[0], ec[1]));
    target = &held->Bitmap();
  } else {
    SetRenderMatrix(cacheMatrix_);
  }
  if (target->Empty()) return;

  RunGdiStage(*target, true);
  PaintContent(*target);
  const TMatrix3& r = RenderMatrix();
  for (int i = 0; i < ShapeCount(); ++i) {
    TdtpShape* child = GetShape(i);
    if (!child->Visible()) continue;
    child->UpdateCache();
    if (!child->Cache()) continue;
    const TFloatRect b = child->CurbedBoundingBox();
    const int x = Round(r.m[0][0] * b.Left + r.m[0][2]), y = Round(r.m[1][1] * b.Top + r.m[1][2]);
    MergeBitmapAt(*child->Cache(), *target, x, y, child->MasterAlpha());
  }
  PaintOverlay(*target);
  PostProcess(*target);
  if (turned) {
    TBitmap32& scratch = held->Bitmap();
    TAffineTransformation t;
    t.SrcRect = scratch.BoundsRect();
    t.Matrix = cacheMatrix_ * r.Inverse();
    scratch.StretchFilter = GetQuality();
    scratch.OuterColor = 0x00FFFFFFu;
    if (onto) {
      // Blended where the cache would have been merged, with the same alpha
      // (placed after rendering, as the merge after UpdateCache is).
      const TFloatRect b = CurbedBoundingBox();
      const TFloatPoint tl = parentRender.Map(b.Left, b.Top);
      scratch.DrawMode = dmBlend;
      scratch.MasterAlpha = static_cast<std::uint8_t>(MasterAlpha());
      TransformOnto(*onto, Round(tl.X), Round(tl.Y), frameWidth, frameHeight, scratch, t);
    } else {
      scratch.DrawMode = dmOpaque;
      scratch.MasterAlpha = 255;
      Transform(*cache_, scratch, t);
    }
  }
  SetDirty(false);
}

std::optional<TColor32> TdtpShape::ContentBackground() const {
  if (ContentSetsEveryPixel()) return std::nullopt;
  return GetBackgroundColor32() & 0x00FFFFFFu;
}

void TdtpShape::FixGdiAlpha(TBitmap32& bitmap, TColor32 background) { ::FixGdiAlpha(bitmap, background); }

void TdtpShape::RunGdiStage(TBitmap32& target, bool prefilled) {
  const TColor32 background = GetBackgroundColor32() & 0x00FFFFFFu;
  TCanvas32 canvas(target);
  PaintGdi(canvas);
  if (!canvas.Used()) {
    if (!prefilled) target.Clear(background);
    return;
  }
  target.Clear(0xFFFFFFFFu);
  canvas.Flush();
  FixGdiAlpha(target, background);
}

void TdtpShape::PostProcess(TBitmap32& target) {
  if (Mirrored()) MirrorBitmap(target);
  if (Flipped()) FlipBitmap(target);
}

bool TdtpShape::Paint(const TdtpDeviceCanvas& canvas) {
  const TRect clip = canvas.ClipRect;
  if (clip.IsEmpty() || !canvas.Bitmap) return false;
  const TRect bounds = GetDeviceBounds();
  TRect common;
  if (!IntersectRect(common, clip, bounds)) return false;
  if (GetDevice() == dtPrinter) {
    PaintToPrinter(canvas);  // sets every pixel of the clip
    return true;
  }
  if (NeedsCache()) {
    UpdateCache();
    if (cache_ && Document()) {
      const double cw = cache_->Width(), ch = cache_->Height();
      const double bw = bounds.Width(), bh = bounds.Height();
      TRect part{RoundHalfEven((common.Left - bounds.Left) * cw / bw), RoundHalfEven((common.Top - bounds.Top) * ch / bh),
                 RoundHalfEven((common.Right - bounds.Left) * cw / bw),
                 RoundHalfEven((common.Bottom - bounds.Top) * ch / bh)};
      part.Right = std::max(part.Right, part.Left + 1);
      part.Bottom = std::max(part.Bottom, part.Top + 1);
      TBitmap32 scratch(clip.Width(), clip.Height());
      scratch.Clear(GetBackgroundColor32());
      const TRect dst{common.Left - clip.Left, common.Top - clip.Top, common.Right - clip.Left,
                      common.Bottom - clip.Top};
      // Blended, so that a translucent or turned shape shows what lies under it.
      StretchOrBoxDownsample(scratch, dst, *cache_, part, GetQuality(), dmBlend, {}, MasterAlpha());
      BlockTransfer(*canvas.Bitmap, clip.Left, clip.Top, canvas.Bitmap->BoundsRect(), scratch, scratch.BoundsRect(),
                    dmOpaque);
    }
    return true;
  }
  PaintDirect(&canvas, nullptr, 0, 0, clip);
  return true;
}

TMatrix3 TdtpShape::ScreenRenderMatrix(const TRect& clip) const {
  const float s = ScreenScale();
  const TFloatPoint origin = LocalToClient({0, 0});
  return TMatrix3::Translation(origin.X - static_cast<float>(clip.Left), origin.Y - static_cast<float>(clip.Top)) *
         TMatrix3::Scaling(s, s);
}

void TdtpShape::SetScreenRenderMatrix(const TRect& clip) { SetRenderMatrix(ScreenRenderMatrix(clip)); }

void TdtpShape::PaintDirect(const TdtpDeviceCanvas* canvas, TBitmap32* target, int dx, int dy, const TRect& clip) {
  if (clip.IsEmpty()) return;
  const TColor32 background = GetBackgroundColor32() & 0x00FFFFFFu;
  // Painting all of the device bitmap: its own memory serves as the scratch,
  // which is what the copy at the end would have made of it anyway.
  TBitmap32* device = canvas && !target ? canvas->Bitmap : nullptr;
  const bool inPlace = device && clip == device->BoundsRect();
  std::optional<TScratch> held;
  TBitmap32 borrowed;
  struct GiveBack {
    TBitmap32* device;
    TBitmap32& pixels;
    TRect clip;
    ~GiveBack() {
      if (!device) return;
      device->SwapPixels(pixels);
      device->SetClipRect(clip);
    }
  } giveBack{inPlace ? device : nullptr, borrowed, inPlace ? device->ClipRect() : TRect{}};
  if (inPlace) {
    borrowed.SwapPixels(*device);
    borrowed.Recycle(clip.Width(), clip.Height(), background);
  } else {
    held.emplace(clip.Width(), clip.Height(), ContentBackground());
  }
  TBitmap32& scratch = inPlace ? borrowed : held->Bitmap();
  const float s = ScreenScale();
  SetScreenRenderMatrix(clip);
  RunGdiStage(scratch, true);
  PaintContent(scratch);
  const TRect own = GetDeviceBounds();
  const TMatrix3 r = RenderMatrix();
  // The children that will be merged from caches still to be rendered, and
  // whose rendering may run on other cores.
  std::optional<TCacheJobs> jobs;
  {
    std::vector<int> stale;
    long long pixels = 0;
    for (int i = 0; i < ShapeCount(); ++i) {
      TdtpShape* child = GetShape(i);
      if (!child->Visible() || !child->NeedsCache() || !child->RendersOffThread()) continue;
      const TRect cb = child->GetDeviceBounds();
      TRect common;
      if (!IntersectRect(common, cb, clip) || !IntersectRect(common, common, own)) continue;
      if (!child->SubtreeDirty() && !child->CacheScaleStale()) continue;
      stale.push_back(i);
      pixels += static_cast<long long>(cb.Width()) * cb.Height();
    }
    if (const int threads = stale.size() >= 2 ? CacheThreadsFor(pixels) : 0; threads > 0) {
      if (Document()) Document()->ShowBusyCursor();
      try {
        jobs.emplace(*this, std::move(stale), threads);
      } catch (const std::bad_alloc&) {
        // Painted on this thread alone.
      }
    }
  }
  for (int i = 0; i < ShapeCount(); ++i) {
    TdtpShape* child = GetShape(i);
    if (!child->Visible()) continue;
    const TRect cb = child->GetDeviceBounds();
    TRect common;
    if (!IntersectRect(common, cb, clip) || !IntersectRect(common, common, own)) continue;
    if (child->NeedsCache()) {
      if (jobs) jobs->Await(i);
      child->UpdateCache();
      if (!child->Cache()) continue;
      const TFloatRect b = child->CurbedBoundingBox();
      const TFloatPoint tl = r.Map(b.Left, b.Top), br = r.Map(b.Right, b.Bottom);
      TRect dst{Round(tl.X), Round(tl.Y), Round(br.X), Round(br.Y)};
      if (child->RenderScale() == s) {
        dst.Right = dst.Left + child->Cache()->Width();
        dst.Bottom = dst.Top + child->Cache()->Height();
      }
      StretchTransfer(scratch, dst, scratch.BoundsRect(), *child->Cache(), child->Cache()->BoundsRect(), GetQuality(),
                      dmBlend, child->MasterAlpha());
    } else {
      const TRect frame{common.Left - clip.Left, common.Top - clip.Top, common.Right - clip.Left,
                        common.Bottom - clip.Top};
      if (!child->PaintPlainOnto(scratch, frame, child->ScreenRenderMatrix(common)))
        child->PaintDirect(nullptr, &scratch, clip.Left, clip.Top, common);
    }
  }
  jobs.reset();
  PaintOverlay(scratch);
  if (target)
    MergeBitmapAt(scratch, *target, clip.Left - dx, clip.Top - dy, 255);
  else if (canvas && canvas->Bitmap && !inPlace)
    BlockTransfer(*canvas->Bitmap, clip.Left, clip.Top, canvas->Bitmap->BoundsRect(), scratch, scratch.BoundsRect(),
                  dmOpaque);
}

void TdtpShape::PaintToPrinter(const TdtpDeviceCanvas& canvas) {
  const TRect clip = canvas.ClipRect;
  if (clip.IsEmpty() || !canvas.Bitmap) return;
  // A band bitmap that is exactly the clip is painted in place: no second band in memory.
  const bool inPlace = clip == canvas.Bitmap->BoundsRect();
  TBitmap32 scratch;
  if (!inPlace) scratch.SetSize(clip.Width(), clip.Height());
  TBitmap32& target = inPlace ? *canvas.Bitmap : scratch;
  SetScreenRenderMatrix(clip);
  RunGdiStage(target);
  PaintContent(target);
  const TMatrix3 r = RenderMatrix();
  const bool printing = Document() && Document()->IsPrinting();
  for (int i = 0; i < ShapeCount(); ++i) {
    TdtpShape* child = GetShape(i);
    TRect common;
    if (!child->Visible() || !IntersectRect(common, child->GetDeviceBounds(), clip)) continue;
    const bool keptCache = child->Cache() && !child->SubtreeDirty() && !child->CacheScaleStale();
    if (printing && !keptCache && child->DocAngle() != 0 && target.ClipRect() == target.BoundsRect()) {
      // A cache that would only be merged once and dropped: the turned
      // picture goes straight onto the band.
      child->PrintTurnedOnto(target, r);
      continue;
    }
    if (printing && !keptCache && child->DocAngle() == 0) {
      // Likewise a plain unturned shape: drawn where its cache would be merged.
      int w = 0, h = 0;
      if (child->Cache()) child->RecycleCache();
      if (child->CacheGeometry(w, h)) {
        const TFloatRect b = child->CurbedBoundingBox();
        const TFloatPoint tl = r.Map(b.Left, b.Top);
        const int x = Round(tl.X), y = Round(tl.Y);
        if (child->PaintPlainOnto(target, {x, y, x + w, y + h}, child->CacheMatrix())) continue;
      }
    }
    child->UpdateCache();
    if (!child->Cache()) continue;
    const TFloatRect b = child->CurbedBoundingBox();
    const TFloatPoint tl = r.Map(b.Left, b.Top);
    MergeBitmapAt(*child->Cache(), target, Round(tl.X), Round(tl.Y), child->MasterAlpha());
    // A cache made only for printing goes at once, so that a page prints in
    // bounded memory whatever the number of shapes.
    if (printing && !keptCache) child->RecycleCache();
  }
  PaintOverlay(target);
  if (!inPlace)
    BlockTransfer(*canvas.Bitmap, clip.Left, clip.Top, canvas.Bitmap->BoundsRect(), scratch, scratch.BoundsRect(),
                  dmOpaque);
}

// ---- hit testing ---------------------------------------------------------------------------

TPoint TdtpShape::LocalToCache(TFloatPoint p) const {
  if (!cache_ || SubtreeDirty()) return {-1, -1};
  const TFloatPoint c = cacheMatrix_.Map(p);
  return {Round(c.X), Round(c.Y)};
}

std::vector<TFloatPoint> TdtpShape::GetOutlineRegion() const {
  return {LocalToClient({0, 0}), LocalToClient({DocWidth(), 0}), LocalToClient({DocWidth(), DocHeight()}),
          LocalToClient({0, DocHeight()})};
}

namespace {
bool InRegion(const std::vector<TFloatPoint>& poly, TPoint p) {
  return !poly.empty() &&
         PointInPolygon(poly.data(), static_cast<int>(poly.size()), static_cast<float>(p.X) + 0.5f,
                        static_cast<float>(p.Y) + 0.5f);
}
}  // namespace

bool TdtpShape::HitTest(TPoint p) const {
  if (!InRegion(GetDeviceRegion(), p)) return false;
  if (SmartHitTest) return HitTestPixels(p);
  if (!Document()) return false;
  const auto outline = GetOutlineRegion();
  if (outline.empty()) return false;
  for (const TPoint& o : Document()->HitOffsets())
    if (InRegion(outline, {p.X + o.X, p.Y + o.Y})) return true;
  return false;
}

bool TdtpShape::HitTestPixels(TPoint p) const {
  const TFloatPoint local = ClientToLocal({static_cast<float>(p.X), static_cast<float>(p.Y)});
  const TPoint c = LocalToCache(local);
  if (!cache_ || c.X < 0 || c.Y < 0 || c.X >= cache_->Width() || c.Y >= cache_->Height()) return true;
  const std::uint32_t threshold = MasterAlpha() * 50u / 255u;
  static const std::vector<TPoint> kCentre{{0, 0}};
  const auto& offsets = Document() ? Document()->HitOffsets() : kCentre;
  for (const TPoint& o : offsets)
    if (AlphaComponent(cache_->PixelS(c.X + o.X, c.Y + o.Y)) > threshold) return true;
  return false;
}

bool TdtpShape::FindShapeAt(TPoint p, TdtpShape*& shape) {
  shape = nullptr;
  if (!InRegion(GetDeviceRegion(), p)) return false;
  if (ShapeCount() > 0) {
    for (int i = ShapeCount() - 1; i >= 0; --i) {
      TdtpShape* found = nullptr;
      if (GetShape(i)->FindShapeAt(p, found)) {
        shape = found;
        return true;
      }
    }
    return false;
  }
  if (SmartHitTest && !HitTestPixels(p)) return false;
  shape = this;
  return true;
}
