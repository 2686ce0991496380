// Keeps freed heap memory in the process. With glibc's defaults a run that
// builds and frees a large tree hands the memory back to the kernel and
// faults it in again on the next run; that dominates pugixml's parse (about
// 190 ms instead of 10 ms for 10 MB) as much as ours. Linked into the suites
// of file work so that every side is measured at its best.
#include <malloc.h>

namespace {
const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  return true;
}();
}  // namespace
