#pragma once
// The byte-stream side of the XML model: buffered read and write streams and
// the character codecs that turn an encoded byte stream into the model's
// 8-bit text (code page or UTF-8) and back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dtp/storage/sdStreams64.h"

enum TXmlTextEncoding : std::uint8_t {
  tcAnsi = 0,
  tcUcs4Be = 1,
  tcUcs4Le = 2,
  tcUcs4Odd2143 = 3,
  tcUcs4Odd3412 = 4,
  tcUcs2Be = 5,
  tcUcs2Le = 6,
  tcUtf8 = 7,
  tcUtf16Be = 8,
  tcUtf16Le = 9,
  tcEbcdic = 10,
};

// Reads the underlying stream in 4096-byte pages aligned on multiples of
// 4096; any seek is allowed. Writing raises EStreamError "Cannot write to an
// UTF stream opened for reading". With `owned` the source is freed with this.
class TsdBufferedReadStream : public TStream64 {
 public:
  TsdBufferedReadStream(TStream64* source, bool owned);
  ~TsdBufferedReadStream() override;
  void SetSize(std::int64_t size) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  bool ReadInPlace(const std::uint8_t*& data, std::int64_t& size) override;

  static constexpr std::int64_t kPageSize = 4096;

 private:
  TStream64* source_;
  bool owned_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::int64_t pageStart_ = -1;
  std::int32_t pageLength_ = 0;
  std::uint8_t page_[kPageSize];
};

// Collects writes in a 4096-byte buffer, written out when full, on Flush and
// when destroyed. Only position queries are allowed as seeks (EStreamError
// "Cannot perform seek on codec stream" otherwise); reading raises
// "Cannot read from a conversion stream opened for writing".
class TsdBufferedWriteStream : public TStream64 {
 public:
  TsdBufferedWriteStream(TStream64* dest, bool owned);
  ~TsdBufferedWriteStream() override;
  void Flush();
  void SetSize(std::int64_t size) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;

  static constexpr std::int32_t kBufferSize = 4096;

 private:
  TStream64* dest_;
  bool owned_;
  std::int64_t position_;
  std::int32_t used_ = 0;
  std::uint8_t buffer_[kBufferSize];
};

// Delivers or accepts one 8-bit character at a time over a byte stream (not
// owned). The first read detects the encoding (and skips a byte order mark);
// the first write writes the mark the encoding asks for. Errors are
// EStreamError with the texts of sdStorageErrors.h.
class TsdCodecStream : public TStream64 {
 public:
  explicit TsdCodecStream(TStream64* stream);

  // One character per call ("Cannot read multiple chars from conversion stream at once").
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // Before the first read or write every seek raises; afterwards position and
  // size queries are allowed, and while reading a step back of one or two characters.
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;

  // The next character, 0 at the end of the input.
  virtual std::uint8_t ReadChar();
  // Records the underlying position before each character (for stepping back).
  virtual void MarkPosition();
  virtual void WriteChar(std::uint8_t c);
  virtual void WriteChars(const char* text, std::size_t count);

  // Every remaining character at once; the same text ReadChar would give one by one.
  void ReadAll(std::string& text);
  // What ReadAll would give, in place, when the input passes through
  // unchanged and lies in memory (the stream then stands where ReadAll
  // leaves it); false, with nothing read, otherwise.
  bool ViewAll(std::string_view& text);
  // Whether SwitchToUtf8 would decode anew: 8-bit input without a mark.
  bool SwitchesToUtf8() const { return encoding_ == tcAnsi && !hadMark_; }
  // Switches an 8-bit input that had no byte order mark to UTF-8 after the first
  // `consumed` characters of `text` (as ReadAll gave them) and decodes the rest anew.
  void SwitchToUtf8(std::string& text, std::size_t consumed);

  TXmlTextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TXmlTextEncoding e) { encoding_ = e; }
  bool HadByteOrderMark() const { return hadMark_; }
  // Fires once, the first time a character cannot be kept.
  std::function<void()> OnUnicodeLoss;

 protected:
  enum class Mode { None, Reading, Writing };
  // Converts raw bytes (encoding_) to the internal text; returns false when an
  // incomplete unit or sequence remains at the end (then `used` stops before it).
  virtual void DecodeBytes(const std::uint8_t* raw, std::size_t n, std::string& out, std::size_t& used) = 0;
  // Converts internal text to raw bytes for encoding_.
  virtual void EncodeChars(const char* text, std::size_t n, std::string& out) = 0;
  // How many internal bytes one raw byte of an 8-bit encoding becomes.
  virtual std::size_t InternalLengthOf(std::uint8_t raw) const = 0;
  // Whether raw bytes and characters are the same in the current encoding.
  virtual bool PassesThrough() const = 0;
  // Whether reading gives the raw bytes as they are (writing may still convert).
  virtual bool ReadsAsIs() const { return PassesThrough(); }
  // Whether writes arrive as UTF-8 sequences that must be complete to convert.
  virtual bool CollectsSequences() const = 0;

  void BeginRead();
  void BeginWrite();
  void FireLoss();

  TStream64* stream_;
  TXmlTextEncoding encoding_ = tcAnsi;
  Mode mode_ = Mode::None;
  bool hadMark_ = false;
  bool lossFired_ = false;
  std::int64_t rawStart_ = 0;  // first byte after the mark
  std::int64_t marks_[2] = {-1, -1};
  std::string pending_;        // characters of a decoded unit not yet delivered
  std::string partial_;        // a written UTF-8 sequence not yet complete
};

// Internal text is 8-bit code page text.
class TsdAnsiStream : public TsdCodecStream {
 public:
  using TsdCodecStream::TsdCodecStream;

 protected:
  void DecodeBytes(const std::uint8_t* raw, std::size_t n, std::string& out, std::size_t& used) override;
  void EncodeChars(const char* text, std::size_t n, std::string& out) override;
  std::size_t InternalLengthOf(std::uint8_t) const override { return 1; }
  bool PassesThrough() const override { return encoding_ == tcAnsi; }
  // UTF-8 input keeps its bytes: they are what an 8-bit reader stores.
  bool ReadsAsIs() const override;
  bool CollectsSequences() const override { return false; }
};

// Internal text is UTF-8.
class TsdUtf8Stream : public TsdCodecStream {
 public:
  using TsdCodecStream::TsdCodecStream;

 protected:
  void DecodeBytes(const std::uint8_t* raw, std::size_t n, std::string& out, std::size_t& used) override;
  void EncodeChars(const char* text, std::size_t n, std::string& out) override;
  std::size_t InternalLengthOf(std::uint8_t raw) const override;
  bool PassesThrough() const override { return encoding_ == tcUtf8; }
  bool CollectsSequences() const override { return encoding_ != tcUtf8; }
};

// ---- text conversions shared with the node's wide-text access ------------------

// The 8-bit code page of tcAnsi text: Windows-1252.
char32_t CodePageToUnicode(std::uint8_t c);
// 0 when the character has no code page byte.
std::uint8_t UnicodeToCodePage(char32_t c);
void AppendUtf8(std::string& out, char32_t c);
std::string CodePageToUtf8(const std::string& text);
std::string Utf8ToCodePage(const std::string& text);
// UTF-8 to UTF-16 and back; a malformed sequence gives empty text.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
