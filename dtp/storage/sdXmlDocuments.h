#pragma once
// The XML object model every persisted object reads and writes itself
// through: TXmlNode elements owned by a TsdXmlDocument. A tolerant reader
// and a simple writer for the XML this system produces; values stay escaped
// inside the nodes and are converted by typed readers and writers that take
// a default. Errors are raised as the exceptions of sdStorageErrors.h.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dtp/base/dtpColor.h"
#include "dtp/storage/sdStreams64.h"
#include "dtp/storage/sdXmlCodecStreams.h"

class TsdXmlDocument;

enum TXmlElementType : std::uint8_t {
  etElement = 0,
  etCloseTag = 1,
  etEmptyElement = 2,
  etComment = 3,
  etCData = 4,
  etDeclaration = 5,
  etStylesheet = 6,
  etDoctype = 7,
  etBangTag = 8,
  etInstruction = 9,
  etRawTag = 10,
};

enum TXmlBinaryEncoding : std::uint8_t { beHex = 0, beBase64 = 1, beAlt64 = 2 };
enum TXmlOutputStyle : std::uint8_t { osIndented = 0, osCompact = 1, osLineFeeds = 2 };

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// The font, pen and brush values the compound readers and writers exchange.
struct TXmlFont {
  std::string Name = "Arial";
  TColor Color = 0;
  int Size = 14;
  bool Bold = false, Italic = false, Underline = false, Strikeout = false;
};
struct TXmlPen {
  TColor Color = 0;
  int Mode = 4;  // the copy mode
  int Style = 0;  // solid
  int Width = 1;
};
struct TXmlBrush {
  TColor Color = clWhite;
  int Style = 0;  // solid
  bool HasBitmap = false;  // a pattern bitmap is set (cleared by ReadBrushNode of an absent node)
};

// The process-wide defaults every new document and every ResetDefaults copies.
struct TXmlDefaults {
  std::string Encoding = "windows-1252";
  TXmlTextEncoding CodecEncoding = tcAnsi;
  std::string Version = "1.0";
  TXmlOutputStyle OutputStyle = osCompact;
  bool WriteDefaults = true;
  TXmlBinaryEncoding BinaryEncoding = beBase64;
  bool UnicodeAsUtf8 = false;
};
TXmlDefaults& XmlDefaults();
// The values in force for every file the system writes: "UTF-8", tcUtf8,
// WriteDefaults off, UnicodeAsUtf8 on. The document library sets them at start.
void SetXmlStartupDefaults();

// WriteFloat's decimal separator: the one of the C library's current locale
// (the user's, once the program has called setlocale) unless one is set here;
// 0 goes back to the locale.
void SetXmlDecimalSeparator(char separator);
char XmlDecimalSeparator();

namespace sdxml_detail {
// Node arrays (children, attributes) are carved from the same blocks as the
// nodes: a parse makes one of each per element and frees them together.
void* AllocateArray(std::size_t bytes);
void FreeArray(void* bytes, std::size_t size) noexcept;

template <class T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateArray(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FreeArray(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BlockAllocator<U>&) const noexcept {
    return true;
  }
};

// A node's attribute pairs in one piece of the node blocks: a header, the
// start and end of each pair, then the pairs' bytes. Reading makes one per
// tag that has attributes (one carve and one copy, where a string per pair
// cost a construction and a destruction each); a change rebuilds the piece,
// as changes are rare beside reading.
class TXmlAttributeList {
 public:
  TXmlAttributeList() = default;
  TXmlAttributeList(const TXmlAttributeList&) = delete;
  TXmlAttributeList& operator=(const TXmlAttributeList&) = delete;
  ~TXmlAttributeList() { clear(); }

  std::size_t size() const { return piece_ ? piece_->count : 0; }
  bool empty() const { return piece_ == nullptr; }
  std::string_view operator[](std::size_t index) const {
    const Span& s = Spans()[index];
    return std::string_view(Text() + s.begin, s.end - s.begin);
  }
  void clear() noexcept;
  struct Span {
    std::size_t begin, end;
  };
  // The pairs that lie within the n bytes at `run` (a short tag, n <= 64),
  // run[spans[i].begin, spans[i].end) for i < count: the run is kept as it
  // is, blanks between the pairs included, so it is copied in two wide moves.
  void AssignShortRun(const char* run, std::size_t n, const Span* spans, std::size_t count);
  // The pairs the views give (which may point into this list).
  void Assign(const std::string_view* pairs, std::size_t count);
  void PushBack(std::string_view pair);
  void Replace(std::size_t index, std::string_view pair);

  class Iterator {
   public:
    Iterator(const TXmlAttributeList* list, std::size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return (*list_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    const TXmlAttributeList* list_;
    std::size_t at_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  struct Piece {
    std::size_t count, bytes;  // then count spans, then the bytes
  };
  static std::size_t PieceSize(std::size_t count, std::size_t bytes) {
    return sizeof(Piece) + count * sizeof(Span) + bytes;
  }
  static Span* SpansOf(Piece* piece) { return reinterpret_cast<Span*>(piece + 1); }
  static char* TextOf(Piece* piece) { return reinterpret_cast<char*>(SpansOf(piece) + piece->count); }
  const Span* Spans() const { return SpansOf(piece_); }
  const char* Text() const { return TextOf(piece_); }
  // A piece for `count` pairs of `bytes` in all, for the caller to fill.
  static Piece* NewPiece(std::size_t count, std::size_t bytes);
  // Frees the current piece and keeps `piece`.
  void Install(Piece* piece) noexcept;
  std::vector<std::string_view> Views() const;
  Piece* piece_ = nullptr;
};
}  // namespace sdxml_detail

// Keys a reader looks up together on one node (a persisted object's
// properties), made once: TXmlNode::FindChildren then finds them all in one
// pass over the children instead of one scan per key.
class TXmlKeyTable {
 public:
  explicit TXmlKeyTable(std::span<const std::string_view> names);
  TXmlKeyTable(std::initializer_list<std::string_view> names) : TXmlKeyTable(std::span(names.begin(), names.size())) {}
  std::size_t Size() const { return names_.size(); }

 private:
  friend class TXmlNode;
  // The same for names that compare equal (case folded).
  static std::uint32_t Hash(std::string_view name);
  struct Slot {
    std::uint32_t hash;
    std::uint32_t key;  // index + 1; 0 for an empty slot
  };
  std::vector<std::string> names_;
  std::vector<Slot> slots_;  // open addressing, a power of two long
};

class TXmlNode {
 public:
  explicit TXmlNode(TsdXmlDocument* document);
  TXmlNode(TsdXmlDocument* document, const std::string& name);
  TXmlNode(TsdXmlDocument* document, const std::string& name, const std::string& value);
  TXmlNode(TsdXmlDocument* document, TXmlElementType type);
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;
  // Frees the whole subtree.
  virtual ~TXmlNode();
  // Nodes are carved in order from blocks of the allocating thread: reading
  // makes thousands at once, and they are freed together. A block goes back
  // to the heap when its last node is freed, on whatever thread. Derived
  // classes must not bring their own operator new: children are freed
  // through these.
  static void* operator new(std::size_t size);
  static void operator delete(void* node, std::size_t size) noexcept;

  // Clears this node and parses the source's compact text into it.
  virtual void Assign(const TXmlNode& source);

  // ---- fields ----
  TsdXmlDocument* Document() const { return document_; }
  void SetDocument(TsdXmlDocument* document) { document_ = document; }
  TXmlElementType ElementType() const { return elementType_; }
  void SetElementType(TXmlElementType type) { elementType_ = type; }
  const std::string& Name() const { return name_; }
  // Raises EXmlError "Illegal character in node name "%s"" for whitespace.
  void SetName(const std::string& name);
  TXmlNode* Parent() const { return parent_; }
  // The stored (escaped) value.
  const std::string& Value() const { return value_; }
  void SetValue(const std::string& escaped) { value_ = escaped; }

  // ---- structure (names compare case-insensitively) ----
  // Names to look up are views: the readers are called with literals, and a
  // std::string made for each call cost an allocation for the longer keys.
  virtual TXmlNode* Child(int index) const;  // none when out of range
  virtual int ChildCount() const { return static_cast<int>(children_.size()); }
  virtual TXmlNode* FindChild(std::string_view name) const;
  virtual int FindChildIndex(std::string_view name) const { return FindChildIndex(name, 0); }
  virtual int FindChildIndex(std::string_view name, int from) const;
  void FindChildren(std::string_view name, std::vector<TXmlNode*>& list) const;
  // found[i] becomes FindChild(keys' name i) for every key, in one pass.
  void FindChildren(const TXmlKeyTable& keys, const TXmlNode** found) const;
  virtual TXmlNode* AddChild(const std::string& name);
  // Index 0..ChildCount; otherwise nothing happens and none is returned.
  virtual TXmlNode* InsertChild(int index, const std::string& name);
  // Takes ownership of the node.
  virtual void AddChildNode(TXmlNode* node);
  virtual void InsertChildNode(int index, TXmlNode* node);
  virtual TXmlNode* ChildOrNew(const std::string& name);
  // Frees the child.
  virtual void DeleteChild(int index);
  // Detaches the child and hands it to the caller; none if it is no child.
  virtual TXmlNode* ExtractChild(TXmlNode* node);
  virtual void ClearChildren();
  // Detaches this node from its parent and frees it.
  virtual void RemoveFromParent();
  virtual void Clear();
  virtual bool IsClear() const { return value_.empty() && children_.empty() && attributes_.empty(); }
  virtual bool IsEmpty() const { return name_.empty() && IsClear(); }

  // ---- attributes ----
  int AttributeCount() const { return static_cast<int>(attributes_.size()); }
  std::string AttributeName(int index) const;
  // The stored pair: name, "=", the quoted escaped value.
  std::string_view AttributePair(int index) const { return attributes_[static_cast<std::size_t>(index)]; }
  virtual bool HasAttribute(std::string_view name) const;
  // Unquoted and resolved; empty when absent.
  std::string AttributeText(std::string_view name) const;
  void AddAttribute(const std::string& name, const std::string& text);
  void AddAttribute(const std::string& name, int value);
  virtual void WriteAttributeText(const std::string& name, const std::string& text);
  virtual void WriteAttributeInt(const std::string& name, int value);
  virtual std::string ReadAttributeText(std::string_view name, const std::string& fallback) const;
  virtual int ReadAttributeInt(std::string_view name, int fallback) const;
  virtual void ClearAttributes() { attributes_.clear(); }

  // ---- own value ----
  // Entities resolved.
  std::string ValueText() const;
  // Escapes and stores.
  void SetValueText(const std::string& text);
  virtual int ValueAsInt(int fallback) const;
  virtual double ValueAsFloat(double fallback) const;
  virtual bool ValueAsBool(bool fallback) const;
  virtual TDateTime ValueAsDate(TDateTime fallback) const;

  // ---- typed child values ----
  virtual int ReadInt(std::string_view name, int fallback) const;
  virtual double ReadFloat(std::string_view name, double fallback) const;
  virtual bool ReadBool(std::string_view name, bool fallback) const;
  virtual std::string ReadText(std::string_view name, const std::string& fallback) const;
  virtual std::u16string ReadWideText(std::string_view name, const std::u16string& fallback) const;
  // Raises EConvertError "'%s' is not a valid integer value" for malformed text.
  virtual TColor ReadColor(std::string_view name, TColor fallback) const;
  virtual TDateTime ReadDate(std::string_view name, TDateTime fallback) const;
  virtual void ReadFontNode(std::string_view name, TXmlFont& font) const;
  virtual void ReadPenNode(std::string_view name, TXmlPen& pen) const;
  virtual void ReadBrushNode(std::string_view name, TXmlBrush& brush) const;

  // Writers skip a value equal to its default unless WriteDefaults is on;
  // a skipped write leaves an existing child untouched.
  virtual void WriteInt(const std::string& name, int value, int fallback);
  virtual void WriteHexInt(const std::string& name, int value, int digits, int fallback);
  virtual void WriteFloat(const std::string& name, double value, double fallback);
  virtual void WriteBool(const std::string& name, bool value, bool fallback);
  virtual void WriteText(const std::string& name, const std::string& text, const std::string& fallback);
  virtual void WriteWideText(const std::string& name, const std::u16string& text, const std::u16string& fallback);
  virtual void WriteColor(const std::string& name, TColor value, TColor fallback);
  virtual void WriteDate(const std::string& name, TDateTime value, TDateTime fallback);
  virtual void WriteFontNode(const std::string& name, const TXmlFont& font);
  virtual void WritePenNode(const std::string& name, const TXmlPen& pen);
  virtual void WriteBrushNode(const std::string& name, const TXmlBrush& brush);

  // ---- binary values (in the document's BinaryEncoding) ----
  virtual void WriteBinary(const void* bytes, std::size_t count);
  // Raises EXmlError "Missing data in binary stream" when the value is too short.
  virtual void ReadBinary(void* buffer, std::size_t count) const;
  // Raises "Error while calculating streamlength" / "Cannot determine stream length".
  virtual std::int64_t BinaryLength() const;

  // ---- serialisation ----
  // Parses one node and its subtree from a character stream.
  virtual void LoadNode(TStream64& stream);
  virtual void LoadNodeFromText(const std::string& text);
  virtual void SaveNode(TStream64& stream) const;
  virtual std::string SaveNodeToText() const;
  // The attribute part of a start tag, with the final "/" of the empty form.
  virtual std::string OpenTagText() const;
  virtual std::string ResolveEntities(const std::string& text) const;

 private:
  friend class TsdXmlDocument;
  friend class TXmlParser;
  friend class TXmlWriter;

  bool Utf8() const;
  int Indent() const;

  sdxml_detail::TXmlAttributeList attributes_;
  TsdXmlDocument* document_ = nullptr;
  TXmlElementType elementType_ = etElement;
  // Where the last lookup succeeded: keys are mostly read in the order they
  // were written, so the next one usually follows it. A hint only (beside
  // the type, where it costs no space).
  mutable std::uint32_t lastFound_ = 0;
  std::string name_;
  std::vector<TXmlNode*, sdxml_detail::BlockAllocator<TXmlNode*>> children_;  // owned
  // One bit per child name class (length, first and last letter): a name
  // whose bit is clear is certainly not a child, so the many reads of absent
  // keys skip the scan. Bits are only ever added while children exist.
  std::uint64_t childNames_ = 0;
  // Name classes seen more than once: only there can two children share a
  // name, so only there must a lookup scan in order.
  std::uint64_t sharedNames_ = 0;
  static std::uint64_t NameBit(std::string_view name);
  void NoteChildName(const std::string& name) {
    const std::uint64_t bit = NameBit(name);
    sharedNames_ |= childNames_ & bit;
    childNames_ |= bit;
  }
  // Makes this node child's parent (the caller places it in children_).
  void Adopt(TXmlNode* child) {
    child->parent_ = this;
    NoteChildName(child->name_);
  }
  TXmlNode* parent_ = nullptr;
  std::string value_;
};

class TsdXmlDocument {
 public:
  TsdXmlDocument();
  explicit TsdXmlDocument(const std::string& rootName);
  TsdXmlDocument(const TsdXmlDocument&) = delete;
  TsdXmlDocument& operator=(const TsdXmlDocument&) = delete;
  virtual ~TsdXmlDocument();

  // ---- settings and parts ----
  TXmlBinaryEncoding BinaryEncoding = beBase64;
  std::vector<std::string> Comments;
  std::string Encoding;
  TXmlTextEncoding CodecEncoding = tcAnsi;
  std::vector<std::unique_ptr<TXmlNode>> RootSiblings;
  std::string Stylesheet;
  bool NoEmptyTags = false;
  bool UnicodeAsUtf8 = false;
  std::string Version;
  bool WriteDefaults = true;
  TXmlOutputStyle OutputStyle = osCompact;
  bool SkipComments = false;

  std::function<void(TsdXmlDocument&, TXmlNode&)> OnNodeNamed;
  std::function<void(TsdXmlDocument&, TXmlNode&)> OnNodeParsed;
  std::function<void(TsdXmlDocument&, std::int64_t position)> OnProgress;
  std::function<void(TsdXmlDocument&)> OnCharacterLoss;

  TXmlNode* Root() const { return root_.get(); }

  // ---- operations ----
  // Clear, then the other's text parsed in.
  virtual void CopyFrom(const TsdXmlDocument& other);
  // "\r\n" in osIndented, else "\n".
  virtual std::string LineBreak() const;
  // Parses a document from a character stream (a codec, or raw 8-bit text).
  virtual void ParseStream(TStream64& stream);
  // Writes the document as characters (raises EFilerError "XML root element not defined.").
  virtual void WriteStream(TStream64& stream);
  // Copies the process-wide defaults.
  virtual void ResetDefaults();
  // Restores the defaults, clears the root and frees the root siblings, comments and stylesheet.
  virtual void Clear();
  virtual void ClearRootSiblings() { RootSiblings.clear(); }
  virtual bool IsEmpty() const { return !root_ || root_->IsEmpty(); }
  // Through a codec that detects the encoding.
  virtual void LoadFromStream(TStream64& stream);
  virtual void LoadFromFile(const std::string& path);
  // Without a codec: the text is taken as the internal 8-bit text.
  virtual void LoadFromText(const std::string& text);
  virtual void SaveToStream(TStream64& stream);
  virtual void SaveToFile(const std::string& path);
  virtual std::string SaveToText();

 private:
  friend class TXmlParser;
  std::unique_ptr<TXmlNode> root_;
  TsdCodecStream* codec_ = nullptr;  // during a load or save
};
