// Writing: nodes and whole documents as the model's 8-bit text, and through
// a codec to a byte stream.
#include <string>

#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"

// Collects text in `out` and, when a stream is given, hands it on in chunks,
// so a large document never needs one string of its whole size.
class TXmlWriter {
 public:
  // A null doc falls back to the default output style and allows the short empty form. `base` is
  // the count of characters written before `out` begins, used for progress only.
  TXmlWriter(const TsdXmlDocument* doc, std::string& out, std::int64_t base, TStream64* sink = nullptr)
      : doc_(doc), out_(out), base_(base), sink_(sink) {
    const TXmlOutputStyle style = doc ? doc->OutputStyle : XmlDefaults().OutputStyle;
    indented_ = style == osIndented;
    lineBreak_ = style == osIndented ? "\r\n" : style == osLineFeeds ? "\n" : "";
    noEmptyTags_ = doc && doc->NoEmptyTags;
  }

  // Recurses once per tree level and leaves `out_` just behind the node's last character. The line
  // break after a node is added by its parent, so a root gets none.
  void Save(const TXmlNode& node, int depth) {
    // Two spaces per level: depth 3 gives 6 spaces, and styles other than osIndented give 0.
    const std::size_t indent = indented_ ? static_cast<std::size_t>(depth) * 2 : 0;
    out_.append(indent, ' ');
    switch (node.elementType_) {
      case etComment: Wrap("<!--", node.value_, "-->"); break;
      case etCData: Wrap("<![CDATA[", node.value_, "]]>"); break;
      case etDeclaration: Wrap("<?xml", node.OpenTagText(), "?>"); break;
      case etStylesheet: Wrap("<?xml-stylesheet", node.OpenTagText(), "?>"); break;
      case etBangTag: Wrap("<!", node.value_, ">"); break;
      case etInstruction: Wrap("<?", node.value_, "?>"); break;
      case etRawTag: Wrap("<", node.value_, ">"); break;
      default: {
        out_ += '<';
        out_ += node.name_;
        for (const std::string_view a : node.attributes_) {
          out_ += ' ';
          out_ += a;
        }
        // A node without value and children becomes "<a/>", or "<a></a>" when NoEmptyTags is set.
        const bool empty = node.value_.empty() && node.children_.empty() && !noEmptyTags_;
        if (empty) out_ += '/';
        out_ += '>';
        out_ += node.value_;
        // Only a node with children breaks after its start tag; a node with just a value stays on
        // one line, as in "<a>text</a>".
        if (!node.children_.empty()) out_ += lineBreak_;
        for (const TXmlNode* c : node.children_) {
          Save(*c, depth + 1);
          out_ += lineBreak_;
        }
        if (!empty) {
          if (!node.children_.empty()) out_.append(indent, ' ');
          out_ += "</";
          out_ += node.name_;
          out_ += '>';
        }
      }
    }
    // Checked after each complete node, nested ones included, so chunks end at node ends and can
    // exceed kChunk. Emptying the buffer inside the recursion is harmless, because the callers
    // only append to it.
    if (sink_ && out_.size() >= kChunk) Flush();
    if (doc_ && doc_->OnProgress)
      doc_->OnProgress(const_cast<TsdXmlDocument&>(*doc_), base_ + static_cast<std::int64_t>(out_.size()));
  }

  // Hands the collected text to the sink.
  void Flush();

 private:
  static constexpr std::size_t kChunk = 65536;

  void Wrap(const char* open, const std::string& text, const char* close) {
    out_ += open;
    out_ += text;
    out_ += close;
  }

  const TsdXmlDocument* doc_;
  // Owned by the caller and must outlive the writer.
  std::string& out_;
  // Characters already handed to the sink; base_ plus out_.size() is the running total reported as
  // progress.
  std::int64_t base_;
  TStream64* sink_;
  bool indented_ = false;
  bool noEmptyTags_ = false;
  const char* lineBreak_ = "";
};

// Each attribute brings its own leading space, so the result can directly follow a tag name.
std::string TXmlNode::OpenTagText() const {
  std::string s;
  for (const std::string_view a : attributes_) {
    s += ' ';
    s += a;
  }
  if (value_.empty() && children_.empty() && !(document_ && document_->NoEmptyTags)) s += '/';
  return s;
}

std::string TXmlNode::SaveNodeToText() const {
  std::string out;
  // Without a sink nothing is flushed, so the whole text stays in `out`.
  TXmlWriter(document_, out, 0).Save(*this, Indent());
  return out;
}

namespace {

void WriteCharacters(TStream64& stream, const std::string& text) {
  // A codec stream takes the model's characters through WriteChars; other streams get the bytes
  // unchanged.
  if (auto* codec = dynamic_cast<TsdCodecStream*>(&stream)) {
    codec->WriteChars(text.data(), text.size());
    return;
  }
  stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

}  // namespace

void TXmlWriter::Flush() {
  if (!sink_ || out_.empty()) return;
  WriteCharacters(*sink_, out_);
  // Must precede clear(), or the progress count would fall back after each chunk.
  base_ += static_cast<std::int64_t>(out_.size());
  out_.clear();
}

void TXmlNode::SaveNode(TStream64& stream) const {
  std::string out;
  TXmlWriter writer(document_, out, 0, &stream);
  writer.Save(*this, Indent());
  // Save flushes only from 65536 characters on, so the remainder needs this call.
  writer.Flush();
}

void TsdXmlDocument::WriteStream(TStream64& stream) {
  // A root without a name would be written as "<>"; it counts as no root.
  if (!root_ || root_->Name().empty()) throw EFilerError(sdmsg::kRootNotDefined);
  if (OnProgress) OnProgress(*this, 0);
  std::string out;
  const std::string br = LineBreak();
  if (!Version.empty() || !Encoding.empty()) {
    out += "<?xml ";
    if (!Version.empty()) {
      out += "version=\"";
      sdxml::AppendEscaped(out, Version);
      out += '"';
    }
    if (!Encoding.empty()) {
      out += " encoding=\"";
      sdxml::AppendEscaped(out, Encoding);
      out += '"';
    }
    out += "?>";
    out += br;
  }
  if (!Stylesheet.empty()) out += "<?xml-stylesheet " + Stylesheet + "?>" + br;
  for (const std::string& c : Comments) {
    if (c.empty()) continue;
    // Written as read: comments resolve no entities, so escaping here would
    // add another "&amp;" on every load and save.
    out += "<!--" + c + "-->" + br;
  }
  for (const auto& s : RootSiblings) {
    const char* open = nullptr;
    const char* close = ">";
    switch (s->ElementType()) {
      case etDoctype: open = "<!DOCTYPE"; break;
      case etBangTag: open = "<!"; break;
      case etInstruction: open = "<?"; close = "?>"; break;
      case etRawTag: open = "<"; break;
      default: break;
    }
    // Siblings of other types are skipped, without leaving an empty line.
    if (!open) continue;
    out += open;
    out += s->Value();
    out += close;
    out += br;
  }
  // One chunk plus 4096 characters of slack, so nodes that overshoot the limit slightly cause no
  // reallocation.
  out.reserve(65536 + 4096);
  // The base is 0 although the prolog is already collected: it is still in `out` and counts
  // through its size.
  TXmlWriter writer(this, out, 0, &stream);
  writer.Save(*root_, 0);
  writer.Flush();
  // The last report is the stream's own position, which can differ from the character count when a
  // codec changes the byte length or the stream did not start at 0.
  if (OnProgress) OnProgress(*this, stream.Position());
}
