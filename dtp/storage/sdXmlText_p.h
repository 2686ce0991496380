#pragma once
// Text helpers of the XML model (internal): whitespace, escaping, entity
// resolution, case-insensitive names and the number and date conversions.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sdxml {

inline bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsQuote(char c) { return c == '"' || c == '\''; }

// Inline: the reader and the lookups call these for every tag and key.
inline std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsWhite(s[b])) ++b;
  while (e > b && IsWhite(s[e - 1])) --e;
  return s.substr(b, e - b);
}
// Equal first and last sizeof(Word) bytes of n >= sizeof(Word): all n
// bytes when n <= 2 sizeof(Word), the two reads overlapping.
template <class Word>
inline bool SameEnds(const char* a, const char* b, std::size_t n) {
  Word a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Equal bytes, without a library call for short names.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8 && n <= 16) return SameEnds<std::uint64_t>(a, b, n);
  if (n >= 4 && n < 8) return SameEnds<std::uint32_t>(a, b, n);
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

// ASCII case-insensitive equality, as names compare.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are nearly always looked up as they were written: equal bytes,
  // compared a word at a time, settle it without the letter-by-letter fold.
  if (SameBytes(a.data(), b.data(), a.size())) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Whether start tags are looked at 64 bytes in one AVX-512 step; true
// when the processor can. Tests turn it off to hold the 16-byte steps to it.
bool& WideTagScan();

// "&" "<" ">" "'" "\"" to their five entities, in that order.
std::string Escape(std::string_view text);
void AppendEscaped(std::string& out, std::string_view text);
// Named entities of the escape table and numeric entities; anything else stays.
std::string ResolveEntities(std::string_view text, bool utf8);

// Decimal, or hexadecimal after "$", "0x" or "x"; false when malformed or out of range.
bool ParseInt(std::string_view text, int& value);
// Either decimal separator; false when malformed.
bool ParseFloat(std::string_view text, double& value);
// General format, at most 15 significant digits, the given separator.
std::string FormatFloat(double value, char separator);

// Days since 30 December 1899.
bool EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms, double& value);
void DecodeDateTime(double value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms);

}  // namespace sdxml
