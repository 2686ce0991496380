/*
 * Gives 64-bit streams their chunked copy and move helpers and backs them with file descriptors,
 * files opened by path and standard C++ streams. The helpers rest on the virtual Read, Write and
 * Seek of the derived class; ReadBuffer and WriteBuffer turn a short transfer into an exception,
 * and CopyFrom and MoveData rely on that. THandleStream64 keeps position_ on its own and hands it
 * to pread and pwrite, so the descriptor's offset matters only when the descriptor cannot seek.
 * TFileStream64 starts that base with handle -1 and then opens, checks and locks the file itself.
 */
#include "dtp/storage/sdStreams64.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "dtp/storage/sdStorageErrors.h"

// ---- TStream64 --------------------------------------------------------------

std::int64_t TStream64::Size() {
  // Three seeks, so a derived class must answer all of them; the last one puts the position back
  // where the caller left it.
  const std::int64_t pos = Seek(0, soFromCurrent);
  const std::int64_t end = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return end;
}

void TStream64::ReadBuffer(void* buffer, std::int64_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    // Read takes a 32-bit count, so larger requests go in pieces of at most 1 GiB: 2.5 GiB becomes
    // 1, 1 and 0.5 GiB. A short piece throws with the position already moved and the buffer partly
    // filled.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, 1 << 30));
    if (Read(p, n) != n) throw EStreamError(sdmsg::kReadError);
    p += n;
    count -= n;
  }
}

void TStream64::WriteBuffer(const void* buffer, std::int64_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, 1 << 30));
    if (Write(p, n) != n) throw EStreamError(sdmsg::kWriteError);
    p += n;
    count -= n;
  }
}

std::int64_t TStream64::CopyFrom(TStream64& source, std::int64_t count) {
  // Writing starts at this stream's own position, which is not reset even when count 0 rewinds the
  // source. An empty source leaves total at 0, so the loop and the hook never run. For 1200000
  // bytes the chunks are 524288, 524288 and 151424.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const std::int64_t total = count;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min(count, kCopyChunk)));
  std::int64_t done = 0;
  while (done < total) {
    const auto n = static_cast<std::int32_t>(std::min(total - done, kCopyChunk));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
    if (OnCopyProgress) OnCopyProgress(total, done);
  }
  return total;
}

std::int64_t TStream64::CopyFromStream(std::istream& source, std::int64_t count) {
  if (count == 0) {
    // A failbit left from earlier reading would make seekg and tellg fail, so the state is cleared
    // before the length is measured; a source that cannot seek ends in the exception below.
    source.clear();
    source.seekg(0, std::ios::end);
    const std::streamoff end = source.tellg();
    source.seekg(0, std::ios::beg);
    if (end < 0 || !source) throw EStreamError(sdmsg::kReadError);
    count = end;
  }
  const std::int64_t total = count;
  std::vector<char> buf(static_cast<std::size_t>(std::min(count, kPlatformChunk)));
  std::int64_t done = 0;
  while (done < total) {
    const auto n = std::min(total - done, kPlatformChunk);
    source.read(buf.data(), n);
    if (source.gcount() != n) throw EStreamError(sdmsg::kReadError);
    WriteBuffer(buf.data(), n);
    done += n;
    if (OnCopyProgress) OnCopyProgress(total, done);
  }
  return total;
}

std::int64_t TStream64::CopyToStream(std::ostream& dest, std::int64_t count) {
  if (count == 0) {
    SetPosition(0);
    count = Size();
  }
  const std::int64_t total = count;
  std::vector<char> buf(static_cast<std::size_t>(std::min(count, kPlatformChunk)));
  std::int64_t done = 0;
  while (done < total) {
    const auto n = std::min(total - done, kPlatformChunk);
    ReadBuffer(buf.data(), n);
    if (!dest.write(buf.data(), n)) throw EStreamError(sdmsg::kWriteError);
    done += n;
    if (OnCopyProgress) OnCopyProgress(total, done);
  }
  return total;
}

void TStream64::MoveData(std::int64_t sourceOffset, std::int64_t count, std::int64_t destOffset) {
  if (count <= 0 || sourceOffset == destOffset) return;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min(count, kCopyChunk)));
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = std::min(count - done, kCopyChunk);
    // Moving down copies front to back, moving up back to front, so no byte
    // is overwritten before it is read.
    const std::int64_t at = destOffset < sourceOffset ? done : count - done - n;
    // With count 1000000, moving up takes 524288 bytes at offset 475712 first and then 475712
    // bytes at offset 0; moving down starts at 0 and goes on at 524288. The position ends wherever
    // the last chunk left it.
    SetPosition(sourceOffset + at);
    ReadBuffer(buf.data(), n);
    SetPosition(destOffset + at);
    WriteBuffer(buf.data(), n);
    done += n;
    if (OnCopyProgress) OnCopyProgress(count, done);
  }
}

// ---- THandleStream64 -----------------------------------------------------------

THandleStream64::THandleStream64(int handle) : handle_(handle) {
  // A negative handle is the placeholder TFileStream64 passes before it has opened its file;
  // seekable_ then keeps its default of true.
  if (handle_ < 0) return;
  const off_t at = ::lseek(handle_, 0, SEEK_CUR);
  seekable_ = at >= 0;
  position_ = seekable_ ? at : 0;
}

void THandleStream64::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError(sdmsg::kInvalidStreamSize);
  if (::ftruncate(handle_, static_cast<off_t>(size)) != 0) throw EStreamError(sdmsg::kWriteError);
}

std::int32_t THandleStream64::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const auto want = static_cast<std::size_t>(count - done);
    const ssize_t n = seekable_ ? ::pread(handle_, p + done, want, static_cast<off_t>(position_))
                                : ::read(handle_, p + done, want);
    // A signal only interrupts the call, so it is repeated; end of file or a real error ends the
    // loop with the bytes gathered so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::int32_t>(n);
    position_ += n;
  }
  return done;
}

std::int32_t THandleStream64::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const auto want = static_cast<std::size_t>(count - done);
    const ssize_t n = seekable_ ? ::pwrite(handle_, p + done, want, static_cast<off_t>(position_))
                                : ::write(handle_, p + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::int32_t>(n);
    position_ += n;
  }
  return done;
}

std::int64_t THandleStream64::Size() {
  struct stat st {};
  // st_size is meaningful for regular files only; anything else is measured by seeking, which
  // throws for a pipe.
  if (seekable_ && ::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  return TStream64::Size();
}

std::int64_t THandleStream64::Seek(std::int64_t offset, int origin) {
  if (!seekable_) {
    // Position() must work on a pipe too; position_ then counts the bytes transferred so far.
    if (offset == 0 && origin != soFromEnd) return position_;
    throw EStreamError(sdmsg::kInvalidStreamSize);
  }
  std::int64_t base = 0;
  if (origin == soFromCurrent) {
    base = position_;
  } else if (origin == soFromEnd) {
    // This moves the descriptor's own offset, which pread and pwrite ignore.
    const off_t end = ::lseek(handle_, 0, SEEK_END);
    if (end < 0) throw EStreamError(sdmsg::kInvalidStreamSize);
    base = end;
  }
  // base is never negative, so only a positive offset can overflow; the check subtracts instead of
  // adding to avoid the overflow itself. Positions past the end are allowed.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) throw EStreamError(sdmsg::kInvalidStreamSize);
  position_ = base + offset;
  return position_;
}

int (*THandleStream64::SyncHandle)(int) = ::fsync;

void THandleStream64::Flush() {
  int rc;
  // errno is read after a nonzero result, so a replacement for SyncHandle has to set it as fsync
  // does.
  do rc = SyncHandle(handle_);
  while (rc != 0 && errno == EINTR);
  // EINVAL: a pipe or special file that cannot be synchronised; nothing to make durable.
  if (rc != 0 && errno != EINVAL && errno != EROFS) throw EStreamError(sdmsg::kWriteError);
}

// ---- TFileStream64 ----------------------------------------------------------------

TFileStream64::TFileStream64(const std::string& path, unsigned mode) : THandleStream64(-1), path_(path) {
  const bool create = (mode & 0xFF00) == fmCreate;
  const unsigned access = mode & 3;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    flags |= access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  }
  handle_ = ::open(path.c_str(), flags, 0666);
  if (handle_ < 0) {
    if (create) throw EFCreateError(sdmsg::Fmt(sdmsg::kFCreateError, path));
    throw EFOpenError(sdmsg::Fmt(sdmsg::kFOpenError, path));
  }
  struct stat st {};
  // Only regular files pass. The destructor does not run when a constructor throws, so the
  // descriptor is closed here by hand, as after a failed lock below.
  if (::fstat(handle_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(handle_);
    handle_ = -1;
    throw EFOpenError(sdmsg::Fmt(sdmsg::kFOpenError, path));
  }
  const unsigned share = mode & 0xF0;
  const bool writes = create || access != fmOpenRead;
  // LOCK_NB makes a conflicting lock fail at once instead of waiting. A read-only stream takes no
  // lock, so it can open a file that a writer holds.
  if (writes && (share == fmShareExclusive || share == fmShareDenyWrite) && ::flock(handle_, LOCK_EX | LOCK_NB) != 0) {
    ::close(handle_);
    handle_ = -1;
    if (create) throw EFCreateError(sdmsg::Fmt(sdmsg::kFCreateError, path));
    throw EFOpenError(sdmsg::Fmt(sdmsg::kFOpenError, path));
  }
}

TFileStream64::~TFileStream64() {
  if (handle_ >= 0) ::close(handle_);
}

// ---- TStream64Adapter ----------------------------------------------------------------

TStream64Adapter::TStream64Adapter(std::iostream& stream) : in_(&stream), out_(&stream) {}
TStream64Adapter::TStream64Adapter(std::istream& stream) : in_(&stream) {}
TStream64Adapter::TStream64Adapter(std::ostream& stream) : out_(&stream) {}

void TStream64Adapter::SetSize(std::int64_t size) {
  // Standard streams cannot be cut; growing writes zeros at the end.
  const std::int64_t pos = Position();
  const std::int64_t end = Seek(0, soFromEnd);
  if (size > end && out_) {
    // One block of zeros of at most 60 KiB is written repeatedly: growing by 100000 bytes takes
    // 61440 and then 38560.
    const std::vector<char> zeros(static_cast<std::size_t>(std::min<std::int64_t>(size - end, kPlatformChunk)));
    for (std::int64_t left = size - end; left > 0;) {
      const auto n = std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size()));
      out_->write(zeros.data(), n);
      left -= n;
    }
  } else if (size < end) {
    throw EStreamError(sdmsg::kWriteError);
  }
  Seek(pos, soFromBeginning);
}

std::int32_t TStream64Adapter::Read(void* buffer, std::int32_t count) {
  if (!in_ || count <= 0) return 0;
  in_->read(static_cast<char*>(buffer), count);
  const auto n = static_cast<std::int32_t>(in_->gcount());
  // Reading past the end sets eofbit and failbit, which would make the next read or tellg fail.
  if (!*in_) in_->clear();
  return n;
}

std::int32_t TStream64Adapter::Write(const void* buffer, std::int32_t count) {
  if (!out_ || count <= 0) return 0;
  if (!out_->write(static_cast<const char*>(buffer), count)) {
    out_->clear();
    return 0;
  }
  return count;
}

std::int64_t TStream64Adapter::Seek(std::int64_t offset, int origin) {
  const auto dir = origin == soFromCurrent ? std::ios::cur : origin == soFromEnd ? std::ios::end : std::ios::beg;
  std::int64_t pos = -1;
  // Keep both positions of an iostream together.
  if (in_) {
    in_->clear();
    in_->seekg(offset, dir);
    pos = in_->tellg();
  }
  if (out_) {
    out_->clear();
    if (pos >= 0)
      out_->seekp(pos);
    else
      out_->seekp(offset, dir);
    pos = out_->tellp();
  }
  if (pos < 0) throw EStreamError(sdmsg::kInvalidStreamSize);
  return pos;
}
