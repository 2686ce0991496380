// The XML reader against its former self (xml_former_parser.h): thousands of
// random documents, well formed, damaged and hostile, must give the same tree
// (names, types, values, attribute pairs, order, children) or the same error,
// and name lookups must find what the former linear scans found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"
#include "tests/storage/xml_former_parser.h"

namespace {

using Rng = std::mt19937;

// Gives a value from 0 to n - 1. n must be above zero, since the draw is reduced modulo n.
int Pick(Rng& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

// Shape, shape and SHAPE differ only in case, so siblings often share a name as far as the
// case-blind lookups are concerned, and order decides which one is found.
const char* const kNames[] = {"a", "B", "Shape", "shape", "SHAPE", "Name", "DocLeft", "doctop", "x1", "Anchors",
                              "ConstraintMinHeight", "ClassName", "p-q", "_z", "Visible", "AllowSelect"};

std::string RandomName(Rng& rng) {
  std::string n = kNames[Pick(rng, sizeof kNames / sizeof kNames[0])];
  // One name in four has about half of its lower-case letters raised. Subtracting 32 does this in
  // ASCII: 'a' is 97 and 'A' is 65.
  if (Pick(rng, 4) == 0)
    for (char& c : n)
      if (Pick(rng, 2) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return n;
}

std::string RandomSpace(Rng& rng) {
  static const char* const kSpace[] = {" ", "  ", "\t", "\r\n", "\n", "\r", " \r\n  "};
  return kSpace[Pick(rng, 7)];
}

// Joins up to four pieces, possibly none. The pieces mix resolvable and unknown entities, both
// quote marks, fragments of markup, and the same accented letter once as two UTF-8 bytes and once
// as the single byte E9, which is not valid UTF-8 by itself.
std::string RandomText(Rng& rng) {
  static const char* const kBits[] = {"Text", " ", "12.5", "&amp;", "&lt;", "&#65;", "&bogus;", "\r\n", "  ",
                                      "\xC3\xA9", "\xE9", "=", "'", "\"", "x", "]]", "-", "?", "&#x42;"};
  std::string t;
  for (int k = Pick(rng, 5); k > 0; --k) t += kBits[Pick(rng, sizeof kBits / sizeof kBits[0])];
  return t;
}

std::string RandomAttribute(Rng& rng) {
  std::string a = RandomName(rng);
  const int form = Pick(rng, 10);
  const char q = Pick(rng, 3) ? '"' : '\'';
  std::string value = RandomText(rng);
  // About half of the quote marks that match the delimiter become 'q'. The rest stay and end the
  // value too early, so both sound and broken attributes come out.
  for (char& c : value)
    if (c == q && Pick(rng, 2)) c = 'q';
  // Values 7 to 9 fall to the default, so about three attributes in ten take the plain quoted
  // form. Case 5 puts arbitrary text after the equals sign without quotes.
  switch (form) {
    case 0: return a;  // no value
    case 1: return a + RandomSpace(rng) + "=" + RandomSpace(rng) + q + value + q;
    case 2: return a + "=" + RandomSpace(rng) + q + value + q;
    case 3: return a + RandomSpace(rng) + "=" + q + value + q;
    case 4: return a + "=" + std::string(1, static_cast<char>('0' + Pick(rng, 10)));
    case 5: return a + "=" + value;
    // With the value x and double quotes this writes a="x"""x", three quote marks in a row in the
    // middle.
    case 6: return a + "=" + q + value + q + q + q + value + q;  // a doubled quote inside
    default: return a + "=" + q + value + q;
  }
}

// Appends one element and, by recursion, its content to out. An element at depth 5 gets no
// children, so a root started at depth 0 spans at most six levels.
void RandomElement(Rng& rng, std::string& out, int depth) {
  const std::string name = RandomName(rng);
  out += '<';
  if (Pick(rng, 20) == 0) out += RandomSpace(rng);
  out += name;
  for (int k = Pick(rng, 4); k > 0; --k) out += RandomSpace(rng) + RandomAttribute(rng);
  if (Pick(rng, 6) == 0) out += RandomSpace(rng);
  if (Pick(rng, 4) == 0) {
    out += "/>";
    return;
  }
  out += '>';
  if (Pick(rng, 2)) out += RandomText(rng);
  // Growth stays level: on average two children, of which two thirds are elements, under the three
  // quarters of elements that are not self-closed, make 2 * 2/3 * 3/4 = 1 child element per
  // element.
  const int children = depth > 4 ? 0 : Pick(rng, 5);
  for (int k = 0; k < children; ++k) {
    switch (Pick(rng, 12)) {
      case 0: out += "<!--" + RandomText(rng) + "-->"; break;
      case 1: out += "<![CDATA[" + RandomText(rng) + "]]>"; break;
      case 2: out += "<?pi " + RandomText(rng) + "?>"; break;
      case 3: out += "<!x " + RandomText(rng) + ">"; break;
      default: RandomElement(rng, out, depth + 1); break;
    }
    if (Pick(rng, 3) == 0) out += RandomSpace(rng);
    if (Pick(rng, 5) == 0) out += RandomText(rng);
  }
  out += "</";
  if (Pick(rng, 10) == 0) out += RandomSpace(rng);
  // One end tag in thirty takes a freshly drawn name, which is usually a mismatch but can by
  // chance be the right name or differ only in case.
  out += Pick(rng, 30) == 0 ? RandomName(rng) : name;
  if (Pick(rng, 10) == 0) out += RandomSpace(rng);
  out += '>';
}

// Builds a prolog whose parts are each optional, then a root, then content that may trail it, and
// last applies the damage. Many results are therefore not well formed even when no damage is done.
std::string RandomDocument(Rng& rng) {
  std::string s;
  if (Pick(rng, 4) == 0) s += "\xEF\xBB\xBF";
  if (Pick(rng, 2)) {
    // The last entry spells its first letter as a character reference: 85 is the code of U.
    static const char* const kEnc[] = {"UTF-8", "utf-8", "windows-1252", "&#85;TF-8"};
    s += "<?xml version=\"1.0\" encoding=\"" + std::string(kEnc[Pick(rng, 4)]) + "\"?>" + RandomSpace(rng);
  }
  if (Pick(rng, 5) == 0) s += "<?xml-stylesheet " + RandomText(rng) + " ?>";
  if (Pick(rng, 5) == 0) s += "<!-- " + RandomText(rng) + " -->";
  if (Pick(rng, 8) == 0) s += "<!DOCTYPE r>";
  RandomElement(rng, s, 0);
  if (Pick(rng, 4) == 0) s += RandomSpace(rng);
  // A second top-level element, started at depth 3 so that it has at most three levels.
  if (Pick(rng, 10) == 0) RandomElement(rng, s, 3);
  if (Pick(rng, 10) == 0) s += "<![CDATA[x]]>";
  // Damage: cut, repeat, insert stray markup or bytes, including NUL.
  static const char* const kStray[] = {"<", ">", "</", "/>", "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>", "\"",
                                       "'", "=", " ", "\r\n", "<!", "&", "\x80"};
  // About one document in three is damaged, one to four times. The loop stops once the text is
  // empty, because the repeat case below takes a remainder by s.size().
  for (int k = Pick(rng, 3) == 0 ? 1 + Pick(rng, 4) : 0; k > 0 && !s.empty(); --k) {
    // The position may equal the size. Erase, insert and resize accept that, while overwriting a
    // byte needs the bounds check in its own case.
    const std::size_t at = rng() % (s.size() + 1);
    switch (Pick(rng, 5)) {
      case 0: s.erase(at, 1 + rng() % 8); break;
      case 1: s.insert(at, s.substr(rng() % s.size(), rng() % 16)); break;
      case 2:
        // The count-and-character form is needed here: passed as a C string, a NUL would read as
        // an empty string and insert nothing.
        if (Pick(rng, 4) == 0) s.insert(at, 1, '\0');
        else s.insert(at, kStray[Pick(rng, sizeof kStray / sizeof kStray[0])]);
        break;
      case 3:
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      default: s.resize(at); break;
    }
  }
  return s;
}

// Compares two trees node by node. The path in a message names the ancestors, not the node itself:
// the root has the path it was called with, and children of a root R get "/R". A failed ASSERT
// leaves only the current call, so callers must ask HasFatalFailure before relying on equal trees.
void ExpectSameNode(const TXmlNode& node, const former::Node& ref, const std::string& path) {
  ASSERT_EQ(node.ElementType(), ref.type) << path;
  ASSERT_EQ(node.Name(), ref.name) << path;
  ASSERT_EQ(node.Value(), ref.value) << path;
  ASSERT_EQ(node.AttributeCount(), static_cast<int>(ref.attributes.size())) << path;
  for (int i = 0; i < node.AttributeCount(); ++i)
    ASSERT_EQ(node.AttributePair(i), ref.attributes[static_cast<std::size_t>(i)]) << path;
  // The counts must agree before the loop, which runs to the node's count but also indexes the
  // former node's children.
  ASSERT_EQ(node.ChildCount(), static_cast<int>(ref.children.size())) << path;
  for (int i = 0; i < node.ChildCount(); ++i) {
    ASSERT_EQ(node.Child(i)->Parent(), &node) << path;
    ExpectSameNode(*node.Child(i), *ref.children[static_cast<std::size_t>(i)], path + "/" + ref.name);
  }
}

// A key table of some of `names` (in either case, some twice, some absent)
// finds for every key what FindChild finds.
void ExpectSameKeyLookups(const TXmlNode& node, std::vector<std::string> names, Rng& rng) {
  for (int k = Pick(rng, 4); k > 0; --k) names.push_back(RandomName(rng));
  std::shuffle(names.begin(), names.end(), rng);
  // Keeps between none and all of the names, so empty tables are tried too.
  names.resize(static_cast<std::size_t>(Pick(rng, static_cast<int>(names.size()) + 1)));
  // The repeat is added before the case changes below, so the two equal keys may end up in
  // different case.
  if (!names.empty() && Pick(rng, 3) == 0) names.push_back(names[0]);
  for (std::string& n : names)
    if (Pick(rng, 3) == 0)
      for (char& c : n) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
  // The views borrow the text of names, so names must not be changed from here on.
  std::vector<std::string_view> views(names.begin(), names.end());
  const TXmlKeyTable table(views);
  ASSERT_EQ(table.Size(), names.size());
  // Every slot starts as &node, which is no child of itself. A slot that FindChildren leaves
  // unwritten therefore shows up, and an absent key has to be set to nullptr.
  std::vector<const TXmlNode*> found(names.size() + 1, &node);  // one past: must stay untouched
  node.FindChildren(table, found.data());
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(found[i], node.FindChild(names[i])) << names[i];
  ASSERT_EQ(found.back(), &node);
}

// Lookups in a random order (the fast lookups keep hints between calls).
void ExpectSameLookups(const TXmlNode& node, const former::Node& ref, bool utf8, Rng& rng) {
  std::vector<std::string> names;
  for (const auto& c : ref.children) names.push_back(c->name);
  // For a pair without '=', find gives npos and substr keeps the whole text, so attributes without
  // a value are looked up as well.
  for (const auto& a : ref.attributes) names.push_back(a.substr(0, a.find('=')));
  for (int k = 0; k < 4; ++k) names.push_back(RandomName(rng));
  names.push_back("");
  for (int round = 0; round < 3; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    // Each name is copied, so the case changes below do not carry over into later rounds.
    for (std::string n : names) {
      if (Pick(rng, 3) == 0)
        for (char& c : n) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
      const former::Node* want = ref.FindChild(n);
      const TXmlNode* got = node.FindChild(n);
      const int wantIndex = want ? ref.FindChildIndex(n, 0) : -1;
      ASSERT_EQ(got ? node.FindChildIndex(n) : -1, wantIndex) << n;
      if (want) {
        ASSERT_NE(got, nullptr) << n;
        ASSERT_EQ(got, node.Child(wantIndex)) << n;
      } else {
        ASSERT_EQ(got, nullptr) << n;
      }
      // The start runs from -1 to the child count: with three children, Pick(5) - 1 gives -1 to 3,
      // one step outside the valid indexes on either side.
      const int from = Pick(rng, static_cast<int>(ref.children.size()) + 2) - 1;
      ASSERT_EQ(node.FindChildIndex(n, from), ref.FindChildIndex(n, from)) << n;
      std::vector<TXmlNode*> all;
      node.FindChildren(n, all);
      std::size_t count = 0;
      for (const auto& c : ref.children) count += former::SameText(c->name, n);
      ASSERT_EQ(all.size(), count) << n;
      const std::string* attr = ref.Attribute(n);
      ASSERT_EQ(node.HasAttribute(n), attr != nullptr) << n;
      // The former tree holds the pair as written, so its value is resolved here with the
      // document's own 8-bit setting. An absent attribute must read as empty text, which is why
      // HasAttribute is checked separately.
      ASSERT_EQ(node.AttributeText(n), attr ? sdxml::ResolveEntities(former::PairValue(*attr), utf8) : "") << n;
    }
  }
  ExpectSameKeyLookups(node, names, rng);
  for (int i = 0; i < node.ChildCount(); ++i)
    ExpectSameLookups(*node.Child(i), *ref.children[static_cast<std::size_t>(i)], utf8, rng);
}

// What a call ended with. The type and message stay empty when nothing was thrown.
struct Outcome {
  bool failed = false;
  std::string type, message;
};

// Runs f and turns a standard exception into data, so that two parsers can be compared whether
// they succeed or fail. Anything not derived from std::exception passes through.
template <class F>
Outcome Capture(F&& f) {
  Outcome o;
  try {
    f();
  } catch (const std::exception& e) {
    o.failed = true;
    // The exception is caught by reference, so typeid gives its real class and two different error
    // classes do not pass as equal.
    o.type = typeid(e).name();
    o.message = e.what();
  }
  return o;
}

// Holds the comparison shared by the tests and puts back the global settings around each one,
// since the defaults and the scan width outlive a single test.
class XmlEquivalence : public ::testing::Test {
 protected:
  void SetUp() override {
    XmlDefaults() = TXmlDefaults{};
    SetXmlStartupDefaults();
  }
  void TearDown() override {
    XmlDefaults() = TXmlDefaults{};
    // The tests set the width in a loop and may return early on a failure, so it is restored here
    // and not at their ends.
    sdxml::WideTagScan() = kWideScan;
  }
  // Start tags are split from 16-byte steps, or from one 64-byte step where
  // the processor has it: both must read alike.
  static std::vector<bool> ScanWidths() {
    return kWideScan ? std::vector<bool>{true, false} : std::vector<bool>{false};
  }
  // Read during static initialization, before a test has changed the flag, so it keeps the
  // starting value that ScanWidths and TearDown rely on.
  static inline const bool kWideScan = sdxml::WideTagScan();

  // One document through every entry point: text, a codec stream in either
  // 8-bit setting, with and without comments, and a single node.
  static void Check(const std::string& text, Rng& rng) {
    // Modes 0 and 3 load from text and are held against the former parser over the plain bytes,
    // mode 3 without comments. Modes 1 and 2 load from a stream and are held against a UTF-8 and
    // an ANSI codec.
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " text " << testing::PrintToString(text.substr(0, 400)));
      TsdXmlDocument doc;
      former::Document ref;
      doc.SkipComments = ref.skipComments = mode == 3;
      if (mode == 2) doc.UnicodeAsUtf8 = false;  // picks the 8-bit codec
      Outcome got, want;
      if (mode == 0 || mode == 3) {
        got = Capture([&] { doc.LoadFromText(text); });
        want = Capture([&] {
          // The cast only fits the constructor's parameter. The same text is read again by the
          // other parser and by later modes, so nothing may write through this pointer.
          TCustomMemoryStream64 s(const_cast<char*>(text.data()), static_cast<std::int64_t>(text.size()));
          former::ParseStream(ref, s);
        });
      } else {
        got = Capture([&] {
          TCustomMemoryStream64 s(const_cast<char*>(text.data()), static_cast<std::int64_t>(text.size()));
          doc.LoadFromStream(s);
        });
        want = Capture([&] {
          TCustomMemoryStream64 raw(const_cast<char*>(text.data()), static_cast<std::int64_t>(text.size()));
          TsdBufferedReadStream buffered(&raw, false);
          // Declared after buffered, so it is destroyed first and does not outlive the stream it
          // points to.
          std::unique_ptr<TsdCodecStream> codec;
          if (mode != 2) codec = std::make_unique<TsdUtf8Stream>(&buffered);
          else codec = std::make_unique<TsdAnsiStream>(&buffered);
          former::ParseStream(ref, *codec);
        });
      }
      ASSERT_EQ(got.failed, want.failed) << got.message << " / " << want.message;
      ASSERT_EQ(got.type, want.type);
      ASSERT_EQ(got.message, want.message);
      if (got.failed) {
        // A document that failed to load must be left empty, unlike the single node further down.
        // There is no tree to compare, so the next mode follows.
        ASSERT_TRUE(doc.IsEmpty());
        continue;
      }
      ASSERT_EQ(doc.Version, ref.version);
      ASSERT_EQ(doc.Encoding, ref.encoding);
      ASSERT_EQ(doc.Stylesheet, ref.stylesheet);
      ASSERT_EQ(doc.Comments, ref.comments);
      ASSERT_EQ(doc.RootSiblings.size(), ref.rootSiblings.size());
      for (std::size_t i = 0; i < ref.rootSiblings.size(); ++i)
        ExpectSameNode(*doc.RootSiblings[i], *ref.rootSiblings[i], "sibling");
      ExpectSameNode(*doc.Root(), *ref.root, "");
      // Without this stop the lookups would walk trees of different shape and could index past the
      // former node's children.
      if (::testing::Test::HasFatalFailure()) return;
      ExpectSameLookups(*doc.Root(), *ref.root, doc.UnicodeAsUtf8, rng);
    }
    // A single node keeps what it read before an error.
    TXmlNode node(nullptr);
    former::Node ref;
    const Outcome got = Capture([&] { node.LoadNodeFromText(text); });
    const Outcome want = Capture([&] { former::LoadNodeFromText(ref, text); });
    // Comparing failed as well is not needed: the type is empty exactly when nothing was caught.
    ASSERT_EQ(got.type, want.type);
    ASSERT_EQ(got.message, want.message);
    ExpectSameNode(node, ref, "node");
  }
};

TEST_F(XmlEquivalence, RandomDocumentsReadAsBefore) {
  for (const bool wide : ScanWidths()) {
    SCOPED_TRACE(wide ? "64-byte tag scan" : "16-byte tag scan");
    sdxml::WideTagScan() = wide;
    // Seeded anew for each width, so both widths read the same documents as long as their results
    // agree.
    Rng rng(20261213);
    int failures = 0, oks = 0;
    for (int i = 0; i < 6000; ++i) {
      const std::string text = RandomDocument(rng);
      Check(text, rng);
      // An ASSERT inside Check returns only from Check, so each test has to stop itself.
      if (HasFatalFailure()) return;
      // Start tags are split in a shortcut only where the next 64 bytes can be
      // looked at in one go: followed by blanks, every tag of a document is.
      Check(text + std::string(64, Pick(rng, 2) ? ' ' : '\n'), rng);
      if (HasFatalFailure()) return;
      // This extra load only counts how often the text is accepted. An exception other than
      // EDtpError is not caught and fails the test.
      TsdXmlDocument probe;
      try {
        probe.LoadFromText(text);
        ++oks;
      } catch (const EDtpError&) {
        ++failures;
      }
    }
    // Both kinds must be well represented for the comparison to mean anything.
    EXPECT_GT(oks, 1500);
    EXPECT_GT(failures, 500);
  }
}

TEST_F(XmlEquivalence, RandomBytesReadAsBefore) {
  for (const bool wide : ScanWidths()) {
    SCOPED_TRACE(wide ? "64-byte tag scan" : "16-byte tag scan");
    sdxml::WideTagScan() = wide;
    Rng rng(7);
    static const char kAlphabet[] = "<>/?!-[]=\"' \t\r\nabAB&;#x0\x80\xC3";
    for (int i = 0; i < 4000; ++i) {
      std::string text;
      for (int k = Pick(rng, 60); k > 0; --k) {
        const int r = Pick(rng, 40);
        // 0 gives a NUL. The other 39 values wrap around the 26 characters: 1 and 27 both give
        // '>', while '<' comes only from 26. The characters from '>' to the carriage return are
        // thus twice as frequent as the others.
        text += r == 0 ? '\0' : kAlphabet[static_cast<std::size_t>(r) % (sizeof kAlphabet - 1)];
      }
      Check(text, rng);
      if (HasFatalFailure()) return;
      Check(text + std::string(64, ' '), rng);
      if (HasFatalFailure()) return;
    }
  }
}

// Nesting right at the depth limit and one beyond it.
TEST_F(XmlEquivalence, DeepNestingReadsAsBefore) {
  Rng rng(3);
  // The comparison itself recurses once per level, so a greater depth here also costs stack in
  // ExpectSameNode and ExpectSameLookups.
  for (int depth : {999, 1000, 1001, 1002}) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a i='1'>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    Check(text, rng);
    if (HasFatalFailure()) return;
  }
}

// Bools and numbers read from stored values as before, short and long
// (numbers over 64 characters take another buffer).
TEST_F(XmlEquivalence, TypedValuesReadAsBefore) {
  Rng rng(5);
  static const char* const kBits[] = {"1", "25", ".", ",", "+", "-", "e", "E", "5", " ", "\t", "\r\n", "t", "T",
                                      "rue", "F", "f", "alse", "Y", "n", "x", "inf", "nan", "0x1", "1e999", "9"};
  int numbers = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string v;
    if (Pick(rng, 2)) {
      // Number-shaped: blanks, sign, digits (sometimes very many), a separator, an exponent.
      if (Pick(rng, 4) == 0) v += ' ';
      if (Pick(rng, 3) == 0) v += Pick(rng, 2) ? '-' : '+';
      // One number in six gets 70 digits, enough to pass the 64 characters named above. The others
      // get one to six.
      for (int k = Pick(rng, 6) == 0 ? 70 : 1 + Pick(rng, 6); k > 0; --k) v += static_cast<char>('0' + Pick(rng, 10));
      if (Pick(rng, 2)) v += Pick(rng, 2) ? '.' : ',';
      for (int k = Pick(rng, 5); k > 0; --k) v += static_cast<char>('0' + Pick(rng, 10));
      // The exponent runs from -350 to 349, past both ends of what a double can hold, so overflow
      // and underflow are reached.
      if (Pick(rng, 4) == 0) v += "E" + std::to_string(Pick(rng, 700) - 350);
      if (Pick(rng, 4) == 0) v += "\r\n";
      // At least one digit has been added by now, so the remainder by v.size() is never taken with
      // zero.
      if (Pick(rng, 10) == 0) v.insert(rng() % v.size(), kBits[Pick(rng, sizeof kBits / sizeof kBits[0])]);
    } else {
      const int parts = Pick(rng, 8) == 0 ? 40 + Pick(rng, 40) : Pick(rng, 7);
      for (int k = 0; k < parts; ++k) v += kBits[Pick(rng, sizeof kBits / sizeof kBits[0])];
    }
    TXmlNode node(nullptr);
    node.SetValue(v);
    // Both fallbacks are tried, because with only one of them a value wrongly read as that bool
    // could not be told from falling back.
    for (bool fallback : {false, true})
      ASSERT_EQ(node.ValueAsBool(fallback), former::ValueAsBool(v, fallback)) << testing::PrintToString(v);
    // Starts at the same fallback that ValueAsFloat is given, so text that is no number is
    // expected to read as -7.5. The comparison is exact, and a NaN would fail it even if both
    // sides gave one.
    double want = -7.5;
    numbers += former::ParseFloat(v, want);
    ASSERT_EQ(node.ValueAsFloat(-7.5), want) << testing::PrintToString(v);
  }
  EXPECT_GT(numbers, 5000);  // enough of them are numbers at all
}

// Lookups after the children were changed every way the model allows: the
// bits and hints that speed them up must never hide or misplace a child.
TEST_F(XmlEquivalence, LookupsFollowEveryChange) {
  Rng rng(11);
  for (int round = 0; round < 300; ++round) {
    TsdXmlDocument doc("R");
    TXmlNode* root = doc.Root();
    // This list is the model: each change below is made to the tree and to the list alike, and the
    // lookups are then checked against a plain scan of the list.
    std::vector<std::string> names;  // the children's names, in order
    for (int step = 0; step < 60; ++step) {
      const int n = root->ChildCount();
      // Three cases in eight add a child and three remove one, while ChildOrNew adds only a
      // missing name. The list therefore stays short and is often empty, which is why the removals
      // and the rename test n.
      switch (Pick(rng, 8)) {
        case 0:
        case 1: {
          const std::string name = RandomName(rng);
          root->AddChild(name);
          names.push_back(name);
          break;
        }
        case 2: {
          // The position may be n, which inserts at the end.
          const int at = Pick(rng, n + 1);
          const std::string name = RandomName(rng);
          root->InsertChild(at, name);
          names.insert(names.begin() + at, name);
          break;
        }
        case 3:
          if (n) {
            const int at = Pick(rng, n);
            root->DeleteChild(at);
            names.erase(names.begin() + at);
          }
          break;
        case 4:
          if (n) {
            const int at = Pick(rng, n);
            const std::string name = RandomName(rng);
            root->Child(at)->SetName(name);
            names[static_cast<std::size_t>(at)] = name;
          }
          break;
        case 5:
          if (n) {
            const int at = Pick(rng, n);
            // ExtractChild detaches the child and leaves it to the caller, so it is deleted here.
            delete root->ExtractChild(root->Child(at));
            names.erase(names.begin() + at);
          }
          break;
        case 6:
          if (n) {
            const int at = Pick(rng, n);
            root->Child(at)->RemoveFromParent();
            names.erase(names.begin() + at);
          }
          break;
        default: {
          const std::string name = RandomName(rng);
          (void)root->ChildOrNew(name);
          bool found = false;
          for (const std::string& have : names) found |= former::SameText(have, name);
          // ChildOrNew must append only when no name matches regardless of case: with Shape
          // present, asking for shape leaves the list as it is.
          if (!found) names.push_back(name);
          break;
        }
      }
      ASSERT_EQ(root->ChildCount(), static_cast<int>(names.size()));
      for (int k = 0; k < 6; ++k) {
        const std::string probe = RandomName(rng);
        // Stops at the first match, since among equal names the lookups must return the earliest
        // child.
        int want = -1;
        for (std::size_t i = 0; i < names.size() && want < 0; ++i)
          if (former::SameText(names[i], probe)) want = static_cast<int>(i);
        ASSERT_EQ(root->FindChild(probe), want < 0 ? nullptr : root->Child(want)) << probe;
        ASSERT_EQ(root->FindChildIndex(probe), want) << probe;
        std::vector<TXmlNode*> all;
        root->FindChildren(probe, all);
        std::vector<TXmlNode*> scanned;
        for (int i = 0; i < root->ChildCount(); ++i)
          if (former::SameText(names[static_cast<std::size_t>(i)], probe)) scanned.push_back(root->Child(i));
        ASSERT_EQ(all, scanned) << probe;
      }
      ExpectSameKeyLookups(*root, names, rng);
      if (HasFatalFailure()) return;
    }
  }
}

// Nodes and their arrays are carved from blocks of the thread that made
// them. Trees read on threads that have ended since (their blocks retired)
// stay whole, and are freed here, on another thread; arrays grown past the
// size carved from blocks move to the heap and back.
TEST_F(XmlEquivalence, TreesOutliveTheThreadsThatReadThem) {
  Rng rng(17);
  std::vector<std::string> texts;
  // Only texts that load are kept, so the threads below, where an exception would end the program,
  // meet no parse error.
  while (texts.size() < 400) {
    std::string t = RandomDocument(rng);
    TsdXmlDocument probe;
    try {
      probe.LoadFromText(t);
      texts.push_back(std::move(t));
    } catch (const EDtpError&) {
    }
  }
  std::vector<std::unique_ptr<TsdXmlDocument>> docs(texts.size());
  // Each thread is joined before the next one starts, so they do not run at the same time. Each
  // reads every fourth text, part 1 taking 1, 5, 9 and so on, and has ended before its trees are
  // used.
  for (int part = 0; part < 4; ++part) {
    std::thread([&, part] {
      for (std::size_t i = static_cast<std::size_t>(part); i < texts.size(); i += 4) {
        docs[i] = std::make_unique<TsdXmlDocument>();
        docs[i]->LoadFromText(texts[i]);
      }
    }).join();
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    former::Document ref;
    TCustomMemoryStream64 s(texts[i].data(), static_cast<std::int64_t>(texts[i].size()));
    former::ParseStream(ref, s);
    ExpectSameNode(*docs[i]->Root(), *ref.root, "");
    if (HasFatalFailure()) return;
  }
  // Grow one tree's children and attributes far past a block's pieces, then
  // take them away again, while the rest of the trees are freed in between.
  TXmlNode* root = docs[0]->Root();
  const int before = root->ChildCount();
  for (int i = 0; i < 3000; ++i) {
    root->AddChild("c" + std::to_string(i))->AddAttribute("n", i);
    // Every tenth step frees one other tree. The index starts at 1, so docs[0], which is being
    // grown, is left alone: steps 0 to 2990 free docs[1] to docs[300].
    if (i % 10 == 0) docs[1 + static_cast<std::size_t>(i / 10) % (docs.size() - 1)].reset();
  }
  for (int i = 0; i < 300; ++i) root->AddAttribute("a" + std::to_string(i), i);
  ASSERT_EQ(root->ChildCount(), before + 3000);
  for (int i = 0; i < 3000; i += 7) {
    ASSERT_EQ(root->Child(before + i)->Name(), "c" + std::to_string(i));
    ASSERT_EQ(root->Child(before + i)->AttributeText("n"), std::to_string(i));
  }
  ASSERT_EQ(root->ReadAttributeInt("a299", -1), 299);
  while (root->ChildCount() > before) root->DeleteChild(root->ChildCount() - 1);
  root->ClearAttributes();
  // The remaining trees are freed on yet another thread. Among them is docs[0], whose nodes come
  // from both a reading thread and this one. root must not be used after this.
  std::thread([&] { docs.clear(); }).join();
}

// A node of a derived class (larger, so not carved from a block) among
// carved siblings is destroyed and freed as itself.
TEST_F(XmlEquivalence, DerivedNodesAmongChildrenAreFreedAsThemselves) {
  // Counts its own destructions. The payload is too long for the usual inline buffer of a string,
  // so it holds heap memory that only the derived destructor releases.
  struct Counted : TXmlNode {
    Counted(TsdXmlDocument* d, int* count) : TXmlNode(d, "Counted"), count_(count), payload_(100, 'x') {}
    ~Counted() override { ++*count_; }
    int* count_;
    std::string payload_;
  };
  // Lives outside the block below, because the destructors still write to it while the document is
  // destroyed.
  int destroyed = 0;
  {
    TsdXmlDocument doc;
    doc.LoadFromText("<r><a/><b/><c/></r>");
    TXmlNode* root = doc.Root();
    // The tree takes over each node passed in. The order becomes a, Counted, b, c, and the next
    // call adds a second Counted at index 4.
    root->InsertChildNode(1, new Counted(&doc, &destroyed));
    root->AddChildNode(new Counted(&doc, &destroyed));
    // This one sits under a, so it is not among the five children counted next and goes only with
    // the whole tree.
    root->Child(0)->AddChildNode(new Counted(&doc, &destroyed));
    ASSERT_EQ(root->ChildCount(), 5);
    // Two children match regardless of case, and the first, at index 1, must be found.
    ASSERT_EQ(root->FindChildIndex("counted"), 1);
    root->DeleteChild(4);
    EXPECT_EQ(destroyed, 1);
  }
  // One was destroyed by DeleteChild, and the other two went with the document at the end of the
  // block.
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
