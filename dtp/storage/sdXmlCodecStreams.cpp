/*
 * Reads and writes text in one of several byte encodings on top of a raw stream, and offers paged
 * reading and gathered writing for such streams. TsdCodecStream fixes its direction with the first
 * read or write, which detects the encoding or puts out a byte order mark where the encoding has
 * one; the opposite direction then throws. The subclass converts: DecodeBytes turns raw bytes into
 * the internal text and EncodeChars turns it back, where TsdAnsiStream holds 8-bit text and
 * TsdUtf8Stream holds UTF-8. ReadChar passes that text on byte by byte through pending_, while
 * ReadAll and ViewAll take the rest at once.
 */
#include "dtp/storage/sdXmlCodecStreams.h"

#include <algorithm>
#include <cstring>

#include "dtp/storage/sdStorageErrors.h"

// ---- code page and UTF helpers ---------------------------------------------------

namespace {

// Windows-1252 for 0x80-0x9F; the five unassigned bytes map to the C1 controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool Is16Bit(TXmlTextEncoding e) { return e == tcUcs2Be || e == tcUcs2Le || e == tcUtf16Be || e == tcUtf16Le; }
bool IsBigEndian(TXmlTextEncoding e) { return e == tcUcs2Be || e == tcUtf16Be; }
bool IsSupported(TXmlTextEncoding e) { return e == tcAnsi || e == tcUtf8 || Is16Bit(e); }

// Length of the UTF-8 sequence a lead byte opens (1 for a stray continuation byte).
std::size_t SequenceLength(std::uint8_t lead) {
  // The result is at least 1, so a loop that steps by it always moves on; bytes from 0xF8 up open
  // no sequence and count as 1.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF8 ? 4 : 1;
}

// Decodes one UTF-8 sequence of `len` bytes; false when malformed.
bool DecodeSequence(const std::uint8_t* s, std::size_t len, char32_t& c) {
  static constexpr std::uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  if (len == 1) {
    c = s[0];
    return s[0] < 0x80;
  }
  // The mask strips the length bits of the lead byte. E2 82 AC gives 2, then 2 << 6 | 2 = 0x82,
  // then 0x82 << 6 | 0x2C = 0x20AC.
  c = s[0] & kLeadMask[len];
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return false;
    c = (c << 6) | (s[i] & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin refuses overlong forms, such as C0 80 for U+0000; the rest refuses surrogates and values
  // above the Unicode range.
  return c >= kMin[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

char32_t CodePageToUnicode(std::uint8_t c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

std::uint8_t UnicodeToCodePage(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  // 0 means no counterpart, yet it is also the result for U+0000, so a caller that must keep zero
  // bytes has to look at c as well, as TsdUtf8Stream::EncodeChars does.
  return 0;
}

// Takes c without checking it: callers replace lone surrogates by 0xFFFD before. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string CodePageToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) AppendUtf8(out, CodePageToUnicode(static_cast<std::uint8_t>(ch)));
  return out;
}

std::string Utf8ToCodePage(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = std::min(SequenceLength(s[i]), text.size() - i);
    char32_t c = 0;
    const std::uint8_t b = DecodeSequence(s + i, len, c) ? UnicodeToCodePage(c) : 0;
    out += b ? static_cast<char>(b) : '?';
    i += len;
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = SequenceLength(s[i]);
    char32_t c = 0;
    // All or nothing: one malformed or cut-off sequence makes the whole result empty, which looks
    // the same as the result for an empty text.
    if (len > text.size() - i || !DecodeSequence(s + i, len, c)) return {};
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits 0x3D give 0xD83D, the
      // lower ten 0x200 give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The inverse of the split in Utf8ToUtf16; ++i skips the second half. A surrogate without
      // its partner becomes U+FFFD, so bad input does not stop this direction.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// ---- TsdBufferedReadStream ----------------------------------------------------------

TsdBufferedReadStream::TsdBufferedReadStream(TStream64* source, bool owned)
    : source_(source), owned_(owned), size_(source ? source->Size() : 0) {
  // Reading begins where the source stands, while size_ keeps the length the source had at
  // construction.
  if (source) position_ = source->Position();
}

TsdBufferedReadStream::~TsdBufferedReadStream() {
  if (owned_) delete source_;
}

void TsdBufferedReadStream::SetSize(std::int64_t) { throw EStreamError(sdmsg::kCannotWriteToReading); }

std::int32_t TsdBufferedReadStream::Read(void* buffer, std::int32_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < count && position_ < size_) {
    // Only a position on a page boundary may bypass page_. With pages of P bytes, asking for 2P +
    // 10 from position 0 reads 2P directly and the last 10 through page_.
    if (count - done >= kPageSize && position_ % kPageSize == 0) {
      // Whole pages go straight into the caller's buffer.
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>((count - done) / kPageSize * kPageSize, size_ - position_));
      source_->SetPosition(position_);
      const std::int32_t got = source_->Read(out + done, n);
      done += got;
      position_ += got;
      if (got < n) break;
      continue;
    }
    const std::int64_t start = position_ / kPageSize * kPageSize;
    // The page is kept between calls, so small reads within it leave the source alone; a change
    // made to the source in the meantime is not seen for that page. The source is positioned
    // before each read, so others may move it between calls.
    if (start != pageStart_) {
      source_->SetPosition(start);
      pageLength_ = source_->Read(page_, static_cast<std::int32_t>(kPageSize));
      pageStart_ = start;
    }
    const std::int64_t at = position_ - start;
    if (at >= pageLength_) break;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, pageLength_ - at));
    std::memcpy(out + done, page_ + at, static_cast<std::size_t>(n));
    done += n;
    position_ += n;
  }
  return done;
}

bool TsdBufferedReadStream::ReadInPlace(const std::uint8_t*& data, std::int64_t& size) {
  // At the end there is nothing to show, so the answer is false and the caller falls back to
  // copying.
  if (!source_ || position_ >= size_) return false;
  source_->SetPosition(position_);
  if (!source_->ReadInPlace(data, size)) return false;
  // The source may have grown since: this stream ends where it ended then.
  size = std::clamp<std::int64_t>(size_ - position_, 0, size);
  position_ += size;
  return true;
}

std::int32_t TsdBufferedReadStream::Write(const void*, std::int32_t) {
  throw EStreamError(sdmsg::kCannotWriteToReading);
}

std::int64_t TsdBufferedReadStream::Seek(std::int64_t offset, int origin) {
  const std::int64_t base = origin == soFromCurrent ? position_ : origin == soFromEnd ? size_ : 0;
  if (base + offset < 0) throw EStreamError(sdmsg::kInvalidStreamSize);
  // Only the number changes; the source is positioned when Read needs it. A position past size_ is
  // allowed and reads nothing.
  position_ = base + offset;
  return position_;
}

// ---- TsdBufferedWriteStream -------------------------------------------------------------

TsdBufferedWriteStream::TsdBufferedWriteStream(TStream64* dest, bool owned)
    : dest_(dest), owned_(owned), position_(dest ? dest->Position() : 0) {}

TsdBufferedWriteStream::~TsdBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report; writers call Flush first to see failures.
  }
  if (owned_) delete dest_;
}

void TsdBufferedWriteStream::Flush() {
  if (used_ == 0) return;
  const std::int32_t n = used_;
  // Reset before writing, so after a failure the destructor does not try the same bytes again.
  // Flush hands the bytes to dest_ but does not call the Flush of dest_.
  used_ = 0;
  if (dest_->Write(buffer_, n) != n) throw EStreamError(sdmsg::kCannotWriteOutput);
}

void TsdBufferedWriteStream::SetSize(std::int64_t) { throw EStreamError(sdmsg::kCannotSeekCodec); }

std::int32_t TsdBufferedWriteStream::Read(void*, std::int32_t) {
  throw EStreamError(sdmsg::kCannotReadFromWriting);
}

std::int32_t TsdBufferedWriteStream::Write(const void* buffer, std::int32_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    // Going around the buffer is allowed only when it is empty, or bytes would overtake those
    // gathered earlier. With a buffer of B bytes holding 10, a write of 3B first fills B - 10 and
    // flushes, then sends 2B + 10 directly.
    if (used_ == 0 && count - done >= kBufferSize) {
      // Large writes go straight through.
      const std::int32_t n = count - done;
      if (dest_->Write(in + done, n) != n) throw EStreamError(sdmsg::kCannotWriteOutput);
      done += n;
      break;
    }
    const std::int32_t n = std::min(count - done, kBufferSize - used_);
    std::memcpy(buffer_ + used_, in + done, static_cast<std::size_t>(n));
    used_ += n;
    done += n;
    if (used_ == kBufferSize) Flush();
  }
  position_ += count;
  return count;
}

std::int64_t TsdBufferedWriteStream::Seek(std::int64_t offset, int origin) {
  // Answers only requests that stay put; the position is always the end, so Position() and Size()
  // work.
  if ((origin == soFromCurrent && offset == 0) || (origin == soFromBeginning && offset == position_) ||
      (origin == soFromEnd && offset == 0))
    return position_;
  throw EStreamError(sdmsg::kCannotSeekCodec);
}

// ---- TsdCodecStream -----------------------------------------------------------------------

namespace {

struct BomRow {
  std::uint8_t bytes[4];
  std::size_t length;
  TXmlTextEncoding encoding;
  bool mark;
};
// Order matters: FF FE 00 00 has to be tested before FF FE, or UCS-4 would pass for UTF-16. Rows
// without a mark recognise the opening of a document, such as "<" or "<?", by its byte pattern,
// and those bytes stay part of the text.
constexpr BomRow kDetection[] = {
    {{0x00, 0x00, 0xFE, 0xFF}, 4, tcUcs4Be, true},      {{0xFF, 0xFE, 0x00, 0x00}, 4, tcUcs4Le, true},
    {{0x00, 0x00, 0xFF, 0xFE}, 4, tcUcs4Odd2143, true}, {{0xFE, 0xFF, 0x00, 0x00}, 4, tcUcs4Odd3412, true},
    {{0xFE, 0xFF}, 2, tcUtf16Be, true},                 {{0xFF, 0xFE}, 2, tcUtf16Le, true},
    {{0xEF, 0xBB, 0xBF}, 3, tcUtf8, true},              {{0x00, 0x00, 0x00, 0x3C}, 4, tcUcs4Be, false},
    {{0x3C, 0x00, 0x00, 0x00}, 4, tcUcs4Le, false},     {{0x00, 0x00, 0x3C, 0x00}, 4, tcUcs4Odd2143, false},
    {{0x00, 0x3C, 0x00, 0x00}, 4, tcUcs4Odd3412, false}, {{0x00, 0x3C, 0x00, 0x3F}, 4, tcUtf16Be, false},
    {{0x3C, 0x00, 0x3F, 0x00}, 4, tcUtf16Le, false},    {{0x3C, 0x3F, 0x78, 0x6D}, 4, tcAnsi, false},
    {{0x4C, 0x6F, 0xA7, 0x94}, 4, tcEbcdic, false},
};

}  // namespace

TsdCodecStream::TsdCodecStream(TStream64* stream) : stream_(stream) {}

void TsdCodecStream::FireLoss() {
  if (lossFired_) return;
  lossFired_ = true;
  if (OnUnicodeLoss) OnUnicodeLoss();
}

void TsdCodecStream::BeginRead() {
  if (!stream_) throw EStreamError(sdmsg::kEncodingStreamUnassigned);
  if (mode_ == Mode::Writing) throw EStreamError(sdmsg::kCannotReadFromWriting);
  if (mode_ == Mode::Reading) return;
  const std::int64_t start = stream_->Position();
  std::uint8_t head[4] = {};
  const std::int32_t got = stream_->Read(head, 4);
  // Without a matching row the input counts as 8-bit; SwitchToUtf8 can correct that later. An
  // encoding set before reading is overwritten.
  encoding_ = tcAnsi;
  hadMark_ = false;
  for (const auto& row : kDetection) {
    if (static_cast<std::size_t>(got) >= row.length && std::memcmp(head, row.bytes, row.length) == 0) {
      encoding_ = row.encoding;
      hadMark_ = row.mark;
      break;
    }
  }
  if (!IsSupported(encoding_)) throw EStreamError(sdmsg::kUnsupportedEncoding);
  std::size_t markLength = 0;
  if (hadMark_) markLength = encoding_ == tcUtf8 ? 3 : 2;
  // The four bytes were only looked at: reading resumes right after the mark, or at start when
  // there is none. rawStart_ is kept for SwitchToUtf8.
  rawStart_ = start + static_cast<std::int64_t>(markLength);
  stream_->SetPosition(rawStart_);
  mode_ = Mode::Reading;
}

void TsdCodecStream::BeginWrite() {
  if (!stream_) throw EStreamError(sdmsg::kEncodingStreamUnassigned);
  if (mode_ == Mode::Reading) throw EStreamError(sdmsg::kCannotWriteToReading);
  if (mode_ == Mode::Writing) return;
  if (!IsSupported(encoding_)) throw EStreamError(sdmsg::kUnsupportedEncoding);
  mode_ = Mode::Writing;
  for (const auto& row : kDetection) {
    // The rows with a mark stand before those without for the same encoding, so the first match
    // decides. tcAnsi has only an unmarked row, and the UCS-2 encodings have none, so neither gets
    // a mark.
    if (row.encoding != encoding_) continue;
    if (row.mark) {
      const auto len = static_cast<std::int32_t>(row.length);
      if (stream_->Write(row.bytes, len) != len) throw EStreamError(sdmsg::kCannotWriteOutput);
    }
    break;
  }
}

void TsdCodecStream::MarkPosition() {
  // marks_[1] is the raw start of the latest character read and marks_[0] that of the one before,
  // for the steps back in Seek.
  marks_[0] = marks_[1];
  marks_[1] = stream_->Position();
}

std::uint8_t TsdCodecStream::ReadChar() {
  BeginRead();
  // A raw character can yield several internal bytes. With TsdUtf8Stream, 0x80 in 8-bit input
  // becomes E2 82 AC: the first call reads it and the next two are served from pending_.
  if (pending_.empty()) {
    MarkPosition();
    const std::size_t unit = Is16Bit(encoding_) ? 2 : 1;
    std::uint8_t raw[8];
    std::size_t have = 0, used = 0;
    // Read whole units until one converts (a surrogate pair needs two).
    while (pending_.empty()) {
      const std::int32_t got = stream_->Read(raw + have, static_cast<std::int32_t>(unit));
      if (got < static_cast<std::int32_t>(unit)) return 0;
      have += unit;
      DecodeBytes(raw, have, pending_, used);
      if (have >= 4 && pending_.empty()) return 0;
    }
    // Two high surrogates in a row show this: the first becomes U+FFFD with used at 2, and the
    // second is handed back to the stream for the next call.
    if (used < have) stream_->Seek(static_cast<std::int64_t>(used) - static_cast<std::int64_t>(have), soFromCurrent);
  }
  const auto c = static_cast<std::uint8_t>(pending_.front());
  pending_.erase(0, 1);
  return c;
}

void TsdCodecStream::ReadAll(std::string& text) {
  BeginRead();
  // Bytes left by ReadChar come before what is still in the stream.
  text += pending_;
  pending_.clear();
  const std::int64_t left = std::min<std::int64_t>(std::max<std::int64_t>(stream_->Size() - stream_->Position(), 0),
                                                   0x7FFFFFFF);
  if (left == 0) return;
  if (PassesThrough()) {
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(left));
    const std::int32_t got = stream_->Read(text.data() + at, static_cast<std::int32_t>(left));
    text.resize(at + static_cast<std::size_t>(std::max(got, 0)));
    return;
  }
  std::string raw(static_cast<std::size_t>(left), '\0');
  const std::int32_t got = stream_->Read(raw.data(), static_cast<std::int32_t>(left));
  std::size_t used = 0;
  DecodeBytes(reinterpret_cast<const std::uint8_t*>(raw.data()), static_cast<std::size_t>(std::max(got, 0)), text,
              used);
}

bool TsdCodecStream::ViewAll(std::string_view& text) {
  BeginRead();
  // A view can only show raw memory, so no bytes may wait in pending_ and the encoding must need
  // no conversion. On false the caller can still use ReadAll.
  if (!pending_.empty() || !ReadsAsIs()) return false;
  // Beyond what one read takes the input goes the copying way.
  if (stream_->Size() - stream_->Position() > 0x7FFFFFFF) return false;
  const std::uint8_t* data = nullptr;
  std::int64_t size = 0;
  if (!stream_->ReadInPlace(data, size)) return false;
  text = std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return true;
}

void TsdCodecStream::SwitchToUtf8(std::string& text, std::size_t consumed) {
  if (encoding_ == tcUtf8) return;
  // A byte order mark decides the encoding; only unmarked 8-bit input switches.
  if (encoding_ != tcAnsi || hadMark_) return;
  // text must hold everything read since rawStart_. Replaying the raw bytes finds where consumed
  // lies: with TsdUtf8Stream, 41 80 42 became 41 E2 82 AC 42, so consumed 4 is reached after two
  // raw bytes. Text up to there stays, the rest is read again as UTF-8.
  stream_->SetPosition(rawStart_);
  std::int64_t rawOffset = 0;
  std::size_t produced = 0;
  std::uint8_t b = 0;
  while (produced < consumed && stream_->Read(&b, 1) == 1) {
    produced += InternalLengthOf(b);
    ++rawOffset;
  }
  encoding_ = tcUtf8;
  stream_->SetPosition(rawStart_ + rawOffset);
  text.resize(std::min(consumed, text.size()));
  pending_.clear();
  ReadAll(text);
}

void TsdCodecStream::WriteChar(std::uint8_t c) {
  const char ch = static_cast<char>(c);
  WriteChars(&ch, 1);
}

void TsdCodecStream::WriteChars(const char* text, std::size_t count) {
  BeginWrite();
  const auto put = [this](const char* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const auto k = static_cast<std::int32_t>(std::min<std::size_t>(n - done, 1u << 30));
      if (stream_->Write(bytes + done, k) != k) throw EStreamError(sdmsg::kCannotWriteOutput);
      done += static_cast<std::size_t>(k);
    }
  };
  if (PassesThrough() && partial_.empty()) {
    put(text, count);
    return;
  }
  // A UTF-8 sequence may arrive split over calls: keep its start until complete.
  std::string whole = partial_;
  whole.append(text, count);
  partial_.clear();
  std::size_t complete = whole.size();
  // If E2 82 arrives first, nothing is written and both bytes wait in partial_; when AC follows,
  // the whole sequence is encoded.
  if (CollectsSequences()) {
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(whole.data());
    while (i < whole.size()) {
      const std::size_t len = SequenceLength(s[i]);
      if (len > whole.size() - i) break;
      i += len;
    }
    complete = i;
    partial_.assign(whole, complete, std::string::npos);
  }
  std::string out;
  EncodeChars(whole.data(), complete, out);
  put(out.data(), out.size());
}

std::int32_t TsdCodecStream::Read(void* buffer, std::int32_t count) {
  if (count != 1) throw EStreamError(sdmsg::kCannotReadMultipleChars);
  const std::uint8_t c = ReadChar();
  *static_cast<std::uint8_t*>(buffer) = c;
  return c ? 1 : 0;
}

std::int32_t TsdCodecStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  WriteChars(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  return count;
}

std::int64_t TsdCodecStream::Seek(std::int64_t offset, int origin) {
  if (mode_ == Mode::None) throw EStreamError(sdmsg::kSeekBeforeReadWrite);
  if (!stream_) throw EStreamError(sdmsg::kEncodingStreamUnassigned);
  const std::int64_t here = stream_->Position();
  if ((origin == soFromCurrent && offset == 0) || (origin == soFromBeginning && offset == here)) return here;
  if (origin == soFromEnd && offset == 0) return mode_ == Mode::Writing ? here : stream_->Size();
  if (mode_ == Mode::Reading && origin == soFromCurrent && (offset == -1 || offset == -2)) {
    // A step back counts characters read by ReadChar, not bytes; bytes of the current one still in
    // pending_ are dropped. After -1 one more step may be possible, after -2 none until reading
    // goes on, since -1 in marks_ means unknown.
    const std::int64_t mark = marks_[offset == -1 ? 1 : 0];
    if (mark < 0) throw EStreamError(sdmsg::kCannotSeekCodec);
    pending_.clear();
    stream_->SetPosition(mark);
    marks_[1] = offset == -1 ? marks_[0] : -1;
    marks_[0] = -1;
    return mark;
  }
  throw EStreamError(sdmsg::kCannotSeekCodec);
}

void TsdCodecStream::SetSize(std::int64_t) { throw EStreamError(sdmsg::kCannotSeekCodec); }

// ---- the two codecs ------------------------------------------------------------------------

namespace {

// Reads 16-bit units; calls unit(u) for each; returns the bytes consumed.
template <typename F>
std::size_t ForEachUnit(const std::uint8_t* raw, std::size_t n, bool bigEndian, F&& unit) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const auto u = static_cast<char16_t>(bigEndian ? (raw[i] << 8 | raw[i + 1]) : (raw[i] | raw[i + 1] << 8));
    if (!unit(u, i)) break;
  }
  return i;
}

void PutUnit(std::string& out, char16_t u, bool bigEndian) {
  const auto hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
  if (bigEndian) {
    out += hi;
    out += lo;
  } else {
    out += lo;
    out += hi;
  }
}

}  // namespace

void TsdAnsiStream::DecodeBytes(const std::uint8_t* raw, std::size_t n, std::string& out, std::size_t& used) {
  if (!Is16Bit(encoding_)) {
    out.append(reinterpret_cast<const char*>(raw), n);
    used = n;
    return;
  }
  used = ForEachUnit(raw, n, IsBigEndian(encoding_), [&](char16_t u, std::size_t) {
    // A unit above 255 does not fit the 8-bit text: only its low byte is kept, so 0x20AC becomes
    // 0xAC, and the loss is reported.
    if (u > 255) FireLoss();
    out += static_cast<char>(u & 0xFF);
    return true;
  });
}

// Must agree with the first branch of DecodeBytes, or ViewAll would show text that still needs
// converting.
bool TsdAnsiStream::ReadsAsIs() const { return !Is16Bit(encoding_); }

void TsdAnsiStream::EncodeChars(const char* text, std::size_t n, std::string& out) {
  if (encoding_ == tcAnsi) {
    out.append(text, n);
  } else if (encoding_ == tcUtf8) {
    for (std::size_t i = 0; i < n; ++i) AppendUtf8(out, CodePageToUnicode(static_cast<std::uint8_t>(text[i])));
  } else {
    for (std::size_t i = 0; i < n; ++i) PutUnit(out, static_cast<std::uint8_t>(text[i]), IsBigEndian(encoding_));
  }
}

std::size_t TsdUtf8Stream::InternalLengthOf(std::uint8_t raw) const {
  // Must match the length AppendUtf8 produces for the same byte, since SwitchToUtf8 counts with
  // it: 0x41 gives 1, 0x83 (U+0192) 2 and 0x80 (U+20AC) 3.
  const char32_t c = CodePageToUnicode(raw);
  return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

void TsdUtf8Stream::DecodeBytes(const std::uint8_t* raw, std::size_t n, std::string& out, std::size_t& used) {
  if (encoding_ == tcUtf8) {
    out.append(reinterpret_cast<const char*>(raw), n);
    used = n;
    return;
  }
  if (encoding_ == tcAnsi) {
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) AppendUtf8(out, CodePageToUnicode(raw[i]));
    used = n;
    return;
  }
  const bool big = IsBigEndian(encoding_);
  const auto unitAt = [&](std::size_t at) {
    return static_cast<char16_t>(big ? (raw[at] << 8 | raw[at + 1]) : (raw[at] | raw[at + 1] << 8));
  };
  std::size_t i = 0;
  while (i + 2 <= n) {
    const char16_t u = unitAt(i);
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 4 > n) break;  // its partner has not arrived yet
      const char16_t lo = unitAt(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
        i += 4;
        continue;
      }
    }
    // A lone surrogate becomes U+FFFD and only its own two bytes are consumed, so the next unit is
    // judged afresh.
    AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    i += 2;
  }
  used = i;
}

void TsdUtf8Stream::EncodeChars(const char* text, std::size_t n, std::string& out) {
  if (encoding_ == tcUtf8) {
    out.append(text, n);
    return;
  }
  const auto* s = reinterpret_cast<const std::uint8_t*>(text);
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = std::min(SequenceLength(s[i]), n - i);
    char32_t c = 0;
    const bool ok = DecodeSequence(s + i, len, c);
    i += len;
    if (encoding_ == tcAnsi) {
      const std::uint8_t b = ok ? UnicodeToCodePage(c) : 0;
      // b is 0 both for a real U+0000, which is kept, and for a character without a place in the
      // code page, which becomes '?' and counts as a loss.
      if (!b && !(ok && c == 0)) FireLoss();
      out += b || (ok && c == 0) ? static_cast<char>(b) : '?';
    } else {
      if (!ok) c = 0xFFFD;
      if (c >= 0x10000) {
        PutUnit(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), IsBigEndian(encoding_));
        PutUnit(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), IsBigEndian(encoding_));
      } else {
        PutUnit(out, static_cast<char16_t>(c), IsBigEndian(encoding_));
      }
    }
  }
}
