// Binary data inside a node's value: hexadecimal, Base64 and the read-only
// alternative alphabet.
#include <cstring>

#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kAlt64[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ*-";
constexpr char kHex[] = "0123456789ABCDEF";

struct DecodeTable {
  std::uint8_t v[256];
  // v() clears the table first, so a character outside the alphabet, the padding '=' among them,
  // decodes to 0.
  explicit constexpr DecodeTable(const char* alphabet) : v() {
    for (int i = 0; i < 64; ++i) v[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
};
constexpr DecodeTable kBase64Decode(kBase64);
constexpr DecodeTable kAlt64Decode(kAlt64);

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

std::string WithoutWhitespace(const std::string& s) {
  // The readers' size checks and group offsets count only the characters left here.
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!sdxml::IsWhite(c)) out += c;
  return out;
}

TXmlBinaryEncoding EncodingOf(const TsdXmlDocument* doc) {
  // value_ does not record its encoding, so reading must find the same setting that writing used.
  // A node without a document goes by XmlDefaults().
  return doc ? doc->BinaryEncoding : XmlDefaults().BinaryEncoding;
}

TXmlOutputStyle StyleOf(const TsdXmlDocument* doc) { return doc ? doc->OutputStyle : XmlDefaults().OutputStyle; }

}  // namespace

void TXmlNode::WriteBinary(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::string enc;
  switch (EncodingOf(document_)) {
    case beHex:
      enc.resize(count * 2);
      for (std::size_t i = 0; i < count; ++i) {
        enc[2 * i] = kHex[p[i] >> 4];
        enc[2 * i + 1] = kHex[p[i] & 15];
      }
      break;
    case beBase64: {
      // Four characters for each group of three bytes begun: 4 bytes reserve 6 / 3 * 4 = 8.
      enc.reserve((count + 2) / 3 * 4);
      std::size_t i = 0;
      for (; i + 3 <= count; i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 | p[i + 1] << 8 | p[i + 2];
        enc += kBase64[v >> 18];
        enc += kBase64[(v >> 12) & 63];
        enc += kBase64[(v >> 6) & 63];
        enc += kBase64[v & 63];
      }
      if (count - i == 1) {
        // One byte left over: 0x4D gives v = 0x4D0000, the indexes 19 and 16, and so "TQ==".
        const std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16;
        enc += kBase64[v >> 18];
        enc += kBase64[(v >> 12) & 63];
        enc += "==";
      } else if (count - i == 2) {
        const std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 | p[i + 1] << 8;
        enc += kBase64[v >> 18];
        enc += kBase64[(v >> 12) & 63];
        enc += kBase64[(v >> 6) & 63];
        enc += '=';
      }
      break;
    }
    case beAlt64:
      // The inverse of the reader: groups of three bytes, the last one padded with zeros.
      for (std::size_t i = 0; i < count; i += 3) {
        // The lowest six bits go out first, the reverse of Base64: the single byte 0x01 gives v =
        // 0x010000 and the indexes 0, 0, 16, 0.
        std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16;
        if (i + 1 < count) v |= static_cast<std::uint32_t>(p[i + 1]) << 8;
        if (i + 2 < count) v |= p[i + 2];
        enc += kAlt64[v & 63];
        enc += kAlt64[(v >> 6) & 63];
        enc += kAlt64[(v >> 12) & 63];
        enc += kAlt64[v >> 18];
      }
      break;
  }
  const TXmlOutputStyle style = StyleOf(document_);
  std::string prefix = style == osIndented ? "\r\n" : style == osLineFeeds ? "\n" : "";
  if (style == osIndented) prefix.append(static_cast<std::size_t>(Indent()) * 2, ' ');
  if (prefix.empty()) {
    value_ = std::move(enc);
    return;
  }
  std::string v;
  v.reserve(enc.size() + (enc.size() / 76 + 2) * prefix.size());
  // 76 is a multiple of 4, so a Base64 group is never split. 100 characters give lines of 76 and
  // 24 with three prefixes in all, the last one after the data.
  for (std::size_t i = 0; i < enc.size(); i += 76) {
    v += prefix;
    v.append(enc, i, 76);
  }
  v += prefix;
  value_ = std::move(v);
}

void TXmlNode::ReadBinary(void* buffer, std::size_t count) const {
  const std::string s = WithoutWhitespace(value_);
  auto* out = static_cast<std::uint8_t*>(buffer);
  switch (EncodingOf(document_)) {
    case beHex:
      // count may be smaller than the data, and then only its beginning is decoded; too little
      // data throws before anything is written to buffer.
      if (s.size() / 2 < count) throw EXmlError(sdmsg::kMissingBinaryData);
      for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(HexDigit(s[2 * i]) << 4 | HexDigit(s[2 * i + 1]));
      break;
    case beBase64:
    case beAlt64: {
      const bool alt = EncodingOf(document_) == beAlt64;
      // Padding counts as data here, so a count that takes in the padded bytes gets zeros for
      // them.
      if (s.size() / 4 * 3 < count) throw EXmlError(sdmsg::kMissingBinaryData);
      const DecodeTable& t = alt ? kAlt64Decode : kBase64Decode;
      std::size_t done = 0;
      for (std::size_t g = 0; done < count; g += 4) {
        const auto c = [&](std::size_t k) -> std::uint32_t { return t.v[static_cast<std::uint8_t>(s[g + k])]; };
        // Both branches rebuild the 24-bit v that WriteBinary split: Alt64 has the lowest six bits
        // in front, Base64 the highest.
        const std::uint32_t v =
            alt ? (c(3) << 18 | c(2) << 12 | c(1) << 6 | c(0)) : (c(0) << 18 | c(1) << 12 | c(2) << 6 | c(3));
        const std::uint8_t b[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v)};
        // The last group may be needed only in part; done stops it exactly at count.
        for (int k = 0; k < 3 && done < count; ++k) out[done++] = b[k];
      }
      break;
    }
  }
}

std::int64_t TXmlNode::BinaryLength() const {
  const std::string s = WithoutWhitespace(value_);
  switch (EncodingOf(document_)) {
    case beHex:
      if (s.size() % 2) throw EXmlError(sdmsg::kStreamLengthError);
      return static_cast<std::int64_t>(s.size() / 2);
    case beBase64: {
      if (s.size() % 4) throw EXmlError(sdmsg::kStreamLengthError);
      std::int64_t n = static_cast<std::int64_t>(s.size() / 4 * 3);
      // Each of at most two trailing '=' stands for a byte that is not there: "TQ==" gives 3 - 2 =
      // 1.
      for (std::size_t k = 1; k <= 2 && k <= s.size() && s[s.size() - k] == '='; ++k) --n;
      return n;
    }
    case beAlt64:
      // Alt64 pads with zero bits and no mark, so the true length is lost and the caller has to
      // know it.
      break;
  }
  throw EXmlError(sdmsg::kCannotDetermineLength);
}
