// The XML object model: parse rules, the three output styles byte for byte,
// typed values, binary values, codecs and the errors of damaged input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// The XML defaults and the decimal separator are process-wide, so a test that changes them would
// affect the ones after it. Both are set before and reset after each test, which lets a test body
// change them freely.
class Xml : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plain reset comes before the start-up call, so a field that call might leave alone
    // cannot keep a value from an earlier test.
    XmlDefaults() = TXmlDefaults{};
    SetXmlStartupDefaults();
    SetXmlDecimalSeparator('.');
  }
  void TearDown() override {
    XmlDefaults() = TXmlDefaults{};
    SetXmlDecimalSeparator(0);
  }

  // Gives the exact output with any byte order mark. The string is built from pointer and size, so
  // the zero bytes of UTF-16 output do not cut it short.
  static std::string Bytes(TsdXmlDocument& doc) {
    TMemoryStream64 s;
    doc.SaveToStream(s);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
  }
  static void LoadBytes(TsdXmlDocument& doc, const std::string& bytes) {
    // The stream takes a mutable pointer to the string's own bytes, hence the cast. The string
    // must stay alive and unchanged until the load returns, which holds here because the stream is
    // local to the call.
    TCustomMemoryStream64 s(const_cast<char*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
    doc.LoadFromStream(s);
  }
  // Returns the message of a failed parse, or a fixed text when the parse succeeds, so callers can
  // compare either outcome as a string. An exception not derived from EDtpError is not caught and
  // fails the calling test.
  static std::string ErrorOf(const std::string& text) {
    TsdXmlDocument doc;
    try {
      doc.LoadFromText(text);
    } catch (const EDtpError& e) {
      EXPECT_TRUE(doc.IsEmpty()) << "a failed parse leaves the document empty";
      return e.what();
    }
    return "(no error)";
  }
};

// A document in every output style, with the start-up defaults.
TEST_F(Xml, OutputStylesAreExact) {
  TsdXmlDocument doc("Root");
  TXmlNode* a = doc.Root()->AddChild("A");
  a->WriteAttributeText("id", "1 & 2");
  // The last argument is the default. 5 differs from 0, so the child is written; a value equal to
  // its default would be left out.
  a->WriteInt("N", 5, 0);
  doc.Root()->AddChild("Empty");
  const std::string bom = "\xEF\xBB\xBF";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

  // Even the compact style puts one line feed after the declaration; between the elements there is
  // nothing.
  EXPECT_EQ(Bytes(doc), bom + decl + "\n<Root><A id=\"1 &amp; 2\"><N>5</N></A><Empty/></Root>");
  doc.OutputStyle = osIndented;
  // This style breaks lines with CR LF and indents two blanks per level. N holds just a value, so
  // its tags and text stay on one line; a break inside would become part of the value.
  EXPECT_EQ(Bytes(doc), bom + decl +
                            "\r\n<Root>\r\n  <A id=\"1 &amp; 2\">\r\n    <N>5</N>\r\n  </A>\r\n  <Empty/>\r\n</Root>");
  doc.OutputStyle = osLineFeeds;
  EXPECT_EQ(Bytes(doc), bom + decl + "\n<Root>\n<A id=\"1 &amp; 2\">\n<N>5</N>\n</A>\n<Empty/>\n</Root>");
  doc.NoEmptyTags = true;
  doc.OutputStyle = osCompact;
  // The childless element is now written as a start and a close tag. The other elements have
  // content and look the same as in the first compact output.
  EXPECT_EQ(Bytes(doc), bom + decl + "\n<Root><A id=\"1 &amp; 2\"><N>5</N></A><Empty></Empty></Root>");
}

TEST_F(Xml, BuiltInDefaultsWriteCodePageWithoutMark) {
  // Undoes the start-up defaults that SetUp applied. This has to come before the document is
  // created, so that the document starts out with the built-in ones.
  XmlDefaults() = TXmlDefaults{};
  TsdXmlDocument doc("R");
  doc.Root()->SetValueText("\xE9");  // code page e-acute
  EXPECT_EQ(Bytes(doc), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<R>\xE9</R>");
  doc.CodecEncoding = tcUtf8;
  // The codec setting decides the mark and the bytes, here E9 turned into C3 A9. The declaration
  // text is a separate setting and still names windows-1252, so changing one does not change the
  // other.
  EXPECT_EQ(Bytes(doc), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<R>\xC3\xA9</R>");
}

TEST_F(Xml, IndentedValuesWithChildrenReadBackUnchanged) {
  for (TXmlOutputStyle style : {osIndented, osLineFeeds, osCompact}) {
    SCOPED_TRACE(static_cast<int>(style));
    TsdXmlDocument doc("Root");
    doc.OutputStyle = style;
    doc.Root()->SetValueText("value");
    doc.Root()->AddChild("Child")->SetValueText("x");
    TsdXmlDocument back;
    LoadBytes(back, Bytes(doc));
    // The exact comparison shows that line breaks and indentation from the writer do not end up in
    // a value that stands before a child element.
    EXPECT_EQ(back.Root()->ValueText(), "value");
    ASSERT_EQ(back.Root()->ChildCount(), 1);
    EXPECT_EQ(back.Root()->Child(0)->ValueText(), "x");
  }
}

TEST_F(Xml, TextAfterTheFirstChildIsDropped) {
  TsdXmlDocument doc;
  // The "1" before the first child becomes the value, while the "2" after it is lost. The white
  // space behind the root is accepted and not taken for a second root.
  doc.LoadFromText("<a>1<b/>2</a>  \r\n ");
  EXPECT_EQ(doc.Root()->Name(), "a");
  EXPECT_EQ(doc.Root()->Value(), "1");
  ASSERT_EQ(doc.Root()->ChildCount(), 1);
  EXPECT_EQ(doc.Root()->Child(0)->Name(), "b");
  EXPECT_EQ(doc.Root()->Child(0)->ElementType(), etEmptyElement);
}

TEST_F(Xml, StartTagsSplitIntoNameAndAttributes) {
  TsdXmlDocument doc;
  // The separators vary on purpose: two blanks, blanks round the equals sign, a tab and a line
  // break. None of them may end up in a name or a value.
  doc.LoadFromText("<node  a = \"x y\"\tb='it''s'\r\nc=\"&lt;&#65;&#x42;&bogus;&amp\" d=5 e=55/>");
  TXmlNode* n = doc.Root();
  EXPECT_EQ(n->Name(), "node");
  ASSERT_EQ(n->AttributeCount(), 5);
  // A pair is stored as name, equals sign and quoted value, without the blanks that stood round
  // the sign in the input.
  EXPECT_EQ(n->AttributePair(0), "a=\"x y\"");
  EXPECT_EQ(n->AttributeText("A"), "x y");  // names compare case-insensitively
  // A doubled quote inside a value quoted with the same character stands for one quote.
  EXPECT_EQ(n->AttributeText("b"), "it's");
  // Three references resolve: &lt; to "<", &#65; to "A" and &#x42; to "B". The unknown name and
  // the &amp without its semicolon stay as they were written.
  EXPECT_EQ(n->AttributeText("c"), "<AB&bogus;&amp");
  EXPECT_EQ(n->AttributeText("d"), "5");
  EXPECT_EQ(n->AttributeText("e"), "");  // unquoted values longer than one character read as empty
  EXPECT_EQ(n->ReadAttributeInt("d", 0), 5);
  EXPECT_EQ(n->ReadAttributeText("none", "dflt"), "dflt");
  n->WriteAttributeText("a", "\"q\"");
  EXPECT_EQ(n->AttributePair(0), "a=\"&quot;q&quot;\"");
  // The name "a" is now there twice, at index 0 and index 5. Code that wants to replace a value
  // has to use WriteAttributeText, as above.
  n->AddAttribute("a", 7);  // appends without looking
  EXPECT_EQ(n->AttributeCount(), 6);
  // Changing one pair keeps the others as they were read.
  EXPECT_EQ(n->AttributePair(1), "b='it''s'");
  // The stored pair keeps the whole unquoted 55, although reading it as text gives an empty
  // string.
  EXPECT_EQ(n->AttributePair(4), "e=55");
  EXPECT_EQ(n->AttributePair(5), "a=\"7\"");
}

TEST_F(Xml, AttributesOfEveryLengthReadBack) {
  // Short tags keep their pairs in one copied run; lengths around the copy's
  // steps (4, 8, 16, 32 and 64 bytes) and the long way beyond them.
  for (std::size_t len = 1; len <= 90; ++len) {
    // The fill letter changes from one length to the next, so leftovers of a neighbouring length
    // would show. The stored pair is four bytes longer than the value: a value of 60 gives a pair
    // of exactly 64 bytes, and 61 goes past that step.
    const std::string value(len, static_cast<char>('a' + len % 26));
    TsdXmlDocument doc;
    doc.LoadFromText("<r><n k=\"" + value + "\" z='1'>t</n></r>");
    const TXmlNode* n = doc.Root()->Child(0);
    ASSERT_EQ(n->AttributeCount(), 2) << len;
    EXPECT_EQ(n->AttributePair(0), "k=\"" + value + "\"") << len;
    // The short second pair shows that the first one ended where it should. The value "t" below
    // does the same for the end of the tag.
    EXPECT_EQ(n->AttributePair(1), "z='1'") << len;
    EXPECT_EQ(n->Value(), "t") << len;
  }
}

TEST_F(Xml, EntitiesResolveByTheirRules) {
  TsdXmlDocument doc("R");
  struct Case {
    const char* stored;
    const char* text;
  } cases[] = {
      {"&#x41;", "A"},           {"&#65;&#X42;", "AB"},      {"&unknown;", "&unknown;"},
      {"a & b", "a & b"},        {"&lt;&gt;&apos;&quot;&amp;", "<>'\"&"},
      {"&#233;", "\xC3\xA9"},    {"&#65535;", "&#65535;"},   {"&#xZZ;", "&#xZZ;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // SetValue stores the text as it is, with its references, and ValueText resolves them. A
    // reference that cannot be resolved comes back unchanged, so &#xZZ; stays six characters and
    // is not dropped.
    doc.Root()->SetValue(c.stored);
    EXPECT_EQ(doc.Root()->ValueText(), c.text);
  }
  // Without UTF-8 a resolved character is a single byte: 233 becomes E9, where the UTF-8 mode gave
  // C3 A9. 255 is not resolved in this mode and stays as text.
  doc.UnicodeAsUtf8 = false;
  doc.Root()->SetValue("&#233;&#255;");
  EXPECT_EQ(doc.Root()->ValueText(), "\xE9&#255;");
}

TEST_F(Xml, SpecialCharactersAreEscapedByteForByteAndReadBack) {
  // The same text as a value, an attribute and a typed child; "&" goes first,
  // so text that looks like an entity stays text.
  const struct {
    const char* text;
    // The order of replacement matters for these results: with "&" done after "<", the text "<"
    // would first become "&lt;" and then "&amp;lt;".
    const char* escaped;
  } cases[] = {
      {">", "&gt;"},
      {"<", "&lt;"},
      {"&", "&amp;"},
      {"'", "&apos;"},
      {"\"", "&quot;"},
      {"a>b<c&d'e\"f", "a&gt;b&lt;c&amp;d&apos;e&quot;f"},
      {"&gt;&#65;", "&amp;gt;&amp;#65;"},
      {"]]>", "]]&gt;"},
      {"x > 1 \xC3\xA9", "x &gt; 1 \xC3\xA9"},  // other bytes as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TsdXmlDocument doc("R");
    doc.Root()->SetValueText(c.text);
    doc.Root()->WriteAttributeText("a", c.text);
    doc.Root()->WriteText("T", c.text, "");
    const std::string e = c.escaped;
    EXPECT_EQ(doc.Root()->SaveNodeToText(), "<R a=\"" + e + "\">" + e + "<T>" + e + "</T></R>");
    TsdXmlDocument back;
    // Going through the saved bytes instead of the text runs the codec as well, so C3 A9 has to
    // survive both escaping and encoding.
    LoadBytes(back, Bytes(doc));
    EXPECT_EQ(back.Root()->ValueText(), c.text);
    EXPECT_EQ(back.Root()->AttributeText("a"), c.text);
    EXPECT_EQ(back.Root()->ReadText("T", ""), c.text);
  }
}

TEST_F(Xml, ParseErrorsCarryTheirMessages) {
  using namespace std::string_literals;
  struct Case {
    // A std::string and not a plain pointer, because one case has a zero byte in the middle. That
    // byte ends the input for the parser, so the close tag behind it is not seen.
    std::string text;
    const char* message;
  } cases[] = {
      {"<a><b></a>", "Incorrect close tag in element b"},
      {"<a>text", "Missing close tag in element a"},
      {"<a><   ", "Missing data after \"<\" in element a"},
      {"<a></a", "Missing \">\" in close tag of element a"},
      {"<a/><b/>", "More than one root element found in xml"},
      {"<!-- only a comment -->", "No root element found in xml"},
      {"", "No root element found in xml"},
      {"<![CDATA[x]]><a/>", "No CDATA allowed in root"},
      {"<?xml-stylesheet a?><?xml-stylesheet b?><a/>", "Multiple stylesheets in root not supported"},
      {"< />", "Missing element name"},
      {"<a>x\0</a>"s, "Missing close tag in element a"},
      {"<a><!-- unterminated", "Missing close tag in element a"},
      {"<a><![CDATA[ unterminated", "Missing close tag in element a"},
      {"<a", "Missing close tag in element a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorOf(c.text), c.message);
  }
}

TEST_F(Xml, HostileNestingIsRefusedNotFollowed) {
  std::string deep;
  // A parser that recursed for each level could exhaust the stack at 100000 levels, which would
  // end the whole test run instead of failing one test.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const std::string message = ErrorOf(deep);
  // The message is matched in part, so the exact limit is left open. It must lie somewhere from
  // 500, which has to load, to below 100000.
  EXPECT_NE(message.find("nested more than"), std::string::npos) << message;
  std::string fine;
  for (int i = 0; i < 500; ++i) fine += "<a>";
  for (int i = 0; i < 500; ++i) fine += "</a>";
  EXPECT_EQ(ErrorOf(fine), "(no error)");
}

TEST_F(Xml, TopLevelPartsGoToTheirPlaces) {
  TsdXmlDocument doc;
  doc.LoadFromText(
      "<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?>\n<?xml-stylesheet href=\"s.xsl\"?>\n<!-- c & d -->\n"
      "<!DOCTYPE r>\n<r/>\n  \n");
  EXPECT_EQ(doc.Version, "1.1");
  EXPECT_EQ(doc.Encoding, "ISO-8859-1");
  EXPECT_EQ(doc.Stylesheet, "href=\"s.xsl\"");
  ASSERT_EQ(doc.Comments.size(), 1u);
  // A comment's text is kept raw, with its outer blanks and a bare "&"; no entity is resolved or
  // escaped in it.
  EXPECT_EQ(doc.Comments[0], " c & d ");
  ASSERT_EQ(doc.RootSiblings.size(), 1u);
  // The document type is kept as a node with the fixed name "DTD" beside the root, so it does not
  // count among the root's children.
  EXPECT_EQ(doc.RootSiblings[0]->Name(), "DTD");
  const std::string text = doc.SaveToText();
  EXPECT_EQ(text,
            "<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?>\n<?xml-stylesheet href=\"s.xsl\"?>\n<!-- c & d -->\n"
            "<!DOCTYPE r>\n<r/>");
  // Loading again neither repeats the comment nor trips over the stylesheet.
  doc.LoadFromText(text);
  EXPECT_EQ(doc.Comments.size(), 1u);
  EXPECT_EQ(doc.SaveToText(), text);
}

TEST_F(Xml, CommentsInsideElementsCanBeSkipped) {
  TsdXmlDocument doc;
  doc.LoadFromText("<a><!--x--><b/></a>");
  EXPECT_EQ(doc.Root()->ChildCount(), 2);
  EXPECT_EQ(doc.Root()->Child(0)->ElementType(), etComment);
  EXPECT_EQ(doc.Root()->Child(0)->Value(), "x");
  // The flag acts while parsing, so the document has to be loaded again for it to take effect. A
  // comment that is kept counts as a child and shifts the indexes of the elements behind it.
  doc.SkipComments = true;
  doc.LoadFromText("<a><!--x--><b/></a>");
  EXPECT_EQ(doc.Root()->ChildCount(), 1);
}

TEST_F(Xml, NodeNamesAreChecked) {
  TsdXmlDocument doc("R");
  try {
    doc.Root()->AddChild("two words");
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_STREQ(e.what(), "Illegal character in node name \"two words\"");
  }
  // The refused name must not leave a half-made child behind: the count is still 0 after the
  // exception.
  EXPECT_EQ(doc.Root()->ChildCount(), 0);
}

TEST_F(Xml, StructureOperations) {
  TsdXmlDocument doc("R");
  TXmlNode* r = doc.Root();
  r->AddChild("a");
  r->AddChild("B");
  r->AddChild("a");
  // With three children, position 4 lies past the end. The call answers with null and inserts
  // nothing.
  EXPECT_EQ(r->InsertChild(4, "x"), nullptr);
  EXPECT_EQ(r->InsertChild(0, "first")->Parent(), r);
  // The children are now first, a, B, a. The name is compared without regard to case, so "A" finds
  // index 1; the call below, with 2 as second argument, passes over that match and yields 3.
  EXPECT_EQ(r->FindChildIndex("A"), 1);
  EXPECT_EQ(r->FindChildIndex("a", 2), 3);
  EXPECT_EQ(r->FindChild("b"), r->Child(2));
  // The list starts with a stray entry. A size of 2 afterwards shows that the search replaces the
  // contents; appending would give 3.
  std::vector<TXmlNode*> list{nullptr};
  r->FindChildren("A", list);
  EXPECT_EQ(list.size(), 2u);
  // Extracting takes the node out of the tree without destroying it, and the caller owns it from
  // then on. That is why it is deleted by hand below.
  TXmlNode* b = r->ExtractChild(r->Child(2));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(r->ExtractChild(b), nullptr);
  delete b;
  // Removes "first", which leaves the two nodes named "a". ChildOrNew then returns the existing
  // one at index 0 and adds nothing.
  r->Child(0)->RemoveFromParent();
  EXPECT_EQ(r->ChildCount(), 2);
  EXPECT_EQ(r->ChildOrNew("a"), r->Child(0));
  r->DeleteChild(0);
  EXPECT_EQ(r->ChildCount(), 1);
  EXPECT_EQ(r->Child(5), nullptr);
  TXmlNode copy(&doc);
  copy.Assign(*r);
  EXPECT_EQ(copy.SaveNodeToText(), "<R><a/></R>");
  // Clearing the root empties it but keeps the node itself, so r can still be used. A document
  // whose root is empty counts as empty too.
  r->Clear();
  EXPECT_TRUE(r->IsEmpty());
  EXPECT_TRUE(doc.IsEmpty());
}

TEST_F(Xml, TypedReadersConvertWithDefaults) {
  TsdXmlDocument doc("R");
  TXmlNode* r = doc.Root();
  const auto set = [&](const char* value) { r->ChildOrNew("v")->SetValue(value); };
  struct BoolCase {
    const char* text;
    // "0" is listed with both fallbacks and returns each of them, so it is not read as false but
    // as unknown text.
    bool fallback, expected;
  } bools[] = {{"yes", false, true},  {"Y", false, true},   {"true", false, true}, {"no", true, false},
               {"False", true, false}, {"0", true, true},   {"0", false, false},  {"", true, true},
               {"maybe", false, false}};
  for (const auto& c : bools) {
    SCOPED_TRACE(c.text);
    set(c.text);
    EXPECT_EQ(r->ReadBool("v", c.fallback), c.expected);
  }
  struct IntCase {
    const char* text;
    // -99 is the fallback, a value no readable case gives. $FFFFFFFF has 32 bits set and reads as
    // -1, $1F is 16 + 15 = 31, and the eleven-digit number does not fit an int and falls back.
    // "12a" is refused as a whole, not read as 12.
    int expected;
  } ints[] = {{"42", 42}, {"-7", -7}, {"$1F", 31}, {"0x10", 16}, {"$FFFFFFFF", -1}, {"12a", -99},
              {"", -99},  {"99999999999", -99}};
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    set(c.text);
    EXPECT_EQ(r->ReadInt("v", -99), c.expected);
  }
  // A comma and a point are both accepted, whatever separator is set for writing, and blanks round
  // the number are ignored.
  for (const char* half : {"0,5", "0.5", " 0.5 "}) {
    set(half);
    EXPECT_EQ(r->ReadFloat("v", 9.0), 0.5) << half;
  }
  set("abc");
  EXPECT_EQ(r->ReadFloat("v", 9.0), 9.0);
  EXPECT_EQ(r->ReadInt("absent", 3), 3);
  r->ChildOrNew("t")->SetValue("");
  EXPECT_EQ(r->ReadText("t", "dflt"), "");  // an empty child is empty text, not the default
  EXPECT_EQ(r->ReadText("absent", "dflt"), "dflt");
  set("$00FF8000");
  EXPECT_EQ(r->ReadColor("v", 0), 0x00FF8000);
  set("red");
  try {
    // Unlike ReadInt, the colour reader does not fall back on unreadable text but throws, even
    // though a default is given.
    r->ReadColor("v", 0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'red' is not a valid integer value");
  }
}

TEST_F(Xml, TypedWritersSkipDefaults) {
  TsdXmlDocument doc("R");
  TXmlNode* r = doc.Root();
  r->WriteInt("N", 3, 0);
  r->WriteInt("N", 5, 5);  // skipped: the earlier value stays
  EXPECT_EQ(r->ReadInt("N", 0), 3);
  r->WriteInt("M", 5, 5);
  EXPECT_EQ(r->FindChild("M"), nullptr);
  // From here on, values equal to their default are written too, for the rest of this test.
  doc.WriteDefaults = true;
  r->WriteInt("M", 5, 5);
  EXPECT_EQ(r->ReadInt("M", 0), 5);
  // 255 is FF, filled up with zeros to the four digits asked for and marked with "$".
  r->WriteHexInt("H", 255, 4, 0);
  EXPECT_EQ(r->ReadText("H", ""), "$00FF");
  r->WriteColor("C", clWhite, 0);
  EXPECT_EQ(r->ReadText("C", ""), "$00FFFFFF");
  r->WriteColor("S", clBtnFace, 0);  // a system colour is written resolved
  // Compared with the resolved colour and not with a literal, since the value of a system colour
  // is not fixed by this test.
  EXPECT_EQ(r->ReadColor("S", 0), ColorToRGB(clBtnFace));
  r->WriteBool("B", true, false);
  EXPECT_EQ(r->ReadText("B", ""), "True");
  r->WriteText("T", "a<b", "");
  EXPECT_EQ(r->FindChild("T")->Value(), "a&lt;b");
  SetXmlDecimalSeparator(',');
  r->WriteFloat("F", 0.5, 0);
  EXPECT_EQ(r->ReadText("F", ""), "0,5");
  EXPECT_EQ(r->ReadFloat("F", 0), 0.5);
  // The separator is global, so it has to go back to a point before the next writes, whose
  // expected texts contain one.
  SetXmlDecimalSeparator('.');
  r->WriteFloat("G", 1.0 / 3.0, 0);
  // Numbers are written with 15 significant digits, so a third does not come back as exactly the
  // same double.
  EXPECT_EQ(r->ReadText("G", ""), "0.333333333333333");
  r->WriteFloat("E", 1e-7, 0);
  EXPECT_EQ(r->ReadText("E", ""), "1E-7");
  EXPECT_EQ(r->ReadFloat("E", 0), 1e-7);
  r->WriteWideText("W", u"\u20AC\U0001F600", u"");
  // U+20AC takes three bytes. U+1F600 is two UTF-16 units but must become one sequence of four
  // bytes, not two sequences of three.
  EXPECT_EQ(r->ReadText("W", ""), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(r->ReadWideText("W", u""), u"\u20AC\U0001F600");
  r->ChildOrNew("Bad")->SetValue("\xC3");  // malformed UTF-8 gives empty wide text
  EXPECT_EQ(r->ReadWideText("Bad", u"x"), u"");
}

TEST_F(Xml, DatesWithAndWithoutTime) {
  TsdXmlDocument doc("R");
  doc.WriteDefaults = true;
  TXmlNode* r = doc.Root();
  // Dates are counted in days from 1899-12-30, with the time of day as the fraction.
  const double day = 45000;  // 2023-03-15
  r->WriteDate("D", day, 0);
  EXPECT_EQ(r->ReadText("D", ""), "2023-03-15");
  // Half a day is 12:00, and 1.5 / 86400 adds one and a half seconds, hence 12:00:01.500. A whole
  // day, as above, is written without a time part.
  const double noon = day + 0.5 + 1.5 / 86400.0;
  r->WriteDate("T", noon, 0);
  EXPECT_EQ(r->ReadText("T", ""), "2023-03-15T12:00:01.500Z");
  EXPECT_NEAR(r->ReadDate("T", 0), noon, 1e-9);
  r->ChildOrNew("X")->SetValue("2023-03-15T12:30:xx.yyyZ");
  // The unreadable seconds and milliseconds count as zero while the hour and minute are kept:
  // 12:30 is 0.5 plus 30 of the day's 1440 minutes.
  EXPECT_NEAR(r->ReadDate("X", 0), day + 0.5 + 30.0 / 1440.0, 1e-9);
  // Damage in the date itself gives the default: a month of 13, a letter in the year, a missing
  // day and an empty text.
  for (const char* bad : {"2023-13-01", "20x3-01-01", "2023-01", ""}) {
    r->ChildOrNew("Y")->SetValue(bad);
    EXPECT_EQ(r->ReadDate("Y", -1), -1) << bad;
  }
}

TEST_F(Xml, CompoundNodesFallBackWhenAbsent) {
  TsdXmlDocument doc("R");
  TXmlFont font;
  font.Name = "Courier";
  font.Bold = true;
  font.Size = 10;
  doc.Root()->WriteFontNode("Font", font);
  // Members that have their default value, such as the colour here, are left out of the node.
  EXPECT_EQ(doc.Root()->SaveNodeToText(), "<R><Font><Name>Courier</Name><Size>10</Size><Bold>True</Bold></Font></R>");
  TXmlFont back;
  // Set beforehand to show that reading replaces the whole font: the node has no Italic, so the
  // flag must be cleared.
  back.Italic = true;
  doc.Root()->ReadFontNode("Font", back);
  EXPECT_EQ(back.Name, "Courier");
  EXPECT_TRUE(back.Bold);
  EXPECT_FALSE(back.Italic);
  // An absent node does not leave the font as it was. Courier, 10 and bold from the previous read
  // give way to the defaults.
  doc.Root()->ReadFontNode("None", back);
  EXPECT_EQ(back.Name, "Arial");
  EXPECT_EQ(back.Size, 14);
  EXPECT_FALSE(back.Bold);

  TXmlPen pen{0x123456, 4, 0, 1};
  doc.Root()->WritePenNode("Pen", pen);
  TXmlPen pen2{};
  // Starts at a different width, so the 1 checked below cannot be a leftover.
  pen2.Width = 9;
  doc.Root()->ReadPenNode("Pen", pen2);
  EXPECT_EQ(pen2.Color, 0x123456);
  EXPECT_EQ(pen2.Mode, 4);
  EXPECT_EQ(pen2.Width, 1);
  // Style 2 and the bitmap flag differ from what the fallback gives, so the checks below prove
  // that an absent node overwrites them.
  TXmlBrush brush{0, 2, true};
  doc.Root()->ReadBrushNode("NoBrush", brush);
  EXPECT_EQ(brush.Color, clWhite);
  EXPECT_EQ(brush.Style, 0);
  EXPECT_FALSE(brush.HasBitmap);
  doc.Root()->WriteBrushNode("Brush", TXmlBrush{0x00FF00, 1, false});
  doc.Root()->ReadBrushNode("Brush", brush);
  EXPECT_EQ(brush.Color, 0x00FF00);
  EXPECT_EQ(brush.Style, 1);
}

TEST_F(Xml, AFontNodeLackingMembersTakesTheReaderDefaults) {
  // The members a node lacks take the reader's defaults, not what the font
  // held before: "Arial", colour 0, size 14, no style.
  const struct {
    const char* node;
    const char* name;
    TColor color;
    int size;
    bool bold;
  } cases[] = {
      {"<Font><Name>Courier</Name><Color>255</Color></Font>", "Courier", 255, 14, false},
      {"<Font><Name>Courier</Name><Size>9</Size></Font>", "Courier", 0, 9, false},
      {"<Font><Bold>True</Bold></Font>", "Arial", 0, 14, true},
      {"<Font/>", "Arial", 0, 14, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    TsdXmlDocument doc;
    doc.LoadFromText(std::string("<R>") + c.node + "</R>");
    TXmlFont font;
    // The starting values differ from what the cases expect, so a member the reader failed to set
    // would show up.
    font.Name = "Times";
    font.Color = 0x123456;
    font.Size = 99;
    font.Italic = font.Underline = font.Strikeout = true;
    doc.Root()->ReadFontNode("Font", font);
    EXPECT_EQ(font.Name, c.name);
    EXPECT_EQ(font.Color, c.color);
    EXPECT_EQ(font.Size, c.size);
    EXPECT_EQ(font.Bold, c.bold);
    EXPECT_FALSE(font.Italic || font.Underline || font.Strikeout);
  }
}

TEST_F(Xml, BinaryValuesInEveryEncoding) {
  TsdXmlDocument doc("R");
  std::vector<std::uint8_t> data(200);
  // Multiplying by 7 and keeping the low byte repeats only after 256 steps, so the 200 bytes are
  // all different and a swapped or lost one is noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  for (TXmlBinaryEncoding enc : {beHex, beBase64, beAlt64}) {
    for (TXmlOutputStyle style : {osCompact, osIndented}) {
      // The sizes leave remainders of 0, 1 and 2 when divided by 3, which covers the padding cases
      // of Base64. 58 bytes make 80 characters, just more than one line of 76.
      for (std::size_t n : {0u, 1u, 2u, 3u, 58u, 200u}) {
        SCOPED_TRACE(std::to_string(enc) + "/" + std::to_string(style) + "/" + std::to_string(n));
        doc.BinaryEncoding = enc;
        doc.OutputStyle = style;
        TXmlNode* node = doc.Root()->ChildOrNew("B");
        node->WriteBinary(data.data(), n);
        // The third encoding does not record its length, and asking for it throws, so the caller
        // has to know the size.
        if (enc != beAlt64) {
          EXPECT_EQ(node->BinaryLength(), static_cast<std::int64_t>(n));
        }
        std::vector<std::uint8_t> back(n);
        node->ReadBinary(back.data(), n);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
      }
    }
  }
  doc.OutputStyle = osIndented;
  doc.BinaryEncoding = beBase64;
  TXmlNode* b = doc.Root()->ChildOrNew("B");
  b->WriteBinary(data.data(), 60);  // 80 characters: a line of 76 and one of 4
  EXPECT_EQ(b->Value().substr(0, 4), "\r\n  ");
  // 60 bytes are 20 groups of three and so 80 characters. The three breaks of four characters each
  // stand before the first line, between the two lines and after the last.
  EXPECT_EQ(b->Value().size(), 80u + 3 * 4u);
  EXPECT_EQ(b->Value().substr(b->Value().size() - 4), "\r\n  ");

  const std::uint8_t man[] = {'M', 'a', 'n', 'M'};
  doc.OutputStyle = osCompact;
  b->WriteBinary(man, 4);
  // "Man" fills one group, TWFu. The single "M" left over gives two characters and two padding
  // signs.
  EXPECT_EQ(b->Value(), "TWFuTQ==");
  doc.BinaryEncoding = beHex;
  b->WriteBinary(man, 2);
  EXPECT_EQ(b->Value(), "4D61");
}

TEST_F(Xml, BinaryLengthAndShortData) {
  TsdXmlDocument doc("R");
  TXmlNode* b = doc.Root()->AddChild("B");
  doc.BinaryEncoding = beBase64;
  b->SetValue("TWFu");
  EXPECT_EQ(b->BinaryLength(), 3);
  b->SetValue("TWE=");
  // Four characters stand for three bytes, less one for the padding sign. Three characters, as in
  // the next case, are not a whole group and are refused.
  EXPECT_EQ(b->BinaryLength(), 2);
  b->SetValue("TWE");
  EXPECT_THROW(b->BinaryLength(), EXmlError);
  std::uint8_t buf[8];
  b->SetValue("TWFu");
  try {
    // The value holds three bytes. Asking for a fourth is an error and not a short read.
    b->ReadBinary(buf, 4);
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_STREQ(e.what(), "Missing data in binary stream");
  }
  doc.BinaryEncoding = beHex;
  b->SetValue("4d6");
  try {
    b->BinaryLength();
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_STREQ(e.what(), "Error while calculating streamlength");
  }
  b->SetValue("4d 61");
  // Blanks between the digits are skipped and lower-case digits accepted. The value before it had
  // three digits, which is no whole number of bytes.
  b->ReadBinary(buf, 2);
  EXPECT_EQ(buf[0], 'M');
  EXPECT_EQ(buf[1], 'a');
  doc.BinaryEncoding = beAlt64;
  try {
    b->BinaryLength();
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_STREQ(e.what(), "Cannot determine stream length");
  }
  // "1000" in the alternative alphabet: the fourth character is the most significant.
  b->SetValue("0001");
  b->ReadBinary(buf, 3);
  // The last character counts 1 at the top six bits of 24: 1 shifted by 18 is 0x040000, so the
  // bytes are 04, 00, 00. Read the other way round they would be 00, 00, 01.
  EXPECT_EQ(buf[0], 0x04);
  EXPECT_EQ(buf[1], 0x00);
  EXPECT_EQ(buf[2], 0x00);
}

// ---- encodings ------------------------------------------------------------------------

TEST_F(Xml, Utf16AndUnmarkedInputsAreDecoded) {
  // UTF-16 little-endian with its mark and a declaration.
  const std::u16string text = u"<?xml version=\"1.0\"?><r>\u20AC</r>";
  std::string le = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first: U+20AC goes in as AC 20. The zero high bytes of the other characters are
    // appended one by one and stay in the string.
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
  }
  TsdXmlDocument doc;
  LoadBytes(doc, le);
  EXPECT_EQ(doc.CodecEncoding, tcUtf16Le);
  EXPECT_EQ(doc.Root()->ValueText(), "\xE2\x82\xAC");
  // Saved back in the encoding it came in, with its mark.
  const std::string out = Bytes(doc);
  EXPECT_EQ(out.substr(0, 2), "\xFF\xFE");
  TsdXmlDocument again;
  LoadBytes(again, out);
  EXPECT_EQ(again.Root()->ValueText(), "\xE2\x82\xAC");

  // No mark, no declaration: code page bytes become UTF-8, and are saved as
  // UTF-8 to match the declaration the save writes.
  LoadBytes(doc, "<r>\xE9\x80</r>");
  // In code page 1252, E9 is e-acute and 80 the euro sign, which take two and three bytes in
  // UTF-8.
  EXPECT_EQ(doc.Root()->ValueText(), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(doc.CodecEncoding, tcUtf8);
  TsdXmlDocument reread;
  LoadBytes(reread, Bytes(doc));
  EXPECT_EQ(reread.Root()->ValueText(), "\xC3\xA9\xE2\x82\xAC");
  // A lower-case "utf-8" declaration is UTF-8 too.
  LoadBytes(doc, "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xC3\xA9</r>");
  EXPECT_EQ(doc.Root()->ValueText(), "\xC3\xA9");
  // No mark but declared UTF-8: the bytes after the declaration are taken as they are.
  LoadBytes(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3\xA9</r>");
  EXPECT_EQ(doc.CodecEncoding, tcUtf8);
  EXPECT_EQ(doc.Root()->ValueText(), "\xC3\xA9");
  // Invalid UTF-8 passes through without harm.
  LoadBytes(doc, "\xEF\xBB\xBF<r>\xFF\xC3</r>");
  // Value gives the stored bytes, so this shows that the load neither replaced nor dropped the
  // malformed ones.
  EXPECT_EQ(doc.Root()->Value(), "\xFF\xC3");
}

// Input held in memory is read in place; a stream that must be copied out
// gives the same tree, whatever the codec does with the bytes (pass them,
// decode them, switch to UTF-8 midway), and both are read to their end.
TEST_F(Xml, InputInMemoryReadsLikeCopiedInput) {
  const std::string docs[] = {
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a='1'><c>\xC3\xA9</c></r>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3\xA9</r>  ",
      "<r>\xE9</r>",
      std::string("\xFF\xFE<\0r\0>\0x\0<\0/\0r\0>\0", 18),
  };
  for (const std::string& doc : docs) {
    for (const bool utf8 : {true, false}) {
      // The four bytes in front must not be read. Both streams are set to position 4, so a load
      // that began at 0 would meet "junk" instead of the document.
      const std::string bytes = "junk" + doc;
      TCustomMemoryStream64 memory(const_cast<char*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
      memory.SetPosition(4);
      TsdXmlDocument inPlace;
      inPlace.UnicodeAsUtf8 = utf8;
      inPlace.LoadFromStream(memory);
      std::istringstream in(bytes);
      // The adapter reads from a standard stream, which offers no block of memory to parse in
      // place, so this side takes the copying path.
      TStream64Adapter copied(in);
      copied.SetPosition(4);
      TsdXmlDocument read;
      read.UnicodeAsUtf8 = utf8;
      read.LoadFromStream(copied);
      EXPECT_EQ(inPlace.Root()->SaveNodeToText(), read.Root()->SaveNodeToText()) << doc;
      EXPECT_EQ(inPlace.Encoding, read.Encoding);
      EXPECT_EQ(inPlace.CodecEncoding, read.CodecEncoding);
      EXPECT_EQ(memory.Position(), static_cast<std::int64_t>(bytes.size())) << "read to its end";
    }
  }
}

TEST_F(Xml, UnsupportedEncodingsAreRefused) {
  // The lengths are given because two of the heads contain zero bytes; built from the bare
  // literal, the first would be an empty string.
  for (const std::string& head : {std::string("\x00\x00\xFE\xFF", 4), std::string("\x3C\x00\x00\x00", 4),
                                  std::string("\x4C\x6F\xA7\x94", 4)}) {
    TsdXmlDocument doc;
    try {
      LoadBytes(doc, head + "rest");
      FAIL();
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), "Unsupported string encoding");
    }
  }
}

TEST_F(Xml, CodecStreamRules) {
  const std::string bytes = "\xEF\xBB\xBF<a>\xC3\xA9</a>";
  TCustomMemoryStream64 raw(const_cast<char*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
  TsdUtf8Stream codec(&raw);
  try {
    // Even a seek that moves nothing, which would just ask for the position, is refused until
    // something has been read or written.
    codec.Seek(0, soFromCurrent);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Cannot seek before reading or writing in conversion stream");
  }
  char two[2];
  // Reading several bytes in one call is refused; characters are taken one at a time with
  // ReadChar.
  EXPECT_THROW(codec.Read(two, 2), EStreamError);
  std::string chars;
  // A zero marks the end of the input. The mark at the start is consumed and does not appear among
  // the characters.
  for (std::uint8_t c; (c = codec.ReadChar()) != 0;) chars += static_cast<char>(c);
  EXPECT_EQ(chars, "<a>\xC3\xA9</a>");
  EXPECT_EQ(codec.Encoding(), tcUtf8);
  // The end is counted in bytes of the underlying stream: 3 for the mark and 9 for the text, so
  // 12. A seek to an absolute position, as in the next line, is refused.
  EXPECT_EQ(codec.Seek(0, soFromEnd), static_cast<std::int64_t>(bytes.size()));
  EXPECT_THROW(codec.Seek(3, soFromBeginning), EStreamError);
  try {
    codec.WriteChar('x');
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Cannot write to an UTF stream opened for reading");
  }

  // Stepping back one or two characters while reading.
  raw.SetPosition(0);
  TsdAnsiStream ansi(&raw);
  // The stream was set back to 0 and still begins with the three mark bytes, yet the first
  // character delivered is the bracket behind them.
  EXPECT_EQ(ansi.ReadChar(), '<');
  EXPECT_EQ(ansi.ReadChar(), 'a');
  ansi.Seek(-2, soFromCurrent);
  EXPECT_EQ(ansi.ReadChar(), '<');

  TMemoryStream64 out;
  TsdUtf8Stream writer(&out);
  writer.SetEncoding(tcAnsi);
  // C3 alone is half a character. The writer has to hold it until A9 arrives in the next call, and
  // then writes the single byte E9; the euro sign follows as 80.
  writer.WriteChars("\xC3", 1);  // a sequence split over two calls
  writer.WriteChars("\xA9\xE2\x82\xAC", 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), 2), "\xE9\x80");
  try {
    writer.ReadChar();
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Cannot read from a conversion stream opened for writing");
  }
  // Creating the codec without a stream is allowed; the error comes with the first read.
  TsdAnsiStream unassigned(nullptr);
  try {
    unassigned.ReadChar();
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Encoding stream unassigned");
  }
}

TEST_F(Xml, CharacterLossIsReportedOnce) {
  // Set before the document is created, so that it works with single bytes, in which these two
  // characters cannot be expressed.
  XmlDefaults().UnicodeAsUtf8 = false;
  const std::u16string text = u"<r>\u4E2D\u6587</r>";
  std::string be = "\xFE\xFF";
  for (char16_t c : text) {
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  TsdXmlDocument doc;
  int losses = 0;
  doc.OnCharacterLoss = [&](TsdXmlDocument&) { ++losses; };
  LoadBytes(doc, be);
  // Two characters are lost, but the event is raised once for the whole load.
  EXPECT_EQ(losses, 1);
  // The low byte of each lost character remains: 4E2D leaves 2D and 6587 leaves 87.
  EXPECT_EQ(doc.Root()->Value(), "\x2D\x87");
}

TEST_F(Xml, EventsFireWhileParsing) {
  TsdXmlDocument doc;
  std::vector<std::string> named, parsed;
  std::vector<std::int64_t> progress;
  doc.OnNodeNamed = [&](TsdXmlDocument&, TXmlNode& n) { named.push_back(n.Name()); };
  doc.OnNodeParsed = [&](TsdXmlDocument&, TXmlNode& n) { parsed.push_back(n.Name()); };
  doc.OnProgress = [&](TsdXmlDocument&, std::int64_t p) { progress.push_back(p); };
  doc.LoadFromText("<a><b/></a>");
  EXPECT_EQ(named, (std::vector<std::string>{"a", "b"}));
  // A node counts as parsed when it is complete, so the child comes before its parent, while names
  // are reported in the order of the start tags.
  EXPECT_EQ(parsed, (std::vector<std::string>{"b", "a"}));
  // Progress is reported at the start and at the end; the text is 3 + 4 + 4 = 11 bytes long.
  EXPECT_EQ(progress, (std::vector<std::int64_t>{0, 11}));
}

TEST_F(Xml, CopyFromAndRootlessWrite) {
  TsdXmlDocument src("R");
  src.Root()->AddChild("x")->SetValueText("1");
  TsdXmlDocument dst;
  dst.CopyFrom(src);
  EXPECT_EQ(dst.Root()->ReadText("x", ""), "1");
  TsdXmlDocument empty;
  EXPECT_TRUE(empty.IsEmpty());
  try {
    empty.SaveToText();
    FAIL();
  } catch (const EFilerError& e) {
    EXPECT_STREQ(e.what(), "XML root element not defined.");
  }
  // The failed save leaves the document usable, and a load gives it the root it lacked.
  empty.LoadFromText("<r/>");
  EXPECT_FALSE(empty.IsEmpty());
}

}  // namespace

// Child lookups skip names that cannot be there; every way a child gets its
// name must keep them findable.
TEST(XmlNode, ChildrenStayFindableHoweverTheyAreNamed) {
  TsdXmlDocument doc("Root");
  TXmlNode* root = doc.Root();
  TXmlNode* a = root->AddChild("Alpha");
  EXPECT_EQ(root->FindChild("alpha"), a);
  EXPECT_EQ(root->FindChild("Beta"), nullptr);
  // Renamed after lookups have already run on this parent, so anything remembered from them about
  // the names has to be brought up to date.
  a->SetName("Gamma");
  EXPECT_EQ(root->FindChild("GAMMA"), a);
  TXmlNode* b = root->InsertChild(0, "Delta");
  EXPECT_EQ(root->FindChildIndex("delta"), 0);
  TsdXmlDocument other("Epsilon");
  other.Root()->WriteInt("Zeta", 1, 0);
  // Assigning takes over the name as well as the children, so the parent's child changes from
  // Delta to Epsilon without SetName being called on it.
  b->Assign(*other.Root());
  EXPECT_EQ(root->FindChild("Epsilon"), b);
  EXPECT_EQ(b->ReadInt("zeta", 0), 1);
  root->ClearChildren();
  EXPECT_EQ(root->FindChild("Epsilon"), nullptr);
  doc.LoadFromText("<Root><Eta>2</Eta><Theta/><!-- note --></Root>");
  EXPECT_EQ(doc.Root()->ReadInt("eta", 0), 2);
  EXPECT_NE(doc.Root()->FindChild("Theta"), nullptr);
  // A comment inside an element is a child with the name "Comment" and is found like any other.
  EXPECT_NE(doc.Root()->FindChild("Comment"), nullptr);
}

// Lookups resume after the last match, yet the first of equal names wins.
TEST(XmlNode, TheFirstOfEqualNamesIsFoundInAnyReadingOrder) {
  TsdXmlDocument doc;
  doc.LoadFromText("<Root><A>1</A><B>2</B><a>3</a><C>4</C></Root>");
  TXmlNode* root = doc.Root();
  EXPECT_EQ(root->ReadInt("C", 0), 4);
  EXPECT_EQ(root->ReadInt("B", 0), 2);
  // The last match was B at index 1, so a search that goes on from there meets the lower-case "a"
  // with 3 first. The answer must still be the 1 of the earlier child.
  EXPECT_EQ(root->ReadInt("A", 0), 1);
  EXPECT_EQ(root->ReadInt("C", 0), 4);
  EXPECT_EQ(root->ReadInt("A", 0), 1);
  // A rename that makes two children equal.
  EXPECT_EQ(root->ReadInt("C", 0), 4);
  root->Child(1)->SetName("C");
  // The last match was the child holding 4. After the rename the child at index 1 is the first
  // named C, so relying on the remembered match would give the wrong value.
  EXPECT_EQ(root->ReadInt("C", 0), 2);
}
