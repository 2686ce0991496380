#pragma once
// A standard stream buffer over a TStream64 (not owned), so the picture
// formats, which read std::istream and write std::ostream, work straight on
// a resource's block memory without a contiguous copy.

#include <streambuf>
#include <vector>

#include "dtp/storage/sdStreams64.h"

class TStream64Buf : public std::streambuf {
 public:
  explicit TStream64Buf(TStream64& stream) : stream_(stream), buffer_(65536) {}
  ~TStream64Buf() override { sync(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::int32_t n = stream_.Read(buffer_.data(), static_cast<std::int32_t>(buffer_.size()));
    if (n <= 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    DropReadBuffer();
    std::streamsize done = 0;
    while (done < n) {
      const auto chunk = static_cast<std::int32_t>(std::min<std::streamsize>(n - done, 1 << 30));
      const std::int32_t w = stream_.Write(s + done, chunk);
      if (w <= 0) break;
      done += w;
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    std::int64_t target;
    if (dir == std::ios_base::cur) {
      // The stream stands at the end of what was buffered.
      target = stream_.Position() - (egptr() - gptr()) + off;
    } else if (dir == std::ios_base::end) {
      target = stream_.Size() + off;
    } else {
      target = off;
    }
    return Go(target);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override { return Go(static_cast<std::int64_t>(pos)); }
  int sync() override {
    DropReadBuffer();
    return 0;
  }

 private:
  TStream64& stream_;
  std::vector<char> buffer_;

  pos_type Go(std::int64_t target) {
    if (target < 0) return pos_type(off_type(-1));
    setg(nullptr, nullptr, nullptr);
    stream_.SetPosition(target);
    return pos_type(target);
  }
  // Puts the stream back where the reader stands before writing.
  void DropReadBuffer() {
    if (gptr() && gptr() < egptr()) stream_.SetPosition(stream_.Position() - (egptr() - gptr()));
    setg(nullptr, nullptr, nullptr);
  }
};
