#pragma once
// Stream helpers shared by the format adapters (internal).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>

namespace rasterio {

// Reads exactly n bytes; false on a short read (the stream's error state is
// cleared so the caller can still ask for its position).
inline bool ReadExact(std::istream& in, void* buffer, std::size_t n) {
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
  const bool ok = static_cast<std::size_t>(in.gcount()) == n;
  if (!ok) in.clear();
  return ok;
}

// Reads up to n bytes and returns how many arrived.
inline std::size_t ReadSome(std::istream& in, void* buffer, std::size_t n) {
  in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got != n) in.clear();
  return got;
}

// The bytes from the position to the end, or -1 when the stream cannot say.
inline std::int64_t RemainingBytes(std::istream& in) {
  const std::streampos here = in.tellg();
  if (here == std::streampos(-1)) {
    in.clear();
    return -1;
  }
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.clear();
  in.seekg(here);
  if (end == std::streampos(-1)) return -1;
  return static_cast<std::int64_t>(end - here);
}

// What a stream buffer holds in memory from its position on.
struct BufferView {
  const std::uint8_t* data;
  std::size_t size;
};

// Takes the bytes a stream buffer holds in memory (none when it keeps no
// buffer): they count as read, and stay valid until the buffer is read,
// moved or refilled again.
inline BufferView TakeBuffered(std::streambuf& buf) {
  // The get area is protected; a member pointer through a derived class
  // reaches it on any stream buffer.
  struct Access : std::streambuf {
    static char* Next(std::streambuf& b) { return (b.*&Access::gptr)(); }
    static char* End(std::streambuf& b) { return (b.*&Access::egptr)(); }
    static void Bump(std::streambuf& b, int n) { (b.*&Access::gbump)(n); }
  };
  char* next = Access::Next(buf);
  char* end = Access::End(buf);
  if (!next || end <= next) return {nullptr, 0};
  // gbump takes an int; a larger area is taken in parts.
  const auto size = static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - next, 1 << 30));
  Access::Bump(buf, static_cast<int>(size));
  return {reinterpret_cast<const std::uint8_t*>(next), size};
}

// Skips n bytes forward; false when fewer are there.
bool Skip(std::istream& in, std::int64_t n);

// Writes all bytes or throws ERasterError("Error writing to stream").
void WriteAll(std::ostream& out, const void* data, std::size_t n);

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t Le32s(const std::uint8_t* p) { return static_cast<std::int32_t>(Le32(p)); }
inline void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace rasterio
