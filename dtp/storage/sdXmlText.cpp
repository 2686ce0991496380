/*
 * Turns XML text into values and values into text: markup characters and entities, integers,
 * floating-point numbers, and dates as a day count with a fraction. The functions are independent
 * and share no mutable state, so calls need no order. The parsers and EncodeDateTime report bad
 * input by returning false and then leave the caller's output variable untouched. Encoding and
 * decoding of dates meet in DayNumber and kEpoch, so a change to either one must keep both
 * directions in step.
 */
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dtp/storage/sdXmlCodecStreams.h"
#include "dtp/storage/sdXmlText_p.h"

namespace sdxml {

// Ordinary characters are copied in runs, with `from` marking the start of the run not yet copied.
// For "a<b" the appends are "a", "&lt;" and "b". The text must not be a view into `out`, because
// growing `out` could move the bytes being read.
void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\'': entity = "&apos;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    out.append(text.data() + from, i - from);
    out += entity;
    from = i + 1;
  }
  out.append(text.data() + from, text.size() - from);
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

// Works in one pass and never rescans its output, so "&amp;lt;" yields "&lt;" and not "<".
std::string ResolveEntities(std::string_view text, bool utf8) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, amp));
  while (amp != std::string_view::npos) {
    const std::size_t semi = text.find(';', amp + 1);
    if (semi == std::string_view::npos) {
      // Without a closing semicolon nothing further can be an entity, so the rest is copied as it
      // stands.
      out.append(text.substr(amp));
      return out;
    }
    const std::string_view name = text.substr(amp + 1, semi - amp - 1);
    bool done = true;
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "apos") out += '\'';
    else if (name == "quot") out += '"';
    else if (name.size() > 1 && name[0] == '#') {
      std::string_view digits = name.substr(1);
      int base = 10;
      if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
      }
      long code = -1;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
      // from_chars stops quietly at the first foreign character, so the end pointer is checked
      // too: "&#12z;" is refused. A code of -1 fails both range tests below, which leaves the
      // entity in the text.
      if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) code = -1;
      // With utf8 off a code has to fit one char, so "&#65;" becomes "A" in both modes while
      // "&#300;" stays as text when utf8 is off.
      if (utf8 && code >= 0 && code <= 65534) AppendUtf8(out, static_cast<char32_t>(code));
      else if (!utf8 && code >= 0 && code <= 254) out += static_cast<char>(code);
      else done = false;
    } else {
      done = false;
    }
    if (!done) out.append(text.substr(amp, semi - amp + 1));
    const std::size_t next = text.find('&', semi + 1);
    out.append(text.substr(semi + 1, (next == std::string_view::npos ? text.size() : next) - semi - 1));
    amp = next;
  }
  return out;
}

// The sign comes before the base prefix: "-$10" gives -16.
bool ParseInt(std::string_view text, int& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && (text[0] == 'x' || text[0] == 'X')) {
    base = 16;
    text.remove_prefix(1);
  }
  // Catches blank input as well as a lone sign or prefix such as "-" or "$".
  if (text.empty()) return false;
  // Parsing into an unsigned type makes from_chars refuse a second minus sign, and 64 bits leave
  // room to test the range afterwards.
  std::uint64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  if (base == 16) {
    if (v > 0xFFFFFFFFull) return false;  // eight digits wrap into the sign, as colours need
    // Negating as unsigned wraps instead of overflowing. "$FFFFFFFF" gives -1.
    const auto u = static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v));
    value = static_cast<int>(u);
    return true;
  }
  // The negative side reaches one further than the positive. Its limit, 2147483648, does not fit
  // an int, so the negation below is done in 64 bits.
  if (v > (negative ? 2147483648ull : 2147483647ull)) return false;
  value = negative ? static_cast<int>(-static_cast<std::int64_t>(v)) : static_cast<int>(v);
  return true;
}

// from_chars ignores the locale and knows only '.', hence the copy. "1,5" gives 1.5, while
// "1,234.5" becomes "1.234.5" and fails at the second point.
bool ParseFloat(std::string_view text, double& value) {
  text = Trim(text);
  // Numbers are short: copied to the stack, with ',' made '.'.
  char small[64];
  std::string large;
  char* buffer = small;
  if (text.size() > sizeof small) {
    large.resize(text.size());
    buffer = large.data();
  }
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i] == ',' ? '.' : text[i];
  const char* b = buffer;
  const char* e = b + text.size();
  // from_chars accepts a leading minus but no plus.
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  double v = 0;
  const auto r = std::from_chars(b, e, v);
  // from_chars also reads "inf" and "nan"; isfinite turns them away.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// With '.' as separator, 1e20 prints as "1e+20" and leaves as "1E20"; 0.00001 leaves as "1E-5".
// Fifteen digits do not restore every double bit for bit.
std::string FormatFloat(double value, char separator) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  // The C library may use the locale's separator; normalise, then apply ours.
  std::string s(buf);
  for (char& c : s)
    if (c == ',' || c == '.') c = separator;
  // Exponent as "E-5" / "E15" rather than "e-05" / "e+15".
  const std::size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string ex = s.substr(e + 1);
    std::string sign;
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
      if (ex[0] == '-') sign = "-";
      ex.erase(0, 1);
    }
    while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
    s = mant + "E" + sign + ex;
  }
  return s;
}

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
// Days from 0001-01-01 to the date (proleptic Gregorian).
std::int64_t DayNumber(int y, int m, int d) {
  std::int64_t days = 0;
  const int py = y - 1;
  // Whole years before y, plus their leap days. For 1 January 1900, py is 1899: 693135 + 474 - 18
  // + 4 = 693595, two days after kEpoch.
  days = static_cast<std::int64_t>(py) * 365 + py / 4 - py / 100 + py / 400;
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  return days + d - 1;
}
constexpr std::int64_t kEpoch = 693593;  // DayNumber(1899, 12, 30)

}  // namespace

bool EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms, double& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
    return false;
  const double date = static_cast<double>(DayNumber(year, month, day) - kEpoch);
  // The time is added forward even before the epoch: 29 December 1899, 06:00 is -1 + 0.25 = -0.75.
  // DecodeDateTime matches this by using floor, which takes -0.75 back to day -1 and 0.25.
  const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / 86400000.0;
  value = date + time;
  return true;
}

// Expects a finite value no earlier than -693593, 1 January of year 1, because the divisions below
// rely on n not being negative.
void DecodeDateTime(double value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms) {
  auto days = static_cast<std::int64_t>(std::floor(value));
  auto msOfDay = static_cast<std::int64_t>(std::llround((value - static_cast<double>(days)) * 86400000.0));
  // Rounding to milliseconds can fill up the day: 0.999999999999 rounds to 86400000 and becomes
  // midnight of the next day.
  if (msOfDay >= 86400000) {
    msOfDay -= 86400000;
    ++days;
  }
  std::int64_t n = days + kEpoch;  // days since 0001-01-01
  // Peels off cycles of 400 years (146097 days), 100 years (36524), 4 years (1461) and single
  // years (365).
  int y = static_cast<int>(n / 146097) * 400 + 1;
  n %= 146097;
  int c = static_cast<int>(n / 36524);
  // The last day of a 400-year cycle, such as 31 December 2000, divides to 4 because the final
  // century is one day longer. It still belongs to the fourth century, index 3.
  if (c == 4) c = 3;
  y += c * 100;
  n -= static_cast<std::int64_t>(c) * 36524;
  y += static_cast<int>(n / 1461) * 4;
  n %= 1461;
  int k = static_cast<int>(n / 365);
  // The same correction for 31 December of a leap year, where 1460 / 365 is 4.
  if (k == 4) k = 3;
  y += k;
  n -= static_cast<std::int64_t>(k) * 365;
  int m = 1;
  // Here n is the zero-based day within the year; what remains after the loop is the zero-based
  // day of the month.
  while (n >= DaysInMonth(y, m)) {
    n -= DaysInMonth(y, m);
    ++m;
  }
  year = y;
  month = m;
  day = static_cast<int>(n) + 1;
  hour = static_cast<int>(msOfDay / 3600000);
  minute = static_cast<int>(msOfDay / 60000 % 60);
  second = static_cast<int>(msOfDay / 1000 % 60);
  ms = static_cast<int>(msOfDay % 1000);
}

}  // namespace sdxml
