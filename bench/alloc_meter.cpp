// Counts every byte the C library hands out (Qt's images and zlib's state
// come from malloc, not operator new), to report the peak extra memory of a
// piece of work. glibc's own entry points do the allocating.
#include "alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};
std::atomic<std::size_t> gBase{0};

void* Count(void* p) {
  if (!p) return p;
  const std::size_t now = gInUse += malloc_usable_size(p);
  std::size_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncount(void* p) {
  if (p) gInUse -= malloc_usable_size(p);
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) { return Count(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t size) { return Count(__libc_calloc(n, size)); }
void free(void* p) {
  Uncount(p);
  __libc_free(p);
}
void* realloc(void* p, std::size_t n) {
  Uncount(p);
  void* q = __libc_realloc(p, n);
  // A failed realloc leaves the old block in place.
  return Count(q ? q : (n ? p : nullptr));
}
void* memalign(std::size_t align, std::size_t n) { return Count(__libc_memalign(align, n)); }
void* aligned_alloc(std::size_t align, std::size_t n) { return Count(__libc_memalign(align, n)); }
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = Count(p);
  return 0;
}
}

namespace allocmeter {
void Reset() {
  gBase = gInUse.load();
  gPeak = gBase.load();
}
std::size_t PeakExtra() { return gPeak.load() - gBase.load(); }
}  // namespace allocmeter
