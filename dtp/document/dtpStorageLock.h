#pragma once
// The process-wide lock around every access to a document's storage. The
// resource thread trims decoded pictures under the same lock, so the two never
// touch a storage at once. It is re-entrant: resource and storage operations
// nest.

#include <mutex>

std::recursive_mutex& StorageMutex();
inline void LockStorage() { StorageMutex().lock(); }
inline void UnlockStorage() { StorageMutex().unlock(); }

// Holds the lock for a scope.
class TStorageLock {
 public:
  TStorageLock() { LockStorage(); }
  ~TStorageLock() { UnlockStorage(); }
  TStorageLock(const TStorageLock&) = delete;
  TStorageLock& operator=(const TStorageLock&) = delete;
};
