/*
 * Reads XML text into a tree of Node objects, keeping attribute pairs and text as they were
 * written. ParseStream loads the whole stream into one string, lets a single Parser read one
 * top-level node after another, and then sorts those nodes into the Document. Within an element,
 * Parser::LoadNode and LoadContent call each other, sharing the read position and moving it
 * forward through the string. The tree holds copies, so it outlives the text, while the parser
 * holds only pointers and views into it. A NUL character counts as the end of the text.
 */
#pragma once
// The XML reader as it was before it was made faster, kept word for word on a
// plain tree so that the equivalence test can hold the current reader to it.
// Test-only; do not change it along with the library.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlCodecStreams.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"

namespace former {

inline bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsQuote(char c) { return c == '"' || c == '\''; }

inline std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsWhite(s[b])) ++b;
  while (e > b && IsWhite(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Folds only the ASCII letters a to z. All other bytes, including those of multi-byte characters,
// must match exactly.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Attributes keep their source form, such as id="7", with quotes and entities untouched. For an
// element with children, value holds only text from before the first child.
struct Node {
  TXmlElementType type = etElement;
  std::string name, value;
  std::vector<std::string> attributes;
  std::vector<std::unique_ptr<Node>> children;

  // The first child of that name, as the former linear lookup found it.
  const Node* FindChild(std::string_view n) const {
    for (const auto& c : children)
      if (SameText(c->name, n)) return c.get();
    return nullptr;
  }
  // A negative from starts at the first child. A from past the end gives -1, as does a name that
  // is not there.
  int FindChildIndex(std::string_view n, int from) const {
    for (int i = std::max(from, 0); i < static_cast<int>(children.size()); ++i)
      if (SameText(children[static_cast<std::size_t>(i)]->name, n)) return i;
    return -1;
  }
  // The stored value of the first attribute of that name, still quoted; none when absent.
  const std::string* Attribute(std::string_view n) const {
    for (const auto& a : attributes) {
      const std::size_t eq = a.find('=');
      // An attribute without '=' is compared as a whole, so a bare word can be found by its name
      // too.
      if (SameText(std::string_view(a).substr(0, eq == std::string::npos ? a.size() : eq), n)) return &a;
    }
    return nullptr;
  }
};

struct Document {
  std::string version, encoding, stylesheet;
  std::vector<std::string> comments;
  std::vector<std::unique_ptr<Node>> rootSiblings;
  std::unique_ptr<Node> root;
  // Drops comments inside elements only; those beside the root still go to comments.
  bool skipComments = false;
  bool utf8 = false;  // how the declaration's values resolve their entities
};

// What a cleared document holds: the process-wide defaults.
inline void Reset(Document& doc) {
  // The setting belongs to the caller, so it survives the clearing of everything else.
  const bool skip = doc.skipComments;
  doc = Document{};
  doc.skipComments = skip;
  doc.version = XmlDefaults().Version;
  doc.encoding = XmlDefaults().Encoding;
  doc.utf8 = XmlDefaults().UnicodeAsUtf8;
  // The root is an empty node rather than null, so a cleared document can still be walked.
  doc.root = std::make_unique<Node>();
}

// Takes the value out of a name="value" pair. A doubled quote stands for one, so a="x""y" gives
// x"y, and without a closing quote the rest is taken. Unquoted values come back only when at most
// one character long: version=1 gives 1, version=1.0 gives nothing.
inline std::string PairValue(const std::string& pair) {
  const std::size_t eq = pair.find('=');
  if (eq == std::string::npos) return {};
  const std::string_view v = std::string_view(pair).substr(eq + 1);
  if (v.size() < 2) return std::string(v);
  if (!IsQuote(v[0])) return {};
  const char q = v[0];
  std::string out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == q) {
      if (i + 1 < v.size() && v[i + 1] == q) {
        out += q;
        ++i;
        continue;
      }
      break;
    }
    out += v[i];
  }
  return out;
}

struct TagType {
  std::string_view start, close;
  TXmlElementType type;
};
// Bounds the recursion between LoadNode and LoadContent. The outermost element has depth 0, so
// 1000 open elements may nest and the next one throws. Empty elements do not count, as they have
// no content to descend into.
inline constexpr int kMaxDepth = 1000;
// The plain "<" must stay last, because TagKind falls back to the last entry when nothing longer
// matches.
inline constexpr TagType kTags[] = {
    {"<![CDATA[", "]]>", etCData}, {"<!DOCTYPE", ">", etDoctype}, {"<?xml-stylesheet", "?>", etStylesheet},
    {"<?xml", "?>", etDeclaration}, {"<!--", "-->", etComment},   {"<!", ">", etBangTag},
    {"<?", "?>", etInstruction},    {"</", ">", etCloseTag},       {"<", ">", etElement},
};

// Both pointers are borrowed, and the text must stay unchanged during LoadNode, since the tag
// pieces are views into it.
class Parser {
 public:
  Parser(Document* doc, const std::string* text, std::size_t pos) : doc_(doc), text_(text), pos_(pos) {}
  std::size_t Position() const { return pos_; }
  // The position is kept, so it must mean the same place in the new text.
  void Rebind(const std::string* text) { text_ = text; }

  // Reads one node from the current position. If the next character after white space is not '<',
  // that character is consumed and the node stays unnamed. ParseStream discards such nodes, so
  // stray characters between top-level nodes are skipped one by one.
  void LoadNode(Node& node, int depth) {
    SkipWhite();
    if (Get() != '<') return;
    std::size_t tag = 0;
    TXmlElementType type = TagKind(tag);
    node.type = type;
    if (type == etElement || type == etDeclaration || type == etStylesheet) {
      std::string_view text = ReadUntil(kTags[tag].close);
      if (type == etElement) {
        if (!text.empty() && text.back() == '/') {
          // The type changes before the content check below, so no close tag is looked for.
          node.type = type = etEmptyElement;
          text.remove_suffix(1);
        }
        SplitTag(node, text, true);
      } else {
        node.name = type == etDeclaration ? "xml" : "xml-stylesheet";
        SplitTag(node, text, false);
        if (type == etStylesheet) node.value.assign(Trim(text));
      }
      if (type == etElement) {
        if (depth >= kMaxDepth) throw EXmlError(sdmsg::Fmt(sdmsg::kNestingTooDeep, kMaxDepth, node.name));
        LoadContent(node, depth);
      }
    } else {
      switch (type) {
        case etComment: node.name = "Comment"; break;
        case etCData: node.name = "CData"; break;
        case etDoctype: node.name = "DTD"; break;
        case etBangTag:
        case etInstruction: node.name = "Special"; break;
        // Only a close tag outside any element gets here, since LoadContent handles those inside
        // one.
        default: node.name = "Unknown"; break;
      }
      node.value.assign(ReadUntil(kTags[tag].close));
    }
  }

 private:
  std::size_t Size() const { return text_->size(); }
  const char* Data() const { return text_->data(); }
  // Gives '\0' at the end without moving, so callers treat a NUL in the text and the end alike.
  char Get() { return pos_ < Size() ? Data()[pos_++] : '\0'; }
  void SkipWhite() {
    while (pos_ < Size() && IsWhite(Data()[pos_])) ++pos_;
  }
  // Returns a position in the whole text, not one relative to pos_. A NUL ahead of the match hides
  // it.
  std::size_t Find(std::string_view what) const {
    const std::string_view rest(Data() + pos_, Size() - pos_);
    const std::size_t at = rest.find(what);
    const std::size_t limit = at == std::string_view::npos ? rest.size() : at;
    if (std::memchr(rest.data(), '\0', limit) != nullptr || at == std::string_view::npos) return std::string_view::npos;
    return pos_ + at;
  }
  // Returns the text up to the end mark and steps past the mark. For a comment holding " a ", the
  // result is those three characters and the position moves by six. A NUL before the mark ends the
  // text instead and is stepped over. With neither, the rest is taken and no error is raised.
  std::string_view ReadUntil(std::string_view close) {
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

  // Starts just after '<' and finds the longest opening in kTags. Reading "<!--", the '!'
  // completes "<!" and sets index 5, the first '-' completes nothing, and the second completes
  // "<!--" and sets index 4.
  TXmlElementType TagKind(std::size_t& tagIndex) {
    constexpr std::size_t kCount = sizeof kTags / sizeof kTags[0];
    // Only these three characters can lengthen a plain "<", so ordinary elements skip the table
    // search.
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
        // The length test comes first so that the index never runs past a shorter opening.
        alive[i] = alive[i] && kTags[i].start.size() > matched && kTags[i].start[matched] == c;
        any |= alive[i];
      }
      if (!any) break;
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

  void SplitTag(Node& node, std::string_view tag, bool isElement) {
    tag = Trim(tag);
    // Only white space or quotes can split a tag, so a tag without them is all name. An empty tag
    // goes on to the error below.
    if (isElement && !tag.empty() &&
        std::none_of(tag.begin(), tag.end(), [](char c) { return IsWhite(c) || IsQuote(c); })) {
      node.name.assign(tag);
      return;
    }
    lines_.clear();
    char quote = 0;
    std::size_t start = 0;
    // Adds the trimmed piece ending at this position and skips the separator. Empty pieces are
    // dropped, which lets later code read the first character of each piece unchecked.
    const auto cut = [&](std::size_t end) {
      const std::string_view line = Trim(tag.substr(start, end - start));
      if (!line.empty()) lines_.push_back(line);
      start = end + 1;
    };
    for (std::size_t i = 0; i < tag.size(); ++i) {
      const char c = tag[i];
      if (quote) {
        // A line break ends a piece even inside quotes, and the quote stays open.
        if (c == quote) quote = 0;
        else if (c == '\r' || c == '\n') cut(i);
      } else if (IsQuote(c)) {
        quote = c;
      } else if (IsWhite(c)) {
        cut(i);
      }
    }
    cut(tag.size());
    bool joins = false;
    // Rejoins pairs written with spaces around '='. From b = "1 2" come the pieces b, = and "1 2";
    // the first pass makes b= and the second b="1 2". Strings are built only when this is needed,
    // as joined text cannot be a view.
    for (std::size_t i = 1; i < lines_.size(); ++i) joins |= lines_[i][0] == '=' || IsQuote(lines_[i][0]);
    std::vector<std::string> joined;
    if (joins) {
      joined.assign(lines_.begin(), lines_.end());
      // Runs backwards so that erasing a piece does not shift those still to be visited.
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
      node.name.assign(line(0));
      first = 1;
    }
    // For a declaration or stylesheet the name is already set, so the first piece is an attribute
    // as well.
    for (std::size_t i = first; i < count; ++i) node.attributes.emplace_back(line(i));
  }

  // Reads text and children up to the matching close tag. The end of the text, or a close tag with
  // another name, throws; case and white space around the name are ignored.
  void LoadContent(Node& node, int depth) {
    bool hasChildren = false;
    bool breakMark = false;
    std::string& value = node.value;
    for (;;) {
      const char* d = Data();
      const std::size_t n = Size();
      std::size_t stop = pos_;
      while (stop < n && d[stop] != '<' && d[stop] != '\0') ++stop;
      const std::string_view text(d + pos_, stop - pos_);
      // Text after a child is not stored, but is still checked for line breaks.
      if (!hasChildren) value.append(text);
      if (text.find_first_of("\r\n") != std::string_view::npos) breakMark = true;
      pos_ = stop;
      if (pos_ >= n || d[pos_] == '\0') throw EXmlError(sdmsg::Fmt(sdmsg::kMissingCloseTag, node.name));
      ++pos_;
      SkipWhite();
      const char c = Get();
      if (c == '\0') throw EXmlError(sdmsg::Fmt(sdmsg::kMissingDataAfterLt, node.name));
      if (c == '/') {
        const std::size_t gt = Find(">");
        if (gt == std::string_view::npos) throw EXmlError(sdmsg::Fmt(sdmsg::kMissingGtInCloseTag, node.name));
        const std::string_view closing = Trim(std::string_view(Data() + pos_, gt - pos_));
        pos_ = gt + 1;
        if (!SameText(closing, node.name)) throw EXmlError(sdmsg::Fmt(sdmsg::kIncorrectCloseTag, node.name));
        break;
      }
      pos_ -= 2;
      // Attached before it is loaded, so that after an error the part already read remains in the
      // tree.
      node.children.push_back(std::make_unique<Node>());
      Node& child = *node.children.back();
      LoadNode(child, depth + 1);
      // A skipped comment must still be read to get past it. It counts as a child, so text
      // following it is not added to the value.
      if (doc_ && doc_->skipComments && child.type == etComment) node.children.pop_back();
      hasChildren = true;
      // After the loop the mark thus tells only about the text between the last child and the
      // close tag.
      breakMark = false;
    }
    // Removes the line break and indentation ahead of the first child. With the last child
    // followed by a line break, "hi\r\n  " has its last break at 3 and is cut to 2, leaving "hi".
    // A value with no line break is cleared in that case.
    if (hasChildren && breakMark) {
      const std::size_t last = value.find_last_of("\r\n");
      if (last == std::string::npos) value.clear();
      else value.resize(last > 0 && value[last] == '\n' && value[last - 1] == '\r' ? last - 1 : last);
    }
  }

  Document* doc_;
  const std::string* text_;
  std::size_t pos_;
  // Scratch space reused between tags. SplitTag is finished with it before any child is read, so
  // the recursion cannot disturb it.
  std::vector<std::string_view> lines_;
};

inline void ReadCharacters(TStream64& stream, std::string& text) {
  if (auto* codec = dynamic_cast<TsdCodecStream*>(&stream)) {
    codec->ReadAll(text);
    return;
  }
  // A plain stream is read from its current position, and its bytes are appended unconverted.
  const std::int64_t left = stream.Size() - stream.Position();
  if (left <= 0) return;
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(left));
  stream.ReadBuffer(text.data() + at, left);
}

// The former TsdXmlDocument::ParseStream, which starts by clearing the
// document; a failure leaves it cleared.
inline void ParseStream(Document& doc, TStream64& stream) {
  std::vector<std::unique_ptr<Node>> top;
  Reset(doc);
  try {
    std::string text;
    ReadCharacters(stream, text);
    auto* codec = dynamic_cast<TsdCodecStream*>(&stream);
    Parser parser(&doc, &text, 0);
    // Each call consumes at least one character or reaches the end, so the loop cannot stall.
    while (parser.Position() < text.size()) {
      top.push_back(std::make_unique<Node>());
      Node& node = *top.back();
      parser.LoadNode(node, 0);
      if (node.type == etDeclaration) {
        const std::string* v = node.Attribute("version");
        const std::string* e = node.Attribute("encoding");
        // A missing attribute gives an empty string, not the default set by Reset.
        doc.version = v ? sdxml::ResolveEntities(PairValue(*v), doc.utf8) : "";
        doc.encoding = e ? sdxml::ResolveEntities(PairValue(*e), doc.utf8) : "";
        // Done before the next node is read, because the switch affects the text after the
        // declaration.
        if (SameText(doc.encoding, "UTF-8") && codec) {
          codec->SwitchToUtf8(text, parser.Position());
          parser.Rebind(&text);
        }
        top.pop_back();
      } else if (node.name.empty()) {
        top.pop_back();
      }
    }
    // The size of the list stands for "no root yet". Roots are counted before anything is moved
    // into the document.
    std::size_t rootAt = top.size();
    for (std::size_t i = 0; i < top.size(); ++i) {
      const TXmlElementType t = top[i]->type;
      if (t != etElement && t != etEmptyElement) continue;
      if (rootAt != top.size()) throw EXmlError(sdmsg::kMoreThanOneRoot);
      rootAt = i;
    }
    if (rootAt == top.size()) throw EXmlError(sdmsg::kNoRootElement);
    // Leaves a null entry behind, which the loop below must skip before it looks at the type.
    doc.root = std::move(top[rootAt]);
    for (std::size_t i = 0; i < top.size(); ++i) {
      if (i == rootAt) continue;
      std::unique_ptr<Node>& node = top[i];
      switch (node->type) {
        case etDeclaration: {
          const std::string* v = node->Attribute("version");
          const std::string* e = node->Attribute("encoding");
          doc.version = v ? sdxml::ResolveEntities(PairValue(*v), doc.utf8) : "";
          doc.encoding = e ? sdxml::ResolveEntities(PairValue(*e), doc.utf8) : "";
          break;
        }
        case etStylesheet:
          if (!doc.stylesheet.empty()) throw EXmlError(sdmsg::kMultipleStylesheets);
          doc.stylesheet = node->value;
          break;
        case etComment: doc.comments.push_back(node->value); break;
        case etCData: throw EXmlError(sdmsg::kNoCDataInRoot);
        default: doc.rootSiblings.push_back(std::move(node)); break;
      }
    }
  } catch (...) {
    // Later checks can throw when the root has already been moved, so the document is reset before
    // the error goes on.
    top.clear();
    Reset(doc);
    throw;
  }
}

// The former TXmlNode::LoadNodeFromText on a fresh node; what was read before
// an error stays in the node.
inline void LoadNodeFromText(Node& node, const std::string& text) {
  if (text.empty()) return;
  // Without a document no comments are skipped. Only the first node is read, and text after it is
  // ignored.
  Parser parser(nullptr, &text, 0);
  parser.LoadNode(node, 0);
}

// The former typed conversions of a node's stored value.
inline bool ValueAsBool(const std::string& value, bool fallback) {
  std::string v = value;
  for (char& c : v)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // The first letter decides, in either case: "yes" is true, "no" is false, while "1", an empty
  // value or a leading space gives the fallback.
  if (v == "TRUE" || (!v.empty() && (v[0] == 'T' || v[0] == 'Y'))) return true;
  if (v == "FALSE" || (!v.empty() && (v[0] == 'F' || v[0] == 'N'))) return false;
  return fallback;
}

// Accepts a comma as decimal point, so "1,5" gives 1.5, but "1,234.5" fails at its second point.
// On failure value is left unchanged.
inline bool ParseFloat(std::string_view text, double& value) {
  text = Trim(text);
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars does not accept a leading plus sign.
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  double v = 0;
  const auto r = std::from_chars(b, e, v);
  // The whole text must be used up. std::from_chars also reads "inf" and "nan", which the finite
  // check turns away.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace former
