// Parsing: one node at a time from the model's 8-bit text, and whole
// documents from a byte stream through a codec.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"

using sdxml::IsQuote;
using sdxml::IsWhite;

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

}  // namespace

class TXmlParser {
 public:
  TXmlParser(TsdXmlDocument* doc, const std::string* text, std::size_t pos) : doc_(doc), text_(text), pos_(pos) {}

  std::size_t Position() const { return pos_; }
  void Rebind(const std::string* text) { text_ = text; }

  void LoadNode(TXmlNode& node, int depth);

 private:
  std::size_t Size() const { return text_->size(); }
  const char* Data() const { return text_->data(); }
  // The next character; 0 at the end (where the position stays) and for a NUL byte.
  char Get() { return pos_ < Size() ? Data()[pos_++] : '\0'; }
  void SkipWhite() {
    while (pos_ < Size() && IsWhite(Data()[pos_])) ++pos_;
  }
  // Position of `what` from pos_, stopping at a NUL byte; npos when absent.
  // Only the bytes before the match are searched for a NUL, so scanning
  // stays linear in the input.
  std::size_t Find(std::string_view what) const {
    const std::string_view rest(Data() + pos_, Size() - pos_);
    const std::size_t at = rest.find(what);
    const std::size_t limit = at == std::string_view::npos ? rest.size() : at;
    if (std::memchr(rest.data(), '\0', limit) != nullptr || at == std::string_view::npos) return std::string_view::npos;
    return pos_ + at;
  }
  // The text up to `close` (to a NUL byte or the end of the input when it is
  // missing), stepping past it.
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
  TXmlElementType TagKind(std::size_t& tagIndex);
  void SplitTag(TXmlNode& node, std::string_view tag, bool isElement);
  void LoadContent(TXmlNode& node, int depth);

  TsdXmlDocument* doc_;
  const std::string* text_;
  std::size_t pos_;
  std::vector<std::string_view> lines_;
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
  // Most tags are a bare name: nothing to split.
  if (isElement && !tag.empty() &&
      std::none_of(tag.begin(), tag.end(), [](char c) { return IsWhite(c) || IsQuote(c); })) {
    node.name_.assign(tag);
    return;
  }
  // Tabs and spaces outside quotes, and every CR and LF, end a line.
  lines_.clear();
  char quote = 0;
  std::size_t start = 0;
  const auto cut = [&](std::size_t end) {
    const std::string_view line = sdxml::Trim(tag.substr(start, end - start));
    if (!line.empty()) lines_.push_back(line);
    start = end + 1;
  };
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    if (quote) {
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
  node.attributes_.reserve(count - first);
  for (std::size_t i = first; i < count; ++i) node.attributes_.emplace_back(line(i));
}

void TXmlParser::LoadNode(TXmlNode& node, int depth) {
  SkipWhite();
  if (Get() != '<') return;
  std::size_t tag = 0;
  TXmlElementType type = TagKind(tag);
  node.elementType_ = type;
  if (type == etElement || type == etDeclaration || type == etStylesheet) {
    std::string_view text = ReadUntil(kTags[tag].close);
    if (type == etElement) {
      if (!text.empty() && text.back() == '/') {
        node.elementType_ = type = etEmptyElement;
        text.remove_suffix(1);
      }
      SplitTag(node, text, true);
    } else {
      node.name_ = type == etDeclaration ? "xml" : "xml-stylesheet";
      SplitTag(node, text, false);
      if (type == etStylesheet) node.value_.assign(sdxml::Trim(text));
    }
    if (doc_ && doc_->OnNodeNamed) doc_->OnNodeNamed(*doc_, node);
    if (type == etElement) {
      if (depth >= kMaxDepth) throw EXmlError(sdmsg::Fmt(sdmsg::kNestingTooDeep, kMaxDepth, node.name_));
      LoadContent(node, depth);
    }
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
  if (doc_ && doc_->OnNodeParsed) doc_->OnNodeParsed(*doc_, node);
  // The node was attached before it had its name (and Assign parses into a
  // node that may be a child): its parent learns the name now.
  if (node.parent_) node.parent_->NoteChildName(node.name_);
}

void TXmlParser::LoadContent(TXmlNode& node, int depth) {
  bool hasChildren = false;
  bool breakMark = false;  // a line break was read after the last child
  std::string& value = node.value_;
  for (;;) {
    // Plain text up to the next "<" (a NUL byte ends the input).
    const char* d = Data();
    const std::size_t n = Size();
    // Text between tags is mostly short: look at it byte by byte first.
    std::size_t stop = pos_;
    const std::size_t near = std::min(n, pos_ + 64);
    while (stop < near && d[stop] != '<' && d[stop] != '\0') ++stop;
    if (stop == near && stop < n) {
      const void* lt = std::memchr(d + stop, '<', n - stop);
      const std::size_t end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - d) : n;
      const void* nul = std::memchr(d + stop, '\0', end - stop);
      stop = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - d) : end;
    }
    const std::string_view text(d + pos_, stop - pos_);
    if (!hasChildren) value.append(text);
    if (text.find_first_of("\r\n") != std::string_view::npos) breakMark = true;
    pos_ = stop;
    if (pos_ >= n || d[pos_] == '\0') throw EXmlError(sdmsg::Fmt(sdmsg::kMissingCloseTag, node.name_));
    ++pos_;  // the "<"
    SkipWhite();
    const char c = Get();
    if (c == '\0') throw EXmlError(sdmsg::Fmt(sdmsg::kMissingDataAfterLt, node.name_));
    if (c == '/') {
      const std::size_t gt = Find(">");
      if (gt == std::string_view::npos) throw EXmlError(sdmsg::Fmt(sdmsg::kMissingGtInCloseTag, node.name_));
      const std::string_view closing = sdxml::Trim(std::string_view(Data() + pos_, gt - pos_));
      pos_ = gt + 1;
      if (!sdxml::SameText(closing, node.name_))
        throw EXmlError(sdmsg::Fmt(sdmsg::kIncorrectCloseTag, node.name_));
      break;
    }
    pos_ -= 2;
    auto child = std::make_unique<TXmlNode>(node.document_);
    TXmlNode* raw = child.get();
    node.AddChildNode(child.release());
    LoadNode(*raw, depth + 1);
    if (doc_ && doc_->SkipComments && raw->elementType_ == etComment) node.DeleteChild(node.ChildCount() - 1);
    hasChildren = true;
    breakMark = false;
  }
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
  TXmlParser parser(document_, &text, 0);
  parser.LoadNode(*this, 0);
  if (raw) stream.SetPosition(start + static_cast<std::int64_t>(parser.Position()));
}

void TXmlNode::LoadNodeFromText(const std::string& text) {
  if (text.empty()) return;
  TXmlParser parser(document_, &text, 0);
  parser.LoadNode(*this, 0);
}

void TsdXmlDocument::ParseStream(TStream64& stream) {
  Clear();
  std::vector<std::unique_ptr<TXmlNode>> top;
  try {
    if (OnProgress) OnProgress(*this, 0);
    std::string text;
    ReadCharacters(stream, text);
    auto* codec = dynamic_cast<TsdCodecStream*>(&stream);
    TXmlParser parser(this, &text, 0);
    while (parser.Position() < text.size()) {
      top.push_back(std::make_unique<TXmlNode>(this));
      TXmlNode& node = *top.back();
      parser.LoadNode(node, 0);
      if (node.ElementType() == etDeclaration) {
        Version = node.AttributeText("version");
        Encoding = node.AttributeText("encoding");
        // Encoding names compare case-insensitively: "utf-8" means UTF-8 as well.
        if (sdxml::SameText(Encoding, "UTF-8") && codec) {
          codec->SwitchToUtf8(text, parser.Position());
          parser.Rebind(&text);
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
