/*
 * Replaces the plain operator new and delete so that Take and Give can keep the bytes in use and
 * their peak in shared atomics. Reset sets both base and peak to the current figure, and PeakExtra
 * gives the growth since then. Direct calls to malloc are not counted.
 */
#include "alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};
std::atomic<std::size_t> gBase{0};

void* Take(std::size_t n) {
  // malloc(0) may return null, which would be taken for a failure.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // Counts the block's usable size, not n, so that Give can subtract the same amount from the
  // pointer alone.
  const std::size_t now = gInUse += malloc_usable_size(p);
  std::size_t peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a higher one.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Give(void* p) {
  if (!p) return;
  gInUse -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return Take(n); }
void* operator new[](std::size_t n) { return Take(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }

namespace allocmeter {
void Reset() {
  gBase = gInUse.load();
  gPeak = gInUse.load();
}
std::size_t PeakExtra() { return gPeak.load() - gBase.load(); }
}  // namespace allocmeter
