// Parsing: one node at a time from the model's 8-bit text, and whole
// documents from a byte stream through a codec.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"

using sdxml::IsQuote;
using sdxml::IsWhite;
using sdxml::SameBytes;

namespace {

// Deep enough for any document of ours, shallow enough that hostile nesting
// cannot exhaust the stack of the recursive reader, writer and destructor.
constexpr int kMaxDepth = 1000;

struct TagType {
  std::string_view start, close;
  TXmlElementType type;
};
constexpr TagType kTags[] = {
    {"<![CDATA[", "]]>", etCData}, {"<!DOCTYPE", ">", etDoctype}, {"<?xml-stylesheet", "?>", etStylesheet},
    {"<?xml", "?>", etDeclaration}, {"<!--", "-->", etComment},   {"<!", ">", etBangTag},
    {"<?", "?>", etInstruction},    {"</", ">", etCloseTag},       {"<", ">", etElement},
};

// Character classes inside a start tag: 1 tab or space, 2 CR or LF, 3 quote.
constexpr std::array<std::uint8_t, 256> kTagClass = [] {
  std::array<std::uint8_t, 256> t{};
  t[' '] = t['\t'] = 1;
  t['\r'] = t['\n'] = 2;
  t['"'] = t['\''] = 3;
  return t;
}();

// The first position from `from` on holding `stop` or a NUL byte; `n` when
// there is none. Tags and text runs are short, so this beats two library
// scans (one for the character, one for NUL) on every tag.
std::size_t FindStopOrNul(const char* d, std::size_t from, std::size_t n, char stop) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(stop);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, want), _mm_cmpeq_epi8(v, zero)));
    if (hits) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < n; ++i)
    if (d[i] == stop || d[i] == '\0') return i;
  return n;
}

#if defined(__SSE2__)
// Bits 0..15 of the bytes of the 16 at `p` equal to `c`.
inline std::uint64_t ByteMask(__m128i v, char c) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
#endif

// The first position from `from` on holding '<' or a NUL byte (`n` when
// there is none), noting whether a CR or LF comes before it: the text of an
// element is scanned once for both.
std::size_t FindTextEnd(const char* d, std::size_t from, std::size_t n, bool& lineBreak) {
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const std::uint64_t stop = ByteMask(v, '<') | ByteMask(v, '\0');
    const std::uint64_t breaks = ByteMask(v, '\r') | ByteMask(v, '\n');
    if (stop) {
      const std::uint64_t before = (stop & (0 - stop)) - 1;
      lineBreak |= (breaks & before) != 0;
      return i + static_cast<std::size_t>(__builtin_ctzll(stop));
    }
    lineBreak |= breaks != 0;
  }
#endif
  for (; i < n; ++i) {
    if (d[i] == '<' || d[i] == '\0') return i;
    lineBreak |= d[i] == '\r' || d[i] == '\n';
  }
  return n;
}

#if defined(__SSE2__)
// Bit i of each mask describes byte i of a 64-byte window.
struct TagMasks {
  std::uint64_t stop;    // '>' or NUL
  std::uint64_t white;   // blank, tab, CR, LF
  std::uint64_t breaks;  // CR, LF
  std::uint64_t dq, sq, eq;
  std::uint64_t quoteParity;  // odd count of quotes of either kind up to and including the byte
};

inline std::uint64_t PrefixXor(std::uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

void Classify(const char* d, TagMasks& m) {
  m = {};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * k));
    const int s = 16 * k;
    m.stop |= (ByteMask(v, '>') | ByteMask(v, '\0')) << s;
    const std::uint64_t br = ByteMask(v, '\r') | ByteMask(v, '\n');
    m.breaks |= br << s;
    m.white |= (br | ByteMask(v, ' ') | ByteMask(v, '\t')) << s;
    m.dq |= ByteMask(v, '"') << s;
    m.sq |= ByteMask(v, '\'') << s;
    m.eq |= ByteMask(v, '=') << s;
  }
  m.quoteParity = PrefixXor(m.dq | m.sq);
}

// The same masks from one 64-byte load, and the parity as one carry-less
// product with all ones.
__attribute__((target("avx512f,avx512bw,pclmul"))) void ClassifyAvx512(const char* d, TagMasks& m) {
  const __m512i v = _mm512_loadu_si512(d);
#define KX_EQ(c) static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)))
  m.stop = KX_EQ('>') | KX_EQ('\0');
  m.breaks = KX_EQ('\r') | KX_EQ('\n');
  m.white = m.breaks | KX_EQ(' ') | KX_EQ('\t');
  m.dq = KX_EQ('"');
  m.sq = KX_EQ('\'');
  m.eq = KX_EQ('=');
#undef KX_EQ
  const __m128i q = _mm_set_epi64x(0, static_cast<long long>(m.dq | m.sq));
  m.quoteParity = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(q, _mm_set1_epi8(-1), 0)));
}

#endif

}  // namespace

bool& sdxml::WideTagScan() {
#if defined(__SSE2__)
  static bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                                __builtin_cpu_supports("pclmul"));
#else
  static bool wide = false;
#endif
  return wide;
}

class TXmlParser {
 public:
  TXmlParser(TsdXmlDocument* doc, std::string_view text, std::size_t pos) : doc_(doc), text_(text), pos_(pos) {}

  std::size_t Position() const { return pos_; }
  void Rebind(std::string_view text) { text_ = text; }

  void LoadNode(TXmlNode& node, int depth);

 private:
  std::size_t Size() const { return text_.size(); }
  const char* Data() const { return text_.data(); }
  // The next character; 0 at the end (where the position stays) and for a NUL byte.
  char Get() { return pos_ < Size() ? Data()[pos_++] : '\0'; }
  void SkipWhite() {
    while (pos_ < Size() && IsWhite(Data()[pos_])) ++pos_;
  }
  // Position of `what` from pos_, stopping at a NUL byte; npos when absent.
  // Only the bytes before the match are searched for a NUL, so scanning
  // stays linear in the input.
  std::size_t Find(std::string_view what) const {
    if (what.size() == 1) {
      const std::size_t at = FindStopOrNul(Data(), pos_, Size(), what[0]);
      return at < Size() && Data()[at] == what[0] ? at : std::string_view::npos;
    }
    const std::string_view rest(Data() + pos_, Size() - pos_);
    const std::size_t at = rest.find(what);
    const std::size_t limit = at == std::string_view::npos ? rest.size() : at;
    if (std::memchr(rest.data(), '\0', limit) != nullptr || at == std::string_view::npos) return std::string_view::npos;
    return pos_ + at;
  }
  // The text up to `close` (to a NUL byte or the end of the input when it is
  // missing), stepping past it.
  std::string_view ReadUntil(std::string_view close) {
    if (close.size() == 1) {
      // Whether the close character or a NUL byte comes first, the text ends
      // there and reading goes on after it.
      const std::size_t at = FindStopOrNul(Data(), pos_, Size(), close[0]);
      const std::string_view s(Data() + pos_, at - pos_);
      pos_ = at < Size() ? at + 1 : at;
      return s;
    }
    const std::string_view rest(Data() + pos_, Size() - pos_);
    const std::size_t at = rest.find(close);
    const std::size_t limit = at == std::string_view::npos ? rest.size() : at;
    const void* nul = std::memchr(rest.data(), '\0', limit);
    std::size_t end, next;
    if (nul) {
      end = static_cast<std::size_t>(static_cast<const char*>(nul) - rest.data());
      next = end + 1;
    } else if (at != std::string_view::npos) {
      end = at;
      next = at + close.size();
    } else {
      end = next = rest.size();
    }
    const std::string_view s = rest.substr(0, end);
    pos_ += next;
    return s;
  }
  TXmlElementType TagKind(std::size_t& tagIndex);
  void SplitTag(TXmlNode& node, std::string_view tag, bool isElement);
  bool SplitShortTag(TXmlNode& node);
  void ReadElement(TXmlNode& node, int depth);
  void Finish(TXmlNode& node);
  void LoadContent(TXmlNode& node, int depth);

  TsdXmlDocument* doc_;
  std::string_view text_;
  std::size_t pos_;
  std::vector<std::string_view> lines_;
  // Children of the elements being read, innermost last: each element gets
  // its list in one allocation when its close tag is read.
  std::vector<TXmlNode*> pending_;
  const bool wide_ = sdxml::WideTagScan();
};

TXmlElementType TXmlParser::TagKind(std::size_t& tagIndex) {
  // '<' has been read. Read on while some start text still matches; the
  // longest start text matched in full decides.
  constexpr std::size_t kCount = sizeof kTags / sizeof kTags[0];
  // Every start text but the element's continues with '!', '?' or '/'.
  if (pos_ < Size() && Data()[pos_] != '!' && Data()[pos_] != '?' && Data()[pos_] != '/') {
    tagIndex = kCount - 1;
    return etElement;
  }
  bool alive[kCount];
  for (std::size_t i = 0; i < kCount; ++i) alive[i] = true;
  std::size_t matched = 1;
  tagIndex = kCount - 1;
  for (;;) {
    bool longer = false;
    for (std::size_t i = 0; i < kCount; ++i) longer |= alive[i] && kTags[i].start.size() > matched;
    if (!longer || pos_ >= Size()) break;
    const char c = Data()[pos_];
    bool any = false;
    for (std::size_t i = 0; i < kCount; ++i) {
      alive[i] = alive[i] && kTags[i].start.size() > matched && kTags[i].start[matched] == c;
      any |= alive[i];
    }
    if (!any) break;  // that character belongs to the tag text
    ++pos_;
    ++matched;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (alive[i] && kTags[i].start.size() == matched) {
        tagIndex = i;
        break;
      }
    }
  }
  return kTags[tagIndex].type;
}

void TXmlParser::SplitTag(TXmlNode& node, std::string_view tag, bool isElement) {
  tag = sdxml::Trim(tag);
  // Tabs and spaces outside quotes, and every CR and LF, end a line.
  lines_.clear();
  const char* t = tag.data();
  const std::size_t n = tag.size();
  std::size_t start = 0;
  const auto cut = [&](std::size_t end) {
    const std::string_view line = sdxml::Trim(std::string_view(t + start, end - start));
    if (!line.empty()) lines_.push_back(line);
    start = end + 1;
  };
  std::size_t at = 0;
  for (;;) {
    while (at < n && !kTagClass[static_cast<unsigned char>(t[at])]) ++at;
    if (at >= n) break;
    const char c = t[at];
    if (kTagClass[static_cast<unsigned char>(c)] != 3) {
      cut(at++);
      continue;
    }
    // Inside quotes only CR and LF cut, until the same quote closes.
    for (++at; at < n && t[at] != c; ++at)
      if (t[at] == '\r' || t[at] == '\n') cut(at);
    if (at < n) ++at;
  }
  cut(n);
  // A bare name (most tags) is the whole tag.
  if (isElement && lines_.size() == 1 && lines_[0].size() == n) {
    node.name_.assign(tag);
    return;
  }
  bool joins = false;
  for (std::size_t i = 1; i < lines_.size(); ++i) joins |= lines_[i][0] == '=' || IsQuote(lines_[i][0]);
  std::vector<std::string> joined;
  if (joins) {
    // Lines that begin with "=", then lines that begin with a quote, join the line before.
    joined.assign(lines_.begin(), lines_.end());
    for (std::size_t i = joined.size(); i-- > 1;) {
      if (joined[i][0] == '=') {
        joined[i - 1] += joined[i];
        joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    for (std::size_t i = joined.size(); i-- > 1;) {
      if (IsQuote(joined[i][0])) {
        joined[i - 1] += joined[i];
        joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  const std::size_t count = joins ? joined.size() : lines_.size();
  const auto line = [&](std::size_t i) { return joins ? std::string_view(joined[i]) : lines_[i]; };
  std::size_t first = 0;
  if (isElement) {
    if (count == 0) throw EFilerError(sdmsg::kMissingElementName);
    node.name_.assign(line(0));
    first = 1;
  }
  std::vector<std::string_view> pairs;
  pairs.reserve(count - first);
  for (std::size_t i = first; i < count; ++i) pairs.push_back(line(i));
  node.attributes_.Assign(pairs.data(), pairs.size());
}

bool TXmlParser::SplitShortTag(TXmlNode& node) {
#if defined(__SSE2__)
  // A start tag within the next 64 bytes whose lines need no joining and
  // hold no line break inside quotes (nearly all): split from bit masks of
  // the bytes, in the lines SplitTag would make. Anything else goes the
  // general way, which is the definition; this only takes its shortcuts.
  const std::size_t at = pos_;
  if (at + 64 > Size()) return false;
  const char* d = Data() + at;
  {
    // A bare name ending within 16 bytes (most tags of a file's properties)
    // is the whole tag, and its name: looked at before the other 48 bytes,
    // which cost more than this even in one step.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const std::uint64_t ends = ByteMask(v, '>') | ByteMask(v, '\0');
    const std::uint64_t others = ByteMask(v, ' ') | ByteMask(v, '\t') | ByteMask(v, '\r') | ByteMask(v, '\n') |
                                 ByteMask(v, '"') | ByteMask(v, '\'') | ByteMask(v, '/');
    if (ends && !(ends & 1) && ((((ends & (0 - ends)) - 1) & others) == 0)) {
      const std::size_t close = static_cast<std::size_t>(__builtin_ctzll(ends));
      node.name_.assign(d, close);
      pos_ = at + close + 1;
      return true;
    }
  }
  TagMasks m;
  if (wide_)
    ClassifyAvx512(d, m);
  else
    Classify(d, m);
  std::uint64_t dq = m.dq, sq = m.sq;
  const std::uint64_t stop = m.stop, white = m.white, eq = m.eq, breaks = m.breaks;
  if (!stop) return false;
  const std::size_t close = static_cast<std::size_t>(__builtin_ctzll(stop));  // '>' or NUL
  std::size_t end = close;
  const bool empty = end > 0 && d[end - 1] == '/';
  if (empty) --end;
  // The tag trimmed: bits [first, last).
  const std::uint64_t inTag = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
  const std::uint64_t solid = ~white & inTag;
  if (!solid) return false;  // no name: the general way raises the error
  const std::size_t first = static_cast<std::size_t>(__builtin_ctzll(solid));
  const std::size_t last = 64 - static_cast<std::size_t>(__builtin_clzll(solid));
  const std::uint64_t range =
      (last == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << last) - 1) & (~std::uint64_t{0} << first);
  dq &= range;
  sq &= range;
  // Bytes inside quotes: a quote runs to the next of its kind, or to the
  // end of the tag. With one kind of quote that is a running parity.
  std::uint64_t quoted = 0;
  if (!dq || !sq) {
    // No quote lies before the range (blanks only), and those after it do
    // not reach into it: the parity over all 64 bytes, cut to the range.
    quoted = m.quoteParity & ~(dq | sq) & range;
  } else {
    for (std::uint64_t quotes = dq | sq; quotes;) {
      const std::size_t open = static_cast<std::size_t>(__builtin_ctzll(quotes));
      const std::uint64_t after = open == 63 ? 0 : ~std::uint64_t{0} << (open + 1);
      const std::uint64_t mates = (d[open] == '"' ? dq : sq) & after;
      if (!mates) {
        quoted |= range & after;
        break;
      }
      const std::size_t shut = static_cast<std::size_t>(__builtin_ctzll(mates));
      quoted |= after & ((std::uint64_t{1} << shut) - 1);
      quotes &= shut == 63 ? 0 : ~std::uint64_t{0} << (shut + 1);
    }
  }
  if (breaks & quoted) return false;  // a line break inside quotes cuts the line there
  // Lines: the runs between blanks outside quotes. The first is the name;
  // a later one that begins with "=" or a quote would join the one before.
  const std::uint64_t solidRuns = range & ~(white & ~quoted);
  std::uint64_t begins = solidRuns & ~(solidRuns << 1);
  std::uint64_t ends = solidRuns & ~(solidRuns >> 1);  // the last byte of each
  if ((dq | sq | eq) & begins & (begins - 1)) return false;
  std::size_t b = static_cast<std::size_t>(__builtin_ctzll(begins));
  std::size_t e = static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
  node.name_.assign(d + b, e - b);
  begins &= begins - 1;
  ends &= ends - 1;
  if (begins) {
    // At most 32 pairs fit in 64 bytes (each and its blank take two).
    sdxml_detail::TXmlAttributeList::Span spans[32];
    const std::size_t base = static_cast<std::size_t>(__builtin_ctzll(begins));
    std::size_t count = 0;
    do {
      spans[count++] = {static_cast<std::size_t>(__builtin_ctzll(begins)) - base,
                        static_cast<std::size_t>(__builtin_ctzll(ends)) + 1 - base};
      begins &= begins - 1;
      ends &= ends - 1;
    } while (begins);
    node.attributes_.AssignShortRun(d + base, spans[count - 1].end, spans, count);
  }
  if (empty) node.elementType_ = etEmptyElement;
  pos_ = at + close + 1;
  return true;
#else
  (void)node;
  return false;
#endif
}

void TXmlParser::ReadElement(TXmlNode& node, int depth) {
  // The "<" has been read, and the element type set.
  if (!SplitShortTag(node)) {
    std::string_view text = ReadUntil(">");
    if (!text.empty() && text.back() == '/') {
      node.elementType_ = etEmptyElement;
      text.remove_suffix(1);
    }
    SplitTag(node, text, true);
  }
  if (doc_ && doc_->OnNodeNamed) doc_->OnNodeNamed(*doc_, node);
  if (node.elementType_ == etElement) {
    if (depth >= kMaxDepth) throw EXmlError(sdmsg::Fmt(sdmsg::kNestingTooDeep, kMaxDepth, node.name_));
    LoadContent(node, depth);
  }
}

void TXmlParser::Finish(TXmlNode& node) {
  if (doc_ && doc_->OnNodeParsed) doc_->OnNodeParsed(*doc_, node);
  // The node was attached before it had its name (and Assign parses into a
  // node that may be a child): its parent learns the name now.
  if (node.parent_) node.parent_->NoteChildName(node.name_);
}

void TXmlParser::LoadNode(TXmlNode& node, int depth) {
  SkipWhite();
  if (Get() != '<') {
    // Nothing read: a child stays as it is, unnamed, and is found as such.
    if (node.parent_) node.parent_->NoteChildName(node.name_);
    return;
  }
  std::size_t tag = 0;
  TXmlElementType type = TagKind(tag);
  node.elementType_ = type;
  if (type == etElement) {
    ReadElement(node, depth);
  } else if (type == etDeclaration || type == etStylesheet) {
    std::string_view text = ReadUntil(kTags[tag].close);
    node.name_ = type == etDeclaration ? "xml" : "xml-stylesheet";
    SplitTag(node, text, false);
    if (type == etStylesheet) node.value_.assign(sdxml::Trim(text));
    if (doc_ && doc_->OnNodeNamed) doc_->OnNodeNamed(*doc_, node);
  } else {
    switch (type) {
      case etComment: node.name_ = "Comment"; break;
      case etCData: node.name_ = "CData"; break;
      case etDoctype: node.name_ = "DTD"; break;
      case etBangTag:
      case etInstruction: node.name_ = "Special"; break;
      default: node.name_ = "Unknown"; break;
    }
    if (doc_ && doc_->OnNodeNamed) doc_->OnNodeNamed(*doc_, node);
    node.value_.assign(ReadUntil(kTags[tag].close));
  }
  Finish(node);
}

void TXmlParser::LoadContent(TXmlNode& node, int depth) {
  // Without handlers nobody can look at the tree while it is read, so the
  // children wait on the parser's list and join their parent at once.
  const bool batch = !(doc_ && (doc_->OnNodeNamed || doc_->OnNodeParsed));
  const std::size_t mark = pending_.size();
  const auto adopt = [&] {
    if (pending_.size() == mark) return;
    node.children_.insert(node.children_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(mark), pending_.end());
    pending_.resize(mark);
  };
  bool hasChildren = false;
  bool breakMark = false;  // a line break was read after the last child
  std::string& value = node.value_;
  try {
    for (;;) {
      // Plain text up to the next "<" (a NUL byte ends the input).
      const char* d = Data();
      const std::size_t n = Size();
      // In compact files a tag mostly follows a tag: nothing to scan.
      const std::size_t stop = pos_ < n && d[pos_] == '<' ? pos_ : FindTextEnd(d, pos_, n, breakMark);
      if (!hasChildren && stop != pos_) value.append(d + pos_, stop - pos_);
      pos_ = stop;
      if (pos_ >= n || d[pos_] == '\0') throw EXmlError(sdmsg::Fmt(sdmsg::kMissingCloseTag, node.name_));
      const std::size_t lt = pos_++;
      SkipWhite();
      const char c = Get();
      if (c == '\0') throw EXmlError(sdmsg::Fmt(sdmsg::kMissingDataAfterLt, node.name_));
      if (c == '/') {
        // The close tag as written: the name, then ">" (a name holds no ">",
        // NUL or blank, so this is what the general path would accept).
        const std::string& name = node.name_;
        if (pos_ + name.size() < n && d[pos_ + name.size()] == '>' && SameBytes(d + pos_, name.data(), name.size())) {
          pos_ += name.size() + 1;
          break;
        }
        const std::size_t gt = Find(">");
        if (gt == std::string_view::npos) throw EXmlError(sdmsg::Fmt(sdmsg::kMissingGtInCloseTag, node.name_));
        const std::string_view closing = sdxml::Trim(std::string_view(Data() + pos_, gt - pos_));
        pos_ = gt + 1;
        if (!sdxml::SameText(closing, node.name_))
          throw EXmlError(sdmsg::Fmt(sdmsg::kIncorrectCloseTag, node.name_));
        break;
      }
      auto child = std::make_unique<TXmlNode>(node.document_);
      TXmlNode* raw = child.get();
      if (batch) {
        // Its name class is noted once it has its name.
        raw->parent_ = &node;
        pending_.push_back(child.release());
      } else {
        node.AddChildNode(child.release());
      }
      if (pos_ == lt + 2 && c != '!' && c != '?') {
        // "<" and a name right after it: an element, as LoadNode would find.
        pos_ = lt + 1;
        ReadElement(*raw, depth + 1);
        Finish(*raw);
      } else {
        pos_ -= 2;
        LoadNode(*raw, depth + 1);
      }
      if (doc_ && doc_->SkipComments && raw->elementType_ == etComment) {
        if (batch) {
          delete pending_.back();
          pending_.pop_back();
        } else {
          node.DeleteChild(node.ChildCount() - 1);
        }
      }
      hasChildren = true;
      breakMark = false;
    }
  } catch (...) {
    // What was read stays in the node, as it would have without the list,
    // and is found by name.
    for (std::size_t i = mark; i < pending_.size(); ++i) node.NoteChildName(pending_[i]->name_);
    adopt();
    throw;
  }
  adopt();
  if (hasChildren && breakMark) {
    // Cut the line break and indentation the indented and line-feed layouts
    // put after the value of an element with children.
    const std::size_t last = value.find_last_of("\r\n");
    if (last == std::string::npos) value.clear();
    else value.resize(last > 0 && value[last] == '\n' && value[last - 1] == '\r' ? last - 1 : last);
  }
}

// ---- entry points ------------------------------------------------------------------------

namespace {

// The characters of a stream from its position on: through the codec when
// it is one, else its bytes as they are.
void ReadCharacters(TStream64& stream, std::string& text) {
  if (auto* codec = dynamic_cast<TsdCodecStream*>(&stream)) {
    codec->ReadAll(text);
    return;
  }
  const std::int64_t left = stream.Size() - stream.Position();
  if (left <= 0) return;
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(left));
  stream.ReadBuffer(text.data() + at, left);
}

}  // namespace

void TXmlNode::LoadNode(TStream64& stream) {
  const bool raw = dynamic_cast<TsdCodecStream*>(&stream) == nullptr;
  const std::int64_t start = raw ? stream.Position() : 0;
  std::string text;
  ReadCharacters(stream, text);
  TXmlParser parser(document_, text, 0);
  parser.LoadNode(*this, 0);
  if (raw) stream.SetPosition(start + static_cast<std::int64_t>(parser.Position()));
}

void TXmlNode::LoadNodeFromText(const std::string& text) {
  if (text.empty()) return;
  TXmlParser parser(document_, text, 0);
  parser.LoadNode(*this, 0);
}

void TsdXmlDocument::ParseStream(TStream64& stream) {
  Clear();
  std::vector<std::unique_ptr<TXmlNode>> top;
  try {
    if (OnProgress) OnProgress(*this, 0);
    // Input held in memory that passes through unchanged is read in place.
    auto* codec = dynamic_cast<TsdCodecStream*>(&stream);
    std::string owned;
    std::string_view text;
    if (!codec || !codec->ViewAll(text)) {
      ReadCharacters(stream, owned);
      text = owned;
    }
    TXmlParser parser(this, text, 0);
    while (parser.Position() < text.size()) {
      top.push_back(std::make_unique<TXmlNode>(this));
      TXmlNode& node = *top.back();
      parser.LoadNode(node, 0);
      if (node.ElementType() == etDeclaration) {
        Version = node.AttributeText("version");
        Encoding = node.AttributeText("encoding");
        // Encoding names compare case-insensitively: "utf-8" means UTF-8 as well.
        if (sdxml::SameText(Encoding, "UTF-8") && codec && codec->SwitchesToUtf8()) {
          if (text.data() != owned.data()) owned.assign(text);
          codec->SwitchToUtf8(owned, parser.Position());
          text = owned;
          parser.Rebind(text);
        }
        top.pop_back();
      } else if (node.Name().empty()) {
        top.pop_back();
      }
    }
    if (OnProgress) OnProgress(*this, stream.Size());
    std::size_t rootAt = top.size();
    for (std::size_t i = 0; i < top.size(); ++i) {
      const TXmlElementType t = top[i]->ElementType();
      if (t != etElement && t != etEmptyElement) continue;
      if (rootAt != top.size()) throw EXmlError(sdmsg::kMoreThanOneRoot);
      rootAt = i;
    }
    if (rootAt == top.size()) throw EXmlError(sdmsg::kNoRootElement);
    root_ = std::move(top[rootAt]);
    root_->parent_ = nullptr;
    for (std::size_t i = 0; i < top.size(); ++i) {
      if (i == rootAt) continue;
      std::unique_ptr<TXmlNode>& node = top[i];
      switch (node->ElementType()) {
        case etDeclaration:
          Version = node->AttributeText("version");
          Encoding = node->AttributeText("encoding");
          break;
        case etStylesheet:
          if (!Stylesheet.empty()) throw EXmlError(sdmsg::kMultipleStylesheets);
          Stylesheet = node->Value();
          break;
        case etComment:
          Comments.push_back(node->Value());
          break;
        case etCData:
          throw EXmlError(sdmsg::kNoCDataInRoot);
        default:
          RootSiblings.push_back(std::move(node));
          break;
      }
    }
  } catch (...) {
    // A failed parse leaves the document empty.
    top.clear();
    Clear();
    throw;
  }
}
