/*
 * Keeps the memory held by resources within bounds, from a background thread and on request.
 * Resources enter the list through Register and move to its front through Touch, which counts the
 * moves. Run polls that count and the time passed and calls Trim, while TrimIfOverBudget lets a
 * caller trim without waiting for either. Both take the storage lock before walking the list and
 * leave the reducing to TrimLocked.
 */
#include "dtp/document/dtpResourceThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "dtp/document/dtpResource.h"
#include "dtp/document/dtpStorageLock.h"

namespace {

std::uint64_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TdtpResourceThread& ResourceThread() {
  static TdtpResourceThread instance;
  return instance;
}

TdtpResourceThread::TdtpResourceThread() {
  // The lock must outlive the thread: made first, it is destroyed last.
  StorageMutex();
  // Set before the thread starts, because Run reads and writes it without a lock.
  lastTrim_ = TickCount();
  thread_ = std::thread([this] { Run(); });
}

TdtpResourceThread::~TdtpResourceThread() {
  {
    std::lock_guard<std::mutex> g(wakeMutex_);
    terminate_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TdtpResourceThread::SetTiming(int trimIntervalMs, int touchThreshold) {
  intervalMs_ = trimIntervalMs > 0 ? trimIntervalMs : 2000;
  touchThreshold_ = trimIntervalMs > 0 ? touchThreshold : 20;
}

std::list<TdtpResource*>::iterator TdtpResourceThread::Register(TdtpResource* r) {
  list_.push_front(r);
  return list_.begin();
}

void TdtpResourceThread::Unregister(std::list<TdtpResource*>::iterator it) { list_.erase(it); }

void TdtpResourceThread::Touch(std::list<TdtpResource*>::iterator it) {
  if (it == list_.begin()) return;
  // Splicing relinks the node without copying it, so the iterator kept by the resource stays
  // valid.
  list_.splice(list_.begin(), list_, it);
  ++touches_;
}

void TdtpResourceThread::Run() {
  // Below normal priority: a niceness of its own for this thread.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
  while (!terminate_) {
    {
      std::unique_lock<std::mutex> g(wakeMutex_);
      wake_.wait_for(g, std::chrono::milliseconds(10), [this] { return terminate_.load(); });
    }
    if (terminate_) break;
    const std::uint64_t now = TickCount();
    if (now - lastTrim_ > static_cast<std::uint64_t>(intervalMs_.load()) && touches_ > touchThreshold_) {
      Trim();
      lastTrim_ = now;
      touches_ = 0;
    }
  }
  finished_ = true;
}

void TdtpResourceThread::Trim() {
  TStorageLock lock;
  if (list_.size() > kResourceKeepCount) TrimLocked();
  ++trims_;
}

void TdtpResourceThread::TrimLocked() {
  const std::vector<TdtpResource*> order(list_.begin(), list_.end());
  std::int64_t sum = 0;
  std::size_t position = 0;
  for (TdtpResource* r : order) {
    // The sum is tested before the current resource is added. With three resources of 60 MiB the
    // first two are kept (120 MiB) and the third is reduced.
    if (sum > kResourceMemoryLimit || position >= kResourceKeepCount) {
      try {
        r->Reduce();
      } catch (...) {
        // It keeps its memory (an external file that may not be written);
        // the next trim tries again.
      }
    } else {
      sum += r->MemoryUse();
    }
    ++position;
  }
}

void TdtpResourceThread::TrimIfOverBudget() {
  TStorageLock lock;
  std::int64_t sum = 0;
  std::size_t objects = 0;
  for (TdtpResource* r : list_) {
    sum += r->MemoryUse();
    if (r->ObjectSize() > 0) ++objects;
  }
  // Counts resources that hold an object, whereas Trim goes by the length of the list.
  if (sum > kResourceMemoryLimit || objects > kResourceKeepCount) TrimLocked();
}
