/*
 * Implements in-memory streams with 64-bit positions over three kinds of storage: a fixed block
 * given by the caller, one contiguous heap buffer that grows, and a list of equal pages. Position
 * and size are separate: a seek may go past the end, where reads return 0. In the two growing
 * kinds, a write there extends the stream and the gap reads as zeros. TQuickMemStream differs from
 * TMemoryStream64 here only in how it picks the next capacity.
 */
#include "dtp/storage/sdMemoryStreams64.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "dtp/storage/sdStorageErrors.h"

namespace {

// Limits the contiguous buffer only; the paged stream does not check against it.
constexpr std::int64_t kMaxMemoryStream = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMemoryDelta = 8192;

// An origin other than current or end counts from the start. Offsets from the end are added, so
// -10 with size 100 gives 90. Only a negative target is refused.
std::int64_t SeekTarget(std::int64_t offset, int origin, std::int64_t position, std::int64_t size) {
  const std::int64_t base = origin == soFromCurrent ? position : origin == soFromEnd ? size : 0;
  const std::int64_t target = base + offset;
  if (target < 0) throw EStreamError(sdmsg::kInvalidStreamSize);
  return target;
}

}  // namespace

// ---- TCustomMemoryStream64 ------------------------------------------------------

void TCustomMemoryStream64::SetPointer(void* memory, std::int64_t size) {
  // The block is neither copied nor freed here, so the previous pointer is simply dropped.
  memory_ = static_cast<std::uint8_t*>(memory);
  size_ = capacity_ = std::max<std::int64_t>(size, 0);
  position_ = 0;
}

void TCustomMemoryStream64::SetSize(std::int64_t size) {
  if (size < 0 || size > capacity_) throw EStreamError(sdmsg::kMemoryStreamError);
  size_ = size;
}

std::int32_t TCustomMemoryStream64::Read(void* buffer, std::int32_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size_ - position_));
  std::memcpy(buffer, memory_ + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

bool TCustomMemoryStream64::ReadInPlace(const std::uint8_t*& data, std::int64_t& size) {
  // Clamping makes a position past the end yield zero bytes rather than a negative size. Otherwise
  // the rest of the stream is handed out without copying and counts as read.
  const std::int64_t at = std::min(position_, size_);
  data = memory_ + at;
  size = size_ - at;
  position_ = std::max(position_, size_);
  return true;
}

std::int32_t TCustomMemoryStream64::Write(const void* buffer, std::int32_t count) {
  if (count <= 0 || position_ >= capacity_) return 0;
  // The block cannot grow, so a write is cut at the capacity and the caller must check the
  // returned count.
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, capacity_ - position_));
  std::memcpy(memory_ + position_, buffer, static_cast<std::size_t>(n));
  position_ += n;
  size_ = std::max(size_, position_);
  return n;
}

std::int64_t TCustomMemoryStream64::Seek(std::int64_t offset, int origin) {
  position_ = SeekTarget(offset, origin, position_, size_);
  return position_;
}

// ---- TMemoryStream64 -----------------------------------------------------------------

TMemoryStream64::~TMemoryStream64() { std::free(memory_); }

void TMemoryStream64::Clear() {
  std::free(memory_);
  memory_ = nullptr;
  size_ = capacity_ = position_ = 0;
}

void TMemoryStream64::Reallocate(std::int64_t capacity) {
  if (capacity == capacity_) return;
  // Zero is handled apart because realloc with size 0 has no portable result.
  if (capacity == 0) {
    std::free(memory_);
    memory_ = nullptr;
    capacity_ = 0;
    return;
  }
  if (capacity > kMaxMemoryStream) throw EStreamError(sdmsg::kMemoryStreamError);
  // The result goes into a local first: if realloc fails, memory_ still owns the old buffer and
  // its contents.
  void* p = std::realloc(memory_, static_cast<std::size_t>(capacity));
  if (!p) throw EStreamError(sdmsg::kMemoryStreamError);
  memory_ = static_cast<std::uint8_t*>(p);
  capacity_ = capacity;
}

void TMemoryStream64::SetCapacity(std::int64_t capacity) {
  // Capacity never drops below the stored bytes. Other requests round up to whole 8192 steps, so
  // 8193 becomes 16384.
  if (capacity < size_) capacity = size_;
  Reallocate(capacity == 0 ? 0 : (capacity + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta);
}

std::int64_t TMemoryStream64::GrowCapacity(std::int64_t needed) const {
  // Half as much again keeps many small writes linear overall.
  const std::int64_t grown = std::max(needed, capacity_ + capacity_ / 2);
  // From capacity 16384, a need of 16385 grows to 24576. Near the limit the result is capped at
  // kMaxMemoryStream, since rounding up could otherwise make Reallocate refuse a size that is
  // allowed.
  return std::min((grown + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta,
                  std::max(needed, kMaxMemoryStream));
}

void TMemoryStream64::SetSize(std::int64_t size) {
  if (size < 0 || size > kMaxMemoryStream) throw EStreamError(sdmsg::kMemoryStreamError);
  if (size > capacity_) Reallocate(GrowCapacity(size));
  // Shrinking keeps the capacity and the old bytes, so growth must clear them, along with whatever
  // realloc left uninitialised.
  if (size > size_) std::memset(memory_ + size_, 0, static_cast<std::size_t>(size - size_));
  size_ = size;
}

std::int32_t TMemoryStream64::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = position_ + count;
  if (end > kMaxMemoryStream) throw EStreamError(sdmsg::kMemoryStreamError);
  if (end > capacity_) Reallocate(GrowCapacity(end));
  // After a seek past the end, the gap between the old size and the position is cleared before the
  // data goes in.
  if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<std::size_t>(position_ - size_));
  std::memcpy(memory_ + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}

std::int64_t TQuickMemStream::GrowCapacity(std::int64_t needed) const {
  // Capacities climb 8192, 32768, 131072 and so on, trading spare memory for fewer reallocations.
  std::int64_t capacity = 8192;
  while (capacity < needed) capacity *= 4;
  return capacity;
}

// ---- TMapStream64 -------------------------------------------------------------------------

TMapStream64::TMapStream64(std::int64_t granularity) : granularity_(granularity) {
  if (granularity <= 0) throw EStreamError(sdmsg::kPageSizeZero);
}

void TMapStream64::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError(sdmsg::kInvalidStreamSize);
  // Rounds up to whole pages: with granularity 4096, size 10000 needs 3 pages and size 0 needs
  // none.
  const auto pages = static_cast<std::size_t>((size + granularity_ - 1) / granularity_);
  try {
    if (size < size_ && size % granularity_ != 0 && static_cast<std::size_t>(size / granularity_) < pages_.size()) {
      // Bytes past the new end read as zeros if the stream grows again.
      std::uint8_t* page = pages_[static_cast<std::size_t>(size / granularity_)].get();
      // Shrinking from 10000 to 5000 with 4096-byte pages keeps page 1 and clears it from offset
      // 904 on.
      std::memset(page + size % granularity_, 0, static_cast<std::size_t>(granularity_ - size % granularity_));
    }
    pages_.resize(pages);
    for (auto& p : pages_) {
      // The trailing parentheses zero the new page. Existing pages stay where they are, so growth
      // copies no data.
      if (!p) p.reset(new std::uint8_t[static_cast<std::size_t>(granularity_)]());
    }
  } catch (const std::bad_alloc&) {
    throw EStreamError(sdmsg::kMemoryStreamError);
  }
  // Set last, so a failed allocation leaves the old size; pages still null are filled by the next
  // call.
  size_ = size;
}

std::int32_t TMapStream64::Read(void* buffer, std::int32_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size_ - position_));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < n) {
    const std::int64_t page = position_ / granularity_, at = position_ % granularity_;
    // Each pass stops at a page edge: 200 bytes from position 4000 with 4096-byte pages are read
    // as 96, then 104.
    const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(n - done, granularity_ - at));
    std::memcpy(out + done, pages_[static_cast<std::size_t>(page)].get() + at, static_cast<std::size_t>(k));
    done += k;
    position_ += k;
  }
  return n;
}

std::int32_t TMapStream64::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  // All pages up to the new end must exist before copying starts, as the loop uses them unchecked.
  if (position_ + count > size_) SetSize(position_ + count);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const std::int64_t page = position_ / granularity_, at = position_ % granularity_;
    const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, granularity_ - at));
    std::memcpy(pages_[static_cast<std::size_t>(page)].get() + at, in + done, static_cast<std::size_t>(k));
    done += k;
    position_ += k;
  }
  return count;
}

std::int64_t TMapStream64::Seek(std::int64_t offset, int origin) {
  position_ = SeekTarget(offset, origin, position_, size_);
  return position_;
}
