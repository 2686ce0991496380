#pragma once
// 64-bit streams over memory: a block given from outside, a growable block,
// the quick memory stream of the document, and a stream of separately
// allocated pages that needs no contiguous memory.

#include <cstdint>
#include <memory>
#include <vector>

#include "dtp/storage/sdStreams64.h"

// A memory block given from outside (not owned, not growable). Writes past
// its end transfer only what fits; SetSize within the block only.
class TCustomMemoryStream64 : public TStream64 {
 public:
  TCustomMemoryStream64() = default;
  TCustomMemoryStream64(void* memory, std::int64_t size) { SetPointer(memory, size); }
  void SetPointer(void* memory, std::int64_t size);
  std::uint8_t* Memory() const { return memory_; }

  void SetSize(std::int64_t size) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  bool ReadInPlace(const std::uint8_t*& data, std::int64_t& size) override;

 protected:
  std::uint8_t* memory_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t capacity_ = 0;
  std::int64_t position_ = 0;
};

// A growable block, capacity in multiples of 8192 bytes, at most 2^31 - 1
// bytes; raises EStreamError "Expandieren des Speicher-Stream wegen
// Speichermangel nicht möglich" beyond that or when memory runs out.
class TMemoryStream64 : public TCustomMemoryStream64 {
 public:
  TMemoryStream64() = default;
  ~TMemoryStream64() override;
  void Clear();
  std::int64_t Capacity() const { return capacity_; }
  void SetCapacity(std::int64_t capacity);
  void SetSize(std::int64_t size) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;

 protected:
  // The capacity to allocate for at least `needed` bytes.
  virtual std::int64_t GrowCapacity(std::int64_t needed) const;

 private:
  void Reallocate(std::int64_t capacity);
};

// The document's buffer for streams it reads from or writes to the storage:
// its capacity is always 8192 * 4^k bytes.
class TQuickMemStream : public TMemoryStream64 {
 protected:
  std::int64_t GrowCapacity(std::int64_t needed) const override;
};

// Pages of `granularity` bytes (64 KiB by default), each allocated on its
// own. A granularity of 0 raises EStreamError "Page size is zero".
class TMapStream64 : public TStream64 {
 public:
  explicit TMapStream64(std::int64_t granularity = 65536);
  void SetSize(std::int64_t size) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;

 private:
  std::int64_t granularity_;
  std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};
