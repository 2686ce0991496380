#pragma once
// The resource thread: one per process. It keeps the list of live resources,
// most recently used first, and every 10 ms looks whether more than 2 s have
// passed since the last trim and more than 20 touches were counted; then it
// trims. A trim (under StorageMutex()) reduces every resource at position 10
// or later, and every resource met once the memory of the ones before it
// exceeds 100 MiB.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class TdtpResource;

inline constexpr std::size_t kResourceKeepCount = 10;
inline constexpr std::int64_t kResourceMemoryLimit = 104857600;  // 100 MiB

class TdtpResourceThread {
 public:
  // Starts the thread (below-normal priority).
  TdtpResourceThread();
  // Asks the thread to end and waits for it.
  ~TdtpResourceThread();
  TdtpResourceThread(const TdtpResourceThread&) = delete;
  TdtpResourceThread& operator=(const TdtpResourceThread&) = delete;

  // Registration and most-recently-used order (callers hold StorageMutex()).
  std::list<TdtpResource*>::iterator Register(TdtpResource* r);
  void Unregister(std::list<TdtpResource*>::iterator it);
  // Moves to the front; a move of one not at the front counts a touch.
  void Touch(std::list<TdtpResource*>::iterator it);

  // The trim (takes the lock itself; reduction errors are swallowed, the
  // resource then keeps its memory).
  void Trim();
  // Trims at once when the decoded memory is over the limit or more than
  // ten resources hold objects (the main thread after decoding a picture).
  void TrimIfOverBudget();

  // Calls fn for every live resource, most recent first (under the lock).
  template <class F>
  void ForEach(F&& fn);

  std::size_t Count() const { return list_.size(); }
  int Touches() const { return touches_.load(); }
  std::uint64_t TrimCount() const { return trims_.load(); }
  // Shortens the intervals (tests); 0 restores 2000 ms and 20 touches.
  void SetTiming(int trimIntervalMs, int touchThreshold);

 private:
  std::list<TdtpResource*> list_;
  std::atomic<int> touches_{0};
  std::atomic<std::uint64_t> trims_{0};
  std::atomic<bool> terminate_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> intervalMs_{2000}, touchThreshold_{20};
  std::uint64_t lastTrim_ = 0;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::thread thread_;
  void Run();
  void TrimLocked();
};

// The process-wide instance (created on first use).
TdtpResourceThread& ResourceThread();

std::recursive_mutex& StorageMutex();

template <class F>
void TdtpResourceThread::ForEach(F&& fn) {
  std::lock_guard<std::recursive_mutex> lock(StorageMutex());
  const std::vector<TdtpResource*> all(list_.begin(), list_.end());
  for (TdtpResource* r : all) fn(*r);
}
