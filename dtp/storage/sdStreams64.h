#pragma once
// Streams with 64-bit positions: the abstract TStream64 with its copy and
// move helpers, and the streams over file handles, files by path and
// standard C++ streams. The memory streams are in sdMemoryStreams64.h.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

// Seek origins.
inline constexpr int soFromBeginning = 0;
inline constexpr int soFromCurrent = 1;
inline constexpr int soFromEnd = 2;

class TStream64 {
 public:
  TStream64() = default;
  TStream64(const TStream64&) = delete;
  TStream64& operator=(const TStream64&) = delete;
  virtual ~TStream64() = default;

  // Sets the size; the position is kept (and may then lie past the end).
  virtual void SetSize(std::int64_t size) = 0;
  // Reads up to count bytes at the position; returns how many were read.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  // Writes count bytes at the position; returns how many were written.
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Moves the position (origin soFrom...) and returns the new one.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  // Makes what was written durable (a file's data reaches the disk); streams
  // held in memory have nothing to do. Throws "Stream write error".
  virtual void Flush() {}
  // Reads the bytes from the position to the end in place, when they lie in
  // memory as they are: the position moves to the end as if they had been
  // copied out, and they stay valid while the stream is unchanged. False,
  // with nothing read, when they do not lie in memory.
  virtual bool ReadInPlace(const std::uint8_t*& data, std::int64_t& size) {
    (void)data;
    (void)size;
    return false;
  }

  std::int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soFromBeginning); }
  // The size, found by seeking to the end and back.
  virtual std::int64_t Size();

  // Transfer exactly count bytes or throw EStreamError "Stream read error" /
  // "Stream write error".
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);

  // Copies count bytes from the source's position (count 0: the whole source
  // from its start) in chunks of 512 KiB; returns the bytes copied. The copy
  // progress hook runs after every chunk.
  std::int64_t CopyFrom(TStream64& source, std::int64_t count);
  // The same with a standard C++ stream, in chunks of 60 KiB.
  std::int64_t CopyFromStream(std::istream& source, std::int64_t count);
  std::int64_t CopyToStream(std::ostream& dest, std::int64_t count);
  // Moves count bytes inside this stream from one offset to another; safe
  // for overlapping ranges (front to back when moving down, else back to front).
  void MoveData(std::int64_t sourceOffset, std::int64_t count, std::int64_t destOffset);

  // Called with (total, done) after each chunk of CopyFrom and MoveData.
  std::function<void(std::int64_t total, std::int64_t done)> OnCopyProgress;

  static constexpr std::int64_t kCopyChunk = 524288;
  static constexpr std::int64_t kPlatformChunk = 61440;
};

// Over an operating-system file descriptor (not closed by this class). The
// position is kept here and transfers go to it directly, so seeking costs
// no system call; a descriptor that cannot seek (a pipe) is read and
// written in sequence.
class THandleStream64 : public TStream64 {
 public:
  explicit THandleStream64(int handle);
  int Handle() const { return handle_; }
  void SetSize(std::int64_t size) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t Size() override;
  void Flush() override;

  // What Flush calls to bring a descriptor's data to the disk (::fsync);
  // a test puts its own in to see when a save makes its file durable.
  static int (*SyncHandle)(int handle);

 protected:
  int handle_ = -1;
  std::int64_t position_ = 0;
  bool seekable_ = true;
};

// Open modes: one access mode, or fmCreate (create or truncate), combined
// with a sharing mode.
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmCreate = 0xFF00;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyNone = 0x0040;

// A file opened by path. Sharing maps to advisory locks: a stream that
// denies writing to others holds an exclusive lock while it can write, so a
// second writer's open fails (and can retry read-only). Raises EFOpenError
// "Datei %s kann nicht geöffnet werden" or EFCreateError "Datei %s kann nicht
// erstellt werden".
class TFileStream64 : public THandleStream64 {
 public:
  TFileStream64(const std::string& path, unsigned mode);
  ~TFileStream64() override;
  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
};

// Forwards to a standard C++ stream (not owned); either direction may be
// missing, and then reads or writes transfer nothing.
class TStream64Adapter : public TStream64 {
 public:
  explicit TStream64Adapter(std::iostream& stream);
  explicit TStream64Adapter(std::istream& stream);
  explicit TStream64Adapter(std::ostream& stream);
  void SetSize(std::int64_t size) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;

 private:
  std::istream* in_ = nullptr;
  std::ostream* out_ = nullptr;
};
