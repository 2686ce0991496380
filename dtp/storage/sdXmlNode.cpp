// TXmlNode: structure, attributes, values and the typed readers and writers.
#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces an address sanitizer build with a macro, Clang through __has_feature. The second
// test sits in its own nested #if because a preprocessor without __has_feature could not parse it
// as part of one condition.
#define SD_XML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SD_XML_ASAN 1
#endif
#endif
#if defined(SD_XML_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"

using sdxml::SameText;

namespace {

// 0 means that no separator has been set, so XmlDecimalSeparator asks the locale on each call and
// follows a later setlocale.
char gDecimalSeparator = 0;

}  // namespace

TXmlDefaults& XmlDefaults() {
  static TXmlDefaults defaults;
  return defaults;
}

// Documents copy the defaults when they are made or reset, so one that already exists keeps its
// old settings. Nodes without a document look here on each call and see the change at once. The
// fields not named here keep their values.
void SetXmlStartupDefaults() {
  TXmlDefaults& d = XmlDefaults();
  d.Encoding = "UTF-8";
  d.CodecEncoding = tcUtf8;
  d.WriteDefaults = false;
  d.UnicodeAsUtf8 = true;
}

void SetXmlDecimalSeparator(char separator) { gDecimalSeparator = separator; }

char XmlDecimalSeparator() {
  if (gDecimalSeparator) return gDecimalSeparator;
  const lconv* lc = std::localeconv();
  // The first byte of the locale's decimal point is used: "," gives ','. An empty one falls back
  // to '.'.
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

// ---- node blocks ------------------------------------------------------------------------
//
// A block is a header counting the pieces not yet freed, then pieces of a
// back pointer to the block and the bytes handed out: nodes, and the arrays
// of their children and attributes. The allocating thread carves its current
// block in order and holds a large count on it while it does, giving back
// what it did not hand out when it moves on. So a free is one atomic
// decrement (one for a run of siblings from the same block) and an
// allocation a pointer bump, and a parse's nodes sit beside their arrays.
// Freed pieces are not reused: the block goes with its last piece.

namespace {

// The 16-byte alignment makes the header 16 bytes long, so the first piece starts at offset 16 and
// its bytes at 24 where pointers take 8 bytes. Every piece is a multiple of 8 long there, which
// keeps all later ones aligned to 8 too.
struct alignas(16) NodeBlock {
  std::atomic<std::size_t> live;
};

constexpr std::size_t kBlockBytes = 32768;
constexpr std::size_t kHeaderBytes = sizeof(void*);
constexpr std::size_t kHold = std::size_t{1} << 40;  // more pieces than a block can hold
static_assert(alignof(TXmlNode) <= kHeaderBytes);

// The bytes are rounded up to a multiple of 8 and the back pointer is added: with 8-byte pointers,
// 20 bytes take 8 + 24 = 32.
constexpr std::size_t PieceBytes(std::size_t bytes) { return kHeaderBytes + (bytes + 7) / 8 * 8; }

void ReleasePieces(NodeBlock* block, std::size_t count) {
  // fetch_sub returns the count before the subtraction, so a result equal to `count` means that
  // this call gave back the last pieces and must free the block. Acquire-release order makes what
  // other threads did to their pieces visible before the memory goes.
  if (block->live.fetch_sub(count, std::memory_order_acq_rel) != count) return;
#if defined(SD_XML_ASAN)
  // Freed pieces were left poisoned. The whole block must be readable again before the heap gets
  // it back, or its next user would be reported.
  ASAN_UNPOISON_MEMORY_REGION(block, kBlockBytes);
#endif
  block->~NodeBlock();
  ::operator delete(block);
}

// While a subtree is freed, pieces of one block in a row are counted here
// and given back together: a node and its arrays sit side by side, so a
// tree costs an atomic decrement per block rather than per piece. A
// pending count keeps its block alive, so the delay is safe.
struct ReleaseRun {
  NodeBlock* block;
  std::size_t count;
  bool active;
};
// Per thread, so a run needs no lock. ClearChildren turns it on and, at its outermost level, hands
// in the last run.
thread_local ReleaseRun tRun{nullptr, 0, false};

void ReleasePiece(NodeBlock* block) {
  ReleaseRun& r = tRun;
  if (!r.active) {
    ReleasePieces(block, 1);
    return;
  }
  // A piece from another block ends the current run: the old block gets its count back in one step
  // and counting starts again at 0 for the new one.
  if (block != r.block) {
    if (r.block) ReleasePieces(r.block, r.count);
    r.block = block;
    r.count = 0;
  }
  ++r.count;
}

// Trivially destructible, so it stays usable while a thread ends.
struct BlockCursor {
  NodeBlock* block;
  std::size_t next;    // byte offset of the next piece
  std::size_t handed;  // pieces handed out
};
thread_local BlockCursor tCursor{nullptr, 0, 0};

void RetireBlock() {
  if (!tCursor.block) return;
  // The block was created with kHold on its count, and frees have been subtracted since. With 100
  // pieces handed out and 30 of them freed, the count is kHold - 30. Giving back kHold - 100
  // leaves 70, the pieces still in use. If all were freed already, this call frees the block.
  ReleasePieces(tCursor.block, kHold - tCursor.handed);
  tCursor.block = nullptr;
}

struct BlockRetirer {
  ~BlockRetirer() { RetireBlock(); }
};
// It holds no data and exists for its destructor. CarvePiece names it whenever it starts a block,
// because a thread_local that a thread never uses need not be constructed there, and then no
// destructor would run at the thread's end.
thread_local BlockRetirer tRetirer;

// The header of the piece at `bytes`: its block, none for a heap node.
NodeBlock*& HeaderOf(void* bytes) { return *reinterpret_cast<NodeBlock**>(static_cast<char*>(bytes) - kHeaderBytes); }

void* CarvePiece(std::size_t bytes) {
  const std::size_t need = PieceBytes(bytes);
  BlockCursor& c = tCursor;
  // A piece that ends exactly at the block's last byte still fits. Otherwise the rest of the block
  // stays unused and a new one is started.
  if (!c.block || c.next + need > kBlockBytes) {
    (void)&tRetirer;  // the thread's end retires its last block
    // Retiring clears the cursor before the allocation below, so if operator new throws, the
    // cursor holds no block and the next call simply tries again.
    RetireBlock();
    void* raw = ::operator new(kBlockBytes);
    c.block = new (raw) NodeBlock{{kHold}};
    c.next = sizeof(NodeBlock);
    c.handed = 0;
#if defined(SD_XML_ASAN)
    // The block starts out unreadable behind its header, and each carve opens just its own piece.
    // An access to a part not yet handed out is therefore reported.
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(c.block) + sizeof(NodeBlock), kBlockBytes - sizeof(NodeBlock));
#endif
  }
  char* piece = reinterpret_cast<char*>(c.block) + c.next;
  c.next += need;
  ++c.handed;
#if defined(SD_XML_ASAN)
  // The bytes asked for are opened, not the padding up to the next multiple of 8, so that an
  // overrun into the padding is caught too.
  ASAN_UNPOISON_MEMORY_REGION(piece, kHeaderBytes + bytes);
#endif
  *reinterpret_cast<NodeBlock**>(piece) = c.block;
  return piece + kHeaderBytes;
}

// Poisons a freed piece (it stays unreadable under ASan) and names its block.
NodeBlock* ForgetPiece(void* bytes, [[maybe_unused]] std::size_t size) {
  // The block has to be read before the poisoning below, which covers the header as well.
  NodeBlock* block = HeaderOf(bytes);
#if defined(SD_XML_ASAN)
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(bytes) - kHeaderBytes, kHeaderBytes + size);
#endif
  return block;
}

constexpr std::size_t kMaxPieceBytes = 2048;  // larger arrays live on the heap
// The first condition makes sure that a node fits the size meant for pieces. The second bounds
// what is lost when a piece does not fit the rest of a block.
static_assert(PieceBytes(sizeof(TXmlNode)) <= kMaxPieceBytes + kHeaderBytes &&
              kMaxPieceBytes * 4 < kBlockBytes);

}  // namespace

namespace sdxml_detail {

// An array of exactly 2048 bytes still comes from a block, one of 2049 from the heap. FreeArray
// must make the same choice.
void* AllocateArray(std::size_t bytes) { return bytes > kMaxPieceBytes ? ::operator new(bytes) : CarvePiece(bytes); }

// Heap arrays carry no header, so `size` alone tells the two kinds apart. It must be the size
// given to AllocateArray, or the wrong memory would be read as a block pointer.
void FreeArray(void* bytes, std::size_t size) noexcept {
  if (size > kMaxPieceBytes) ::operator delete(bytes);
  else ReleasePiece(ForgetPiece(bytes, size));
}

TXmlAttributeList::Piece* TXmlAttributeList::NewPiece(std::size_t count, std::size_t bytes) {
  auto* piece = static_cast<Piece*>(AllocateArray(PieceSize(count, bytes)));
  // The count has to be set before anyone asks for TextOf, which finds the text behind `count`
  // spans. Together with `bytes` it also gives clear() the size to free, so neither may change
  // while the piece lives.
  piece->count = count;
  piece->bytes = bytes;
  return piece;
}

void TXmlAttributeList::Install(Piece* piece) noexcept {
  clear();
  piece_ = piece;
}

void TXmlAttributeList::clear() noexcept {
  if (!piece_) return;
  FreeArray(piece_, PieceSize(piece_->count, piece_->bytes));
  piece_ = nullptr;
}

void TXmlAttributeList::AssignShortRun(const char* run, std::size_t n, const Span* spans, std::size_t count) {
  Piece* piece = NewPiece(count, n);
  std::memcpy(SpansOf(piece), spans, count * sizeof(Span));
  char* at = TextOf(piece);
  // Two moves that overlap in the middle cover any length of a size class
  // (a library call per tag cost more than the copy).
  const auto move = [&](auto chunk) {
    using Chunk = decltype(chunk);
    // For n = 40 the 32-byte chunk is used: the head covers bytes 0 to 31, the tail bytes 8 to 39.
    // The size classes below keep n between one and two chunks, so no gap is left and nothing
    // outside the run is read.
    Chunk head, tail;
    std::memcpy(&head, run, sizeof(Chunk));
    std::memcpy(&tail, run + n - sizeof(Chunk), sizeof(Chunk));
    std::memcpy(at, &head, sizeof(Chunk));
    std::memcpy(at + n - sizeof(Chunk), &tail, sizeof(Chunk));
  };
  struct B32 {
    char b[32];
  };
  struct B16 {
    char b[16];
  };
  if (n > 64)
    std::memcpy(at, run, n);
  else if (n >= 32)
    move(B32{});
  else if (n >= 16)
    move(B16{});
  else if (n >= 8)
    move(std::uint64_t{});
  else if (n >= 4)
    move(std::uint32_t{});
  else
    for (std::size_t i = 0; i < n; ++i) at[i] = run[i];
  Install(piece);
}

void TXmlAttributeList::Assign(const std::string_view* pairs, std::size_t count) {
  // empty() tests the pointer, so a list without pairs must have no piece at all. An installed
  // piece with count 0 would make a node without attributes look as if it had some.
  if (count == 0) {
    clear();
    return;
  }
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += pairs[i].size();
  // The new piece is filled before the old one goes: the views may point into it.
  Piece* piece = NewPiece(count, bytes);
  Span* spans = SpansOf(piece);
  char* at = TextOf(piece);
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(at + used, pairs[i].data(), pairs[i].size());
    // Offsets count from the start of the text, and the pairs lie without gaps: pairs of 5 and 7
    // bytes get the spans 0 to 5 and 5 to 12.
    spans[i] = {used, used + pairs[i].size()};
    used += pairs[i].size();
  }
  Install(piece);
}

std::vector<std::string_view> TXmlAttributeList::Views() const {
  std::vector<std::string_view> pairs;
  // One place more than needed now, so that PushBack can append its pair without a second
  // allocation.
  pairs.reserve(size() + 1);
  for (const std::string_view a : *this) pairs.push_back(a);
  return pairs;
}

void TXmlAttributeList::PushBack(std::string_view pair) {
  std::vector<std::string_view> pairs = Views();
  pairs.push_back(pair);
  Assign(pairs.data(), pairs.size());
}

// `index` must be below size(); it is not checked. `pair` may point into this list, since Assign
// copies everything before it frees the old piece.
void TXmlAttributeList::Replace(std::size_t index, std::string_view pair) {
  std::vector<std::string_view> pairs = Views();
  pairs[index] = pair;
  Assign(pairs.data(), pairs.size());
}

}  // namespace sdxml_detail

void* TXmlNode::operator new(std::size_t size) {
  // Sizes are compared because derived classes inherit this operator. One that adds no fields has
  // the same size and is carved like a plain node.
  if (size == sizeof(TXmlNode)) return CarvePiece(size);
  // A larger node of a derived class: from the heap, with a header saying so.
  char* raw = static_cast<char*>(::operator new(size + 16));
  *reinterpret_cast<NodeBlock**>(raw + 16 - kHeaderBytes) = nullptr;
  // The node starts 16 bytes into the heap memory, which keeps the alignment operator new gives.
  // The header word just before it is null, and operator delete recognises a heap node by that.
  return raw + 16;
}

void TXmlNode::operator delete(void* node, std::size_t size) noexcept {
  if (!node) return;
  if (!HeaderOf(node)) {
    ::operator delete(static_cast<char*>(node) - 16);
    return;
  }
  ReleasePiece(ForgetPiece(node, size));
}

// ---- construction and structure ---------------------------------------------------

TXmlNode::TXmlNode(TsdXmlDocument* document) : document_(document) {}
TXmlNode::TXmlNode(TsdXmlDocument* document, const std::string& name) : document_(document) { SetName(name); }
// `value` is plain text and gets escaped here, unlike SetValue, which stores text that is escaped
// already.
TXmlNode::TXmlNode(TsdXmlDocument* document, const std::string& name, const std::string& value)
    : document_(document) {
  SetName(name);
  SetValueText(value);
}
TXmlNode::TXmlNode(TsdXmlDocument* document, TXmlElementType type) : document_(document), elementType_(type) {}

// The parent's child list is not touched. A node that still has a parent must be freed through
// DeleteChild or RemoveFromParent, or the parent keeps a pointer to freed memory.
TXmlNode::~TXmlNode() { ClearChildren(); }

// This node is cleared before the source is read, so the source must be neither this node nor one
// below it.
void TXmlNode::Assign(const TXmlNode& source) {
  Clear();
  std::string text;
  if (TsdXmlDocument* doc = source.document_) {
    const TXmlOutputStyle old = doc->OutputStyle;
    // The style is a setting of the source's document, so it is changed for the duration of the
    // save and put back on both ways out, also when saving throws.
    doc->OutputStyle = osCompact;
    try {
      text = source.SaveNodeToText();
    } catch (...) {
      doc->OutputStyle = old;
      throw;
    }
    doc->OutputStyle = old;
  } else {
    text = source.SaveNodeToText();
  }
  LoadNodeFromText(text);
}

// The whole name is checked before anything is stored, so a refused name leaves the old one in
// place.
void TXmlNode::SetName(const std::string& name) {
  for (char c : name)
    if (sdxml::IsWhite(c)) throw EXmlError(sdmsg::Fmt(sdmsg::kIllegalNodeNameChar, name));
  name_ = name;
  // The parent finds children through its name bits, so the new name's bit must be added or
  // FindChild would miss this node. The old name's bit stays set, which costs at most a needless
  // scan.
  if (parent_) parent_->NoteChildName(name_);
}

// Names that SameText treats as equal must get the same bit, hence the lower case. "Name" and
// "NAME" both give 4 * 31 + 110 * 7 + 101 = 995, and 995 & 63 = 35. Different names may share a
// bit, so a set bit still needs the comparison. The empty name is handled first because it has no
// front or back.
std::uint64_t TXmlNode::NameBit(std::string_view name) {
  if (name.empty()) return 1;
  auto lower = [](char c) { return static_cast<unsigned>(c >= 'A' && c <= 'Z' ? c + 32 : c) & 0xFFu; };
  const unsigned h = static_cast<unsigned>(name.size()) * 31u + lower(name.front()) * 7u + lower(name.back());
  return std::uint64_t{1} << (h & 63u);
}

TXmlNode* TXmlNode::Child(int index) const {
  return index >= 0 && index < ChildCount() ? children_[static_cast<std::size_t>(index)] : nullptr;
}

// The lookup is const but stores the hint, so two threads must not look up children of the same
// node at the same time without a lock.
TXmlNode* TXmlNode::FindChild(std::string_view name) const {
  const std::uint64_t bit = NameBit(name);
  if (!(childNames_ & bit)) return nullptr;
  const std::size_t n = children_.size();
  // A name of a class seen once is unique, so it may be looked for from
  // the hint on; otherwise the first in order wins.
  const std::size_t start = (sharedNames_ & bit) || lastFound_ + 1 >= n ? 0 : lastFound_ + 1;
  for (std::size_t k = 0; k < n; ++k) {
    // The scan wraps round: with 5 children and the last hit at 1, it visits 2, 3, 4, 0, 1.
    // Reading keys in the order they were written thus usually hits at the first comparison.
    const std::size_t i = start + k < n ? start + k : start + k - n;
    if (SameText(children_[i]->name_, name)) {
      lastFound_ = static_cast<std::uint32_t>(i);
      return children_[i];
    }
  }
  return nullptr;
}

// Scans in order from `from` and neither uses nor moves the hint. A negative `from` counts as 0.
// To walk all children of one name, pass the last result plus 1.
int TXmlNode::FindChildIndex(std::string_view name, int from) const {
  if (!(childNames_ & NameBit(name))) return -1;
  for (int i = std::max(from, 0); i < ChildCount(); ++i)
    if (SameText(children_[static_cast<std::size_t>(i)]->name_, name)) return i;
  return -1;
}

// The list is emptied even when nothing matches. The nodes put into it still belong to this node.
void TXmlNode::FindChildren(std::string_view name, std::vector<TXmlNode*>& list) const {
  list.clear();
  if (!(childNames_ & NameBit(name))) return;
  for (TXmlNode* c : children_)
    if (SameText(c->name_, name)) list.push_back(c);
}

// The names are copied, so the views need not outlive the call. The table is at least four times
// as long as the list of names, which keeps probes short and guarantees the empty slot that ends
// each search: 3 names get 16 slots.
TXmlKeyTable::TXmlKeyTable(std::span<const std::string_view> names) : names_(names.begin(), names.end()) {
  std::size_t size = 8;
  while (size < names_.size() * 4) size *= 2;
  slots_.assign(size, Slot{0, 0});
  for (std::size_t k = 0; k < names_.size(); ++k) {
    const std::uint32_t h = Hash(names_[k]);
    std::size_t s = h & (size - 1);
    while (slots_[s].key) s = (s + 1) & (size - 1);
    slots_[s] = Slot{h, static_cast<std::uint32_t>(k + 1)};
  }
}

// The result must be equal for any two names SameText accepts as equal. The reverse is not needed,
// because the lookup compares the names as well.
std::uint32_t TXmlKeyTable::Hash(std::string_view name) {
  // The first and last eight bytes (overlapping in shorter names) and the
  // length: a few steps whatever the length. Setting bit 5 of every byte
  // makes the letters of both cases one, which is all equal names need.
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else {
    // Up to three bytes are packed into the low end of `a`, while `b` stays 0. The empty name
    // works too.
    for (std::size_t i = 0; i < n; ++i) a |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  constexpr std::uint64_t kFold = 0x2020202020202020u;
  const std::uint64_t h = ((a | kFold) * 0x9E3779B97F4A7C15u) ^ ((b | kFold) * 0xC2B2AE3D27D4EB4Fu) ^ n;
  return static_cast<std::uint32_t>(h >> 32) ^ static_cast<std::uint32_t>(h);
}

// `found` must have room for keys.Size() pointers. Keys without a child are left null, and the
// hint of FindChild is not used or moved.
void TXmlNode::FindChildren(const TXmlKeyTable& keys, const TXmlNode** found) const {
  const std::size_t count = keys.names_.size();
  std::fill(found, found + count, nullptr);
  const std::size_t mask = keys.slots_.size() - 1;
  for (const TXmlNode* c : children_) {
    const std::uint32_t h = TXmlKeyTable::Hash(c->name_);
    // The probe goes on to the next empty slot even after a match, so a name listed twice in the
    // table gets its child in both places.
    for (std::size_t s = h & mask; keys.slots_[s].key; s = (s + 1) & mask) {
      const TXmlKeyTable::Slot slot = keys.slots_[s];
      const std::size_t k = slot.key - 1;
      // The first child of a name wins, as in FindChild.
      if (slot.hash == h && !found[k] && SameText(keys.names_[k], c->name_)) found[k] = c;
    }
  }
}

TXmlNode* TXmlNode::AddChild(const std::string& name) {
  // The unique_ptr keeps the node until the child list holds it, so it is freed if growing the
  // list throws.
  auto node = std::make_unique<TXmlNode>(document_, name);
  AddChildNode(node.get());
  return node.release();
}

TXmlNode* TXmlNode::InsertChild(int index, const std::string& name) {
  if (index < 0 || index > ChildCount()) return nullptr;
  auto node = std::make_unique<TXmlNode>(document_, name);
  InsertChildNode(index, node.get());
  return node.release();
}

// The node must not be in another parent's list; take it out with ExtractChild first, as nothing
// here detaches it. Its document pointer is left as it is.
void TXmlNode::AddChildNode(TXmlNode* node) {
  if (!node) return;
  children_.push_back(node);
  // Adopting comes after the insertion, which can throw; until then the node's parent is
  // unchanged.
  Adopt(node);
}

// ChildCount() as index appends. With an index out of range the node is not taken over and stays
// the caller's to free.
void TXmlNode::InsertChildNode(int index, TXmlNode* node) {
  if (!node || index < 0 || index > ChildCount()) return;
  children_.insert(children_.begin() + index, node);
  Adopt(node);
}

TXmlNode* TXmlNode::ChildOrNew(const std::string& name) {
  TXmlNode* c = FindChild(name);
  return c ? c : AddChild(name);
}

void TXmlNode::DeleteChild(int index) {
  if (index < 0 || index >= ChildCount()) return;
  TXmlNode* c = children_[static_cast<std::size_t>(index)];
  children_.erase(children_.begin() + index);
  delete c;
}

// The name bits stay set although the child is gone, since another child may share them. The hint
// may now point past the end, which FindChild allows for.
TXmlNode* TXmlNode::ExtractChild(TXmlNode* node) {
  const auto it = std::find(children_.begin(), children_.end(), node);
  if (it == children_.end()) return nullptr;
  children_.erase(it);
  node->parent_ = nullptr;
  return node;
}

void TXmlNode::ClearChildren() {
  // As `delete` would, but the pieces of the whole subtree (nodes and their
  // arrays) are given back a block at a time.
  if (children_.empty()) {
    childNames_ = sharedNames_ = 0;
    return;
  }
  ReleaseRun& r = tRun;
  // Deleting a child runs this method again for its own children. The inner calls find the run
  // active and leave the final hand-in to the outermost one.
  const bool outermost = !r.active;
  r.active = true;
  for (TXmlNode* c : children_) delete c;
  children_.clear();
  // With no children left, the bits can be reset without hiding anyone.
  childNames_ = sharedNames_ = 0;
  if (outermost) {
    // The last run was not ended by a change of block, so it is given back here. Without this its
    // block would never be freed.
    if (r.block) ReleasePieces(r.block, r.count);
    r = ReleaseRun{nullptr, 0, false};
  }
}

// A node without a parent, such as a document's root, is left alone. Otherwise the node is gone on
// return and must not be used again.
void TXmlNode::RemoveFromParent() {
  if (parent_) {
    TXmlNode* p = parent_;
    p->ExtractChild(this);
    delete this;
  }
}

// The element type, the document and the place under the parent are kept.
void TXmlNode::Clear() {
  name_.clear();
  value_.clear();
  attributes_.clear();
  ClearChildren();
}

bool TXmlNode::Utf8() const { return document_ ? document_->UnicodeAsUtf8 : XmlDefaults().UnicodeAsUtf8; }

int TXmlNode::Indent() const {
  int depth = 0;
  for (const TXmlNode* p = parent_; p; p = p->parent_) ++depth;
  return depth;
}

// ---- attributes ------------------------------------------------------------------------

namespace {

// A pair without "=" is all name.
std::string_view PairName(std::string_view pair) {
  const std::size_t eq = pair.find('=');
  return pair.substr(0, eq == std::string_view::npos ? pair.size() : eq);
}

// The value part of a stored pair, unquoted (a doubled quote stands for one).
std::string PairValue(std::string_view pair) {
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view v = pair.substr(eq + 1);
  // Fewer than two characters cannot hold a pair of quotes, so the value is returned as it stands:
  // a=5 gives 5.
  if (v.size() < 2) return std::string(v);
  if (!sdxml::IsQuote(v[0])) return {};
  const char q = v[0];
  std::string out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == q) {
      // A doubled quote gives one and the scan goes on; a single one ends the value. 'it''s'
      // becomes it's.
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

std::string MakePair(const std::string& name, const std::string& text) {
  const std::string escaped = sdxml::Escape(text);
  // Double quotes are used unless the escaped text still contains one; then the pair is put in
  // apostrophes.
  const char q = escaped.find('"') == std::string::npos ? '"' : '\'';
  std::string pair;
  pair.reserve(name.size() + escaped.size() + 3);
  pair += name;
  pair += '=';
  pair += q;
  pair += escaped;
  pair += q;
  return pair;
}

}  // namespace

std::string TXmlNode::AttributeName(int index) const {
  if (index < 0 || index >= AttributeCount()) return {};
  return std::string(PairName(attributes_[static_cast<std::size_t>(index)]));
}

bool TXmlNode::HasAttribute(std::string_view name) const {
  for (const std::string_view a : attributes_)
    if (SameText(PairName(a), name)) return true;
  return false;
}

std::string TXmlNode::AttributeText(std::string_view name) const {
  for (const std::string_view a : attributes_)
    if (SameText(PairName(a), name)) return ResolveEntities(PairValue(a));
  return {};
}

// No check for an existing attribute: adding a name twice stores two pairs, and AttributeText
// returns the first. WriteAttributeText replaces instead.
void TXmlNode::AddAttribute(const std::string& name, const std::string& text) {
  attributes_.PushBack(MakePair(name, text));
}

void TXmlNode::AddAttribute(const std::string& name, int value) { AddAttribute(name, std::to_string(value)); }

void TXmlNode::WriteAttributeText(const std::string& name, const std::string& text) {
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (SameText(PairName(attributes_[i]), name)) {
      attributes_.Replace(i, MakePair(name, text));
      return;
    }
  }
  AddAttribute(name, text);
}

void TXmlNode::WriteAttributeInt(const std::string& name, int value) { WriteAttributeText(name, std::to_string(value)); }

// An attribute that is present but empty also gives the fallback, as it cannot be told from an
// absent one here.
std::string TXmlNode::ReadAttributeText(std::string_view name, const std::string& fallback) const {
  std::string t = AttributeText(name);
  return t.empty() ? fallback : t;
}

int TXmlNode::ReadAttributeInt(std::string_view name, int fallback) const {
  int v = 0;
  return sdxml::ParseInt(AttributeText(name), v) ? v : fallback;
}

// ---- own value ------------------------------------------------------------------------------

std::string TXmlNode::ResolveEntities(const std::string& text) const { return sdxml::ResolveEntities(text, Utf8()); }

std::string TXmlNode::ValueText() const { return ResolveEntities(value_); }

void TXmlNode::SetValueText(const std::string& text) { value_ = sdxml::Escape(text); }

int TXmlNode::ValueAsInt(int fallback) const {
  int v = 0;
  return sdxml::ParseInt(value_, v) ? v : fallback;
}

double TXmlNode::ValueAsFloat(double fallback) const {
  double v = 0;
  return sdxml::ParseFloat(value_, v) ? v : fallback;
}

// "yes" and "True" are true, "n" is false. Anything else, such as "1", "0" or a leading blank,
// gives the fallback.
bool TXmlNode::ValueAsBool(bool fallback) const {
  // Only the first letter decides ("TRUE" and "FALSE" begin with theirs).
  if (value_.empty()) return fallback;
  const char c = value_[0] >= 'a' && value_[0] <= 'z' ? static_cast<char>(value_[0] - 32) : value_[0];
  if (c == 'T' || c == 'Y') return true;
  if (c == 'F' || c == 'N') return false;
  return fallback;
}

TDateTime TXmlNode::ValueAsDate(TDateTime fallback) const {
  const std::string t = ValueText();
  if (t.size() < 10) return fallback;
  const std::string_view s(t);
  int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
  // Fields are taken by position and the characters between them are not checked. In
  // "2024-03-05T10:30:15.250Z" the year is at 0, the month at 5, the day at 8, the hour at 11, the
  // minute at 14, the second at 17 and the milliseconds at 20.
  if (!sdxml::ParseInt(s.substr(0, 4), y) || !sdxml::ParseInt(s.substr(5, 2), mo) ||
      !sdxml::ParseInt(s.substr(8, 2), d))
    return fallback;
  if (t.size() > 16) {
    if (!sdxml::ParseInt(s.substr(11, 2), h) || !sdxml::ParseInt(s.substr(14, 2), mi)) return fallback;
    // Seconds and milliseconds that are missing or malformed count as 0, whereas a bad hour or
    // minute gives the fallback for the whole value.
    if (t.size() < 19 || !sdxml::ParseInt(s.substr(17, 2), sec)) sec = 0;
    if (t.size() < 23 || !sdxml::ParseInt(s.substr(20, 3), ms)) ms = 0;
  }
  TDateTime v = 0;
  return sdxml::EncodeDateTime(y, mo, d, h, mi, sec, ms, v) ? v : fallback;
}

// ---- typed child values -----------------------------------------------------------------------

int TXmlNode::ReadInt(std::string_view name, int fallback) const {
  const TXmlNode* c = FindChild(name);
  return c ? c->ValueAsInt(fallback) : fallback;
}

double TXmlNode::ReadFloat(std::string_view name, double fallback) const {
  const TXmlNode* c = FindChild(name);
  return c ? c->ValueAsFloat(fallback) : fallback;
}

bool TXmlNode::ReadBool(std::string_view name, bool fallback) const {
  const TXmlNode* c = FindChild(name);
  return c ? c->ValueAsBool(fallback) : fallback;
}

// A child that exists but is empty gives empty text; the fallback is for an absent child.
std::string TXmlNode::ReadText(std::string_view name, const std::string& fallback) const {
  const TXmlNode* c = FindChild(name);
  return c ? c->ValueText() : fallback;
}

namespace {

std::string WideToInternal(const std::u16string& text, bool utf8) {
  if (utf8) return Utf16ToUtf8(text);
  std::string out;
  for (char16_t c : text) {
    const std::uint8_t b = UnicodeToCodePage(c);
    // UnicodeToCodePage returns 0 both for character 0 and for one without a byte. The test of `c`
    // tells them apart, so the first is kept and the second becomes '?'.
    out += b || c == 0 ? static_cast<char>(b) : '?';
  }
  return out;
}

std::u16string InternalToWide(const std::string& text, bool utf8) {
  if (utf8) return Utf8ToUtf16(text);
  std::u16string out;
  for (char c : text) out += static_cast<char16_t>(CodePageToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace

std::u16string TXmlNode::ReadWideText(std::string_view name, const std::u16string& fallback) const {
  return InternalToWide(ReadText(name, WideToInternal(fallback, Utf8())), Utf8());
}

// Differs from ReadInt in that a child with malformed text raises instead of giving the fallback,
// so callers must expect an exception.
TColor TXmlNode::ReadColor(std::string_view name, TColor fallback) const {
  const TXmlNode* c = FindChild(name);
  if (!c) return fallback;
  const std::string t = c->ValueText();
  int v = 0;
  if (!sdxml::ParseInt(t, v)) throw EConvertError(sdmsg::Fmt(sdmsg::kInvalidInteger, t));
  return v;
}

TDateTime TXmlNode::ReadDate(std::string_view name, TDateTime fallback) const {
  const TXmlNode* c = FindChild(name);
  return c ? c->ValueAsDate(fallback) : fallback;
}

void TXmlNode::ReadFontNode(std::string_view name, TXmlFont& font) const {
  font.Bold = font.Italic = font.Underline = font.Strikeout = false;
  const TXmlNode* n = FindChild(name);
  if (!n) {
    font.Name = "Arial";
    font.Color = 0;
    font.Size = 14;
    return;
  }
  font.Name = n->ReadText("Name", "Arial");
  font.Color = n->ReadColor("Color", 0);
  font.Size = n->ReadInt("Size", 14);
  font.Bold = n->ReadBool("Bold", false);
  font.Italic = n->ReadBool("Italic", false);
  font.Underline = n->ReadBool("Underline", false);
  font.Strikeout = n->ReadBool("Strikeout", false);
}

void TXmlNode::ReadPenNode(std::string_view name, TXmlPen& pen) const {
  const TXmlNode* n = FindChild(name);
  if (!n) {
    pen = TXmlPen{};
    return;
  }
  pen.Color = n->ReadColor("Color", 0);
  pen.Mode = n->ReadInt("Mode", 4);
  pen.Style = n->ReadInt("Style", 0);
  pen.Width = n->ReadInt("Width", 1);
}

void TXmlNode::ReadBrushNode(std::string_view name, TXmlBrush& brush) const {
  const TXmlNode* n = FindChild(name);
  if (!n) {
    brush.HasBitmap = false;
    brush.Color = clWhite;
    brush.Style = 0;
    return;
  }
  // HasBitmap is left as the caller set it when the node exists.
  brush.Color = n->ReadColor("Color", clWhite);
  brush.Style = n->ReadInt("Style", 0);
}

namespace {

// Nodes without a document follow the process-wide setting.
bool WritesDefaults(const TsdXmlDocument* doc) { return doc ? doc->WriteDefaults : XmlDefaults().WriteDefaults; }

std::string Hex(int value, int digits) {
  char buf[16];
  // `digits` is a minimum, padded with zeros: 255 with 4 digits gives $00FF, and longer values are
  // not cut. Negative values appear in two's complement, so -1 gives $FFFFFFFF. With the clamp to
  // 8, the text always fits the buffer.
  std::snprintf(buf, sizeof buf, "$%.*X", std::clamp(digits, 0, 8), static_cast<unsigned>(value));
  return buf;
}

}  // namespace

void TXmlNode::WriteInt(const std::string& name, int value, int fallback) {
  if (WritesDefaults(document_) || value != fallback) ChildOrNew(name)->SetValueText(std::to_string(value));
}

void TXmlNode::WriteHexInt(const std::string& name, int value, int digits, int fallback) {
  if (WritesDefaults(document_) || value != fallback) ChildOrNew(name)->SetValueText(Hex(value, digits));
}

void TXmlNode::WriteFloat(const std::string& name, double value, double fallback) {
  // A NaN differs from every fallback, itself included, so it is written even when defaults are
  // skipped.
  if (WritesDefaults(document_) || value != fallback)
    ChildOrNew(name)->SetValueText(sdxml::FormatFloat(value, XmlDecimalSeparator()));
}

void TXmlNode::WriteBool(const std::string& name, bool value, bool fallback) {
  if (WritesDefaults(document_) || value != fallback) ChildOrNew(name)->SetValueText(value ? "True" : "False");
}

void TXmlNode::WriteText(const std::string& name, const std::string& text, const std::string& fallback) {
  if (WritesDefaults(document_) || text != fallback) ChildOrNew(name)->SetValueText(text);
}

void TXmlNode::WriteWideText(const std::string& name, const std::u16string& text, const std::u16string& fallback) {
  WriteText(name, WideToInternal(text, Utf8()), WideToInternal(fallback, Utf8()));
}

void TXmlNode::WriteColor(const std::string& name, TColor value, TColor fallback) {
  // The comparison uses the colour as given, before ColorToRGB converts it for storing.
  if (WritesDefaults(document_) || value != fallback) ChildOrNew(name)->SetValueText(Hex(ColorToRGB(value), 8));
}

void TXmlNode::WriteDate(const std::string& name, TDateTime value, TDateTime fallback) {
  if (!WritesDefaults(document_) && value == fallback) return;
  int y, mo, d, h, mi, s, ms;
  sdxml::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char buf[48];
  // Whole days are written in the 10-character form, which ValueAsDate reads as a date alone;
  // others get the 24-character form with the time. 1.5 becomes 1899-12-31T12:00:00.000Z.
  if (value != std::floor(value))
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", y, mo, d, h, mi, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d", y, mo, d);
  ChildOrNew(name)->SetValueText(buf);
}

void TXmlNode::WriteFontNode(const std::string& name, const TXmlFont& font) {
  // The node is created even when every value below is skipped as a default. ReadFontNode then
  // finds it empty and fills in the same defaults.
  TXmlNode* n = ChildOrNew(name);
  n->WriteText("Name", font.Name, "Arial");
  n->WriteColor("Color", font.Color, 0);
  n->WriteInt("Size", font.Size, 14);
  n->WriteBool("Bold", font.Bold, false);
  n->WriteBool("Italic", font.Italic, false);
  n->WriteBool("Underline", font.Underline, false);
  n->WriteBool("Strikeout", font.Strikeout, false);
}

void TXmlNode::WritePenNode(const std::string& name, const TXmlPen& pen) {
  TXmlNode* n = ChildOrNew(name);
  n->WriteColor("Color", pen.Color, 0);
  n->WriteInt("Mode", pen.Mode, 0);
  n->WriteInt("Style", pen.Style, 0);
  n->WriteInt("Width", pen.Width, 0);
}

void TXmlNode::WriteBrushNode(const std::string& name, const TXmlBrush& brush) {
  TXmlNode* n = ChildOrNew(name);
  n->WriteColor("Color", brush.Color, 0);
  n->WriteInt("Style", brush.Style, 0);
}
