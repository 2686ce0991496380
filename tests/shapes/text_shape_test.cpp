// Text and memo shapes: measuring, wrapping, drawing at physical sizes,
// in-place editing, undo and persistence.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include "dtp/document/dtpClipboard.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpMemoShape.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/shapes/dtpTextFont_p.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/storage/sdXmlCodecStreams.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

// The rows of a bitmap holding any coverage, first and last (-1 for none).
std::pair<int, int> InkRows(const TBitmap32& b) {
  int first = -1, last = -1;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (AlphaComponent(b.Pixel(x, y)) > 64) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TBitmap32 Render(TdtpTextShape& s, float dpm) {
  TBitmap32 b(static_cast<int>(std::ceil(s.DocWidth() * dpm)) + 2, static_cast<int>(std::ceil(s.DocHeight() * dpm)) + 2);
  s.SetRenderMatrix(TMatrix3::Scaling(dpm, dpm));
  s.PaintContent(b);
  return b;
}

std::string Xml(const TdtpShape& s) { return s.SaveToText(); }

const std::u16string kGerman = u"Gr\u00f6\u00dfe \u20ac 5 \u00c4pfel \U0001F600";

}  // namespace

TEST(WidestringList, LinesSplitAtEveryKindOfBreak) {
  TsdWidestringList l;
  int changes = 0, changing = 0;
  l.OnChange = [&](TsdWidestringList&) { ++changes; };
  l.OnChanging = [&](TsdWidestringList&) { ++changing; };
  l.SetText(u"a\r\nb\n\nc\r\n");
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[0], u"a");
  EXPECT_EQ(l[2], u"");
  EXPECT_EQ(l[3], u"c");
  EXPECT_EQ(l.GetText(), u"a\r\nb\r\n\r\nc");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changing, 1);
  l.SetText(u"x\ry");
  EXPECT_EQ(l.Count(), 2);
  l.SetText(u"");
  EXPECT_EQ(l.Count(), 0);
  try {
    (void)l.Get(0);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds");
  }
}

TEST(LineEdit, TypingCaretWordsSelectionAndSurrogates) {
  std::string clipboard;
  const TClipboardAccess saved = DocumentClipboard();
  DocumentClipboard() = {[&] { return clipboard; }, [&](const std::string& t) { clipboard = t; }};
  TdtpLineEdit e;
  int changes = 0;
  e.OnChange = [&](TdtpLineEdit&) { ++changes; };
  for (char16_t c : std::u16string(u"Hallo Welt")) e.KeyPress(c);
  EXPECT_EQ(e.Text(), u"Hallo Welt");
  EXPECT_EQ(e.CaretPos, 10);
  e.KeyDown(37, ssCtrl);  // word left
  EXPECT_EQ(e.CaretPos, 6);
  e.KeyDown(37, ssCtrl);
  EXPECT_EQ(e.CaretPos, 0);
  e.KeyDown(8, 0);  // Backspace at 0 changes nothing
  EXPECT_EQ(e.Text(), u"Hallo Welt");
  e.KeyDown(39, ssCtrl);
  EXPECT_EQ(e.CaretPos, 6);
  e.KeyDown(36, 0);
  e.KeyDown(39, 0);
  e.KeyDown(39, 0);
  e.KeyDown(39, ssShift);
  e.KeyDown(39, ssShift);  // from caret 2: characters 2 and 3
  EXPECT_EQ(e.SelStart, 2);
  EXPECT_EQ(e.SelLength, 2);
  EXPECT_EQ(e.SelText(), u"ll");
  e.KeyDown(37, ssShift);
  EXPECT_EQ(e.SelLength, 1);
  e.KeyPress(24);  // Ctrl+X
  EXPECT_EQ(clipboard, "l");
  EXPECT_EQ(e.Text(), u"Halo Welt");
  e.KeyPress(22);  // Ctrl+V
  EXPECT_EQ(e.Text(), u"Hallo Welt");
  e.KeyDown(46, 0);
  EXPECT_EQ(e.Text(), u"Halo Welt");

  // A character outside the BMP arrives as two halves and is one caret step.
  e.SetText(u"a");
  e.KeyPress(u'\xD83D');
  e.KeyPress(u'\xDE00');
  e.KeyPress(u'b');
  EXPECT_EQ(e.Text(), u"a\U0001F600b");
  e.KeyDown(37, 0);
  EXPECT_EQ(e.CaretPos, 3);
  e.KeyDown(37, 0);
  EXPECT_EQ(e.CaretPos, 1);  // never between the halves
  e.KeyDown(39, ssShift);
  EXPECT_EQ(e.SelLength, 2);
  e.KeyDown(8, 0);
  EXPECT_EQ(e.Text(), u"ab");
  e.CaretPos = 2;
  e.SetText(u"x\U0001F600");
  e.CaretPos = 2;
  e.Normalize();
  EXPECT_EQ(e.CaretPos, 3);
  e.MaxLength = 2;
  e.Normalize();
  EXPECT_EQ(e.Text(), u"x");  // no half pair at the end
  EXPECT_GT(changes, 10);
  DocumentClipboard() = saved;
}

TEST(TextShape, CellIsFourThirdsOfTheFontHeightAtEveryScale) {
  TdtpTextShape t;
  t.SetFontName("DejaVu Sans");
  t.SetFontHeight(6);
  t.SetText(u"H\u00c4gy|");
  // The auto-sized height is the cell: 8 mm, to a pixel at 300 dpi.
  EXPECT_NEAR(t.DocHeight(), 8, 1 / kDpm300);
  const QFont f300 = t.FontAt(kDpm300), f600 = t.FontAt(kDpm600);
  EXPECT_NEAR(dtptext::CellHeight(f300) / double(kDpm300), 8, 1 / double(kDpm300));
  EXPECT_NEAR(dtptext::CellHeight(f600) / double(kDpm600), 8, 1 / double(kDpm300));
  // Glyphs rendered at 300 and 600 dpi have the same height in mm.
  const auto r300 = InkRows(Render(t, kDpm300)), r600 = InkRows(Render(t, kDpm600));
  ASSERT_GE(r300.first, 0);
  const double h300 = (r300.second - r300.first + 1) / double(kDpm300);
  const double h600 = (r600.second - r600.first + 1) / double(kDpm600);
  EXPECT_NEAR(h300, h600, 1 / double(kDpm300));
  EXPECT_GT(h300, 5.5);  // "Ä" to "y" and the bar span most of the cell
  EXPECT_LE(h300, 8 + 1 / double(kDpm300));
}

TEST(TextShape, AutoSizeFollowsTextAlignmentAndResizing) {
  TdtpTextShape t;
  t.SetFontName("DejaVu Sans");
  // Empty text measures as one space, one line high.
  const float spaceW = t.DocWidth(), lineH = t.DocHeight();
  EXPECT_GT(spaceW, 0);
  EXPECT_NEAR(lineH, 16, 0.1);
  t.SetText(u"Licht");
  t.SetText(u"");
  EXPECT_EQ(t.DocWidth(), spaceW);

  t.SetAlignment(1);
  t.SetBounds(50, 10, t.DocWidth(), t.DocHeight());
  t.SetText(u"Licht K\u00fcche");
  EXPECT_NEAR(t.DocLeft() + t.DocWidth(), 50 + spaceW, 1e-3);  // the right edge stays
  const float w = t.DocWidth();
  t.SetAlignment(2);
  t.SetText(u"Licht K\u00fcche Flur");
  EXPECT_NEAR(t.DocLeft() + t.DocWidth() / 2, 50 + spaceW - w / 2, 1e-3);  // the centre stays

  t.SetSize(t.DocWidth(), t.DocHeight() * 2);  // resizing scales the font
  EXPECT_NEAR(t.FontHeight(), 24, 1e-4);
}

TEST(MemoShape, WrapsBeforeSpacesAndHyphensAndCutsLongWords) {
  TdtpMemoShape m;
  m.SetFontName("DejaVu Sans");
  m.SetFontHeight(4);
  m.SetDocWidth(200);
  m.SetText(u"Wohnzimmer Licht");
  const float both = m.WrappedLines().Count() == 1 ? 0 : -1;
  ASSERT_EQ(both, 0);
  const QFont font = m.FontAt(m.RenderScale());
  const double full = dtptext::LineWidth(font, dtptext::ToQ(u"Wohnzimmer Licht")) / double(m.RenderScale());
  // A box just too narrow for both words.
  m.SetSize(static_cast<float>(full) - 0.05f, m.DocHeight());
  ASSERT_EQ(m.WrappedLines().Count(), 2);
  EXPECT_EQ(m.WrappedLines()[0], u"Wohnzimmer");
  EXPECT_EQ(m.WrappedLines()[1], u"Licht");
  m.SetText(u"Wohnzimmer-Licht");
  const double hyphened = dtptext::LineWidth(font, dtptext::ToQ(u"Wohnzimmer-Licht")) / double(m.RenderScale());
  m.SetSize(static_cast<float>(hyphened) - 0.05f, m.DocHeight());
  ASSERT_EQ(m.WrappedLines().Count(), 2);
  EXPECT_EQ(m.WrappedLines()[1], u"-Licht");
  // Auto size: (lines + 1) x 1.2 x FontHeight.
  EXPECT_NEAR(m.DocHeight(), 3 * 1.2f * 4, 1e-4);

  // A word wider than the box is cut a character at a time: every line but
  // the last fits, and one more character would not.
  m.SetSize(8, m.DocHeight());
  m.SetText(u"Donaudampfschifffahrt");
  ASSERT_GT(m.WrappedLines().Count(), 2);
  std::u16string joined;
  const double box = 8 * double(m.RenderScale());
  for (int i = 0; i < m.WrappedLines().Count(); ++i) {
    const std::u16string& l = m.WrappedLines()[i];
    joined += l;
    EXPECT_LT(dtptext::LineWidth(font, dtptext::ToQ(l)), box) << i;
    if (i + 1 < m.WrappedLines().Count()) {
      EXPECT_GE(dtptext::LineWidth(font, dtptext::ToQ(l + m.WrappedLines()[i + 1].substr(0, 1))), box) << i;
    }
  }
  EXPECT_EQ(joined, u"Donaudampfschifffahrt");

  // Empty lines stay, and a source line's wrap never loses characters.
  m.SetSize(40, m.DocHeight());
  m.SetText(u"Bad\r\n\r\nKeller Treppe");
  EXPECT_EQ(m.WrappedLines()[1], u"");
  EXPECT_EQ(m.SourceLines().Count(), 3);
}

TEST(MemoShape, HugeTextsWrapAndDraw) {
  TdtpMemoShape m;
  m.SetFontName("DejaVu Sans");
  m.SetFontHeight(3);
  std::u16string big;
  while (big.size() < 100000) big += u"Licht K\u00fcche ";
  const auto t0 = std::chrono::steady_clock::now();
  m.SetText(big);
  EXPECT_GT(m.WrappedLines().Count(), 1000);
  m.SetText(std::u16string(100000, u'W'));  // one enormous word
  EXPECT_GT(m.WrappedLines().Count(), 1000);
  // Not a timing test: a quadratic wrap would take hours here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::minutes(1));
}

TEST(TextShape, BadFontHeightsAndMissingFonts) {
  TdtpTextShape t;
  t.SetText(u"x");
  t.SetFontHeight(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(t.FontHeight(), 12);  // refused
  t.SetFontHeight(10000);
  EXPECT_EQ(t.FontHeight(), kMaxFontHeight);
  t.SetFontHeight(0);
  EXPECT_EQ(t.FontHeight(), 0);
  TBitmap32 b(10, 10);
  t.SetRenderMatrix(TMatrix3::Scaling(kDpm300, kDpm300));
  t.PaintContent(b);
  // A family that is not installed draws with a close one and keeps its name.
  t.SetFontHeight(5);
  t.SetFontName("No Such Family 123");
  EXPECT_GT(t.DocWidth(), 0);
  EXPECT_GE(InkRows(Render(t, kDpm300)).first, 0);
  EXPECT_NE(Xml(t).find("<Name>No Such Family 123</Name>"), std::string::npos);
}

namespace {

class TextEditTest : public ::testing::Test {
 protected:
  TdtpDocument doc;
  TdtpMemoShape* memo = nullptr;
  TdtpTextShape* text = nullptr;

  void SetUp() override {
    RegisterStandardShapes();
    auto t = std::make_unique<TdtpTextShape>();
    text = t.get();
    text->SetBounds(5, 5, 10, 10);
    text->SetText(u"Flur");
    doc.AddShape(std::move(t));
    auto m = std::make_unique<TdtpMemoShape>();
    memo = m.get();
    memo->SetBounds(5, 40, 40, 10);
    doc.AddShape(std::move(m));
    doc.ClearUndo();
  }
  void Key(TdtpShape& s, int key, TShiftState shift = 0) { s.EditKeyDown(key, shift); }
  void Type(TdtpShape& s, const std::u16string& t) {
    for (char16_t c : t) s.EditKeyPress(c);
  }
};

}  // namespace

TEST_F(TextEditTest, TypingCommitsAsOneUndoStep) {
  doc.BeginEditShape(text);
  ASSERT_NE(text->LineEdit(), nullptr);
  EXPECT_EQ(text->SelLength(), 4);  // all selected at first
  Type(*text, kGerman);
  Key(*text, 37, ssCtrl);  // to the start of the last word
  Key(*text, 8);           // and the blank before it
  EXPECT_EQ(text->Text(), u"Gr\u00f6\u00dfe \u20ac 5 \u00c4pfel\U0001F600");
  EXPECT_EQ(text->CaretX().size(), text->Text().size() + 1);
  Key(*text, 13);  // Enter commits
  EXPECT_EQ(doc.EditShape, nullptr);
  EXPECT_EQ(text->LineEdit(), nullptr);
  doc.Undo();
  EXPECT_EQ(text->Text(), u"Flur");
  EXPECT_FALSE(doc.CanUndo());
  doc.Redo();
  EXPECT_EQ(text->Text(), u"Gr\u00f6\u00dfe \u20ac 5 \u00c4pfel\U0001F600");
}

TEST_F(TextEditTest, PropertyChangesUndoAndRedoExactly) {
  const std::string t0 = Xml(*text), m0 = Xml(*memo);
  text->SetFontHeight(20);
  text->SetSize(text->DocWidth(), text->DocHeight() * 1.5f);  // scales the font
  text->SetFontStyle(fsBold);
  text->SetAlignment(1);
  text->SetText(u"Schlafzimmer");
  memo->SetWordWrap(false);
  memo->SetText(u"eins zwei drei vier f\u00fcnf sechs sieben acht neun zehn");
  memo->SetVertAlign(2);
  const std::string t1 = Xml(*text), m1 = Xml(*memo);
  while (doc.CanUndo()) doc.Undo();
  EXPECT_EQ(Xml(*text), t0);
  EXPECT_EQ(Xml(*memo), m0);
  while (doc.CanRedo()) doc.Redo();
  EXPECT_EQ(Xml(*text), t1);
  EXPECT_EQ(Xml(*memo), m1);
}

TEST_F(TextEditTest, EscapeRestoresAndMemoTakesEnter) {
  doc.BeginEditShape(text);
  Type(*text, u"Bad");
  Key(*text, 27);
  EXPECT_EQ(text->Text(), u"Flur");
  EXPECT_EQ(doc.EditShape, nullptr);

  doc.BeginEditShape(memo);
  Type(*memo, u"Licht");
  Key(*memo, 13);  // a line break in a memo
  Type(*memo, u"Rollo");
  EXPECT_EQ(doc.EditShape, memo);
  EXPECT_EQ(memo->SourceLines().Count(), 2);
  EXPECT_EQ(memo->CaretLine().back(), 1);
  Key(*memo, 38);  // up: to the first line, nearest x
  EXPECT_EQ(memo->CaretLine()[static_cast<std::size_t>(memo->CaretPos())], 0);
  Key(*memo, 35);  // End of that line
  EXPECT_EQ(memo->CaretPos(), 5);
  // A press outside the body commits.
  memo->EditMouseDown(mbLeft, 0, -100, -100);
  EXPECT_EQ(doc.EditShape, nullptr);
  EXPECT_EQ(memo->Text(), u"Licht\rRollo");
}

TEST_F(TextEditTest, TextsRoundTripThroughXmlFilesAndTheClipboardText) {
  text->SetText(kGerman + u"\x01\t<&>");
  text->SetFontName("Liberation Serif");
  text->SetFontStyle(fsBold | fsItalic);
  text->SetFontColor(0x0000FF);
  text->SetAlignment(2);
  memo->SetText(u"Zeile 1\r\nZeile \u00df");
  memo->SetVertAlign(1);
  memo->SetWordWrap(false);
  const std::string tx = Xml(*text), mx = Xml(*memo);
  text->SetSelected(true);
  memo->SetSelected(true);
  const std::string clip = doc.CopyToText();
  TdtpDocument other;
  ASSERT_EQ(other.PasteFromText(clip), 2);
  EXPECT_EQ(other.Shapes(0)->ClassName(), "TdtpTextShape");
  EXPECT_EQ(Xml(*other.Shapes(0)), tx);
  EXPECT_EQ(Xml(*other.Shapes(1)), mx);
  auto* t2 = dynamic_cast<TdtpTextShape*>(other.Shapes(0));
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(t2->Text(), kGerman + u"\x01\t<&>");
  EXPECT_EQ(t2->Color(), 0xFFFF0000u);  // the font colour ($0000FF is red)

  // Without a Font element: Arial in black.
  TsdXmlDocument xml;
  xml.LoadFromText("<Shape><Text>a</Text><FontHeight>5</FontHeight></Shape>");
  TdtpTextShape bare;
  bare.LoadFromXml(xml.Root());
  EXPECT_EQ(bare.GetFontName(), "Arial");
  EXPECT_EQ(bare.GetFontColor(), 0);
  EXPECT_EQ(bare.FontHeight(), 5);
  // An unpaired surrogate and control characters: shown, and saved as stored.
  xml.LoadFromText("<Shape><Text>a&#xD800;b&#1;\xff</Text><FontHeight>3</FontHeight></Shape>");
  TdtpTextShape odd;
  odd.LoadFromXml(xml.Root());
  EXPECT_EQ(odd.Text(), (std::u16string{u'a', char16_t(0xD800), u'b', char16_t(1), char16_t(0xFFFD)}));
  const std::string oddXml = Xml(odd);
  TsdXmlDocument again;
  again.LoadFromText(oddXml);
  TdtpTextShape odd2;
  odd2.LoadFromXml(again.Root());
  EXPECT_EQ(odd2.Text(), odd.Text());
  EXPECT_EQ(Xml(odd2), oddXml);
  // U+0000 (from a character reference) is dropped: saved, it would make the element unreadable.
  for (const char* stored : {"<Shape><Text>a&#0;b</Text></Shape>", "<Shape><Text>a&#0;b\xff</Text></Shape>"}) {
    xml.LoadFromText(stored);
    TdtpMemoShape nul;
    nul.LoadFromXml(xml.Root());
    EXPECT_EQ(nul.Text().find(u'\0'), std::u16string::npos);
    TsdXmlDocument back;
    back.LoadFromText(Xml(nul));
    TdtpMemoShape nul2;
    nul2.LoadFromXml(back.Root());
    EXPECT_EQ(nul2.Text(), nul.Text());
  }
  xml.LoadFromText("<Shape><Text></Text><FontHeight>nan</FontHeight><AutoSize>True</AutoSize></Shape>");
  TdtpMemoShape bad;
  bad.LoadFromXml(xml.Root());
  EXPECT_EQ(bad.FontHeight(), 0);
}

namespace {

// The wrapping rule as stated, step by step, with the same widths (one
// measuring of the source line).
std::vector<std::u16string> PlainWrap(const QFont& font, const std::u16string& source, double width) {
  std::vector<std::u16string> out;
  if (source.empty()) return {u""};
  const std::vector<double> bx = dtptext::Boundaries(font, dtptext::ToQ(source));
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  std::size_t start = 0, end = source.size();
  while (start < end) {
    const auto w = [&](std::size_t n) { return bx[start + n] - bx[start]; };
    std::size_t c = end - start;
    std::u16string cur = source.substr(start, c);
    while (c > 1 && w(c) >= width) {
      std::size_t d = 0;
      for (std::size_t p = c; p-- > 0;)
        if (source[start + p] == u' ' || source[start + p] == u'-') {
          d = p;
          break;
        }
      if (d == 0) {
        d = c - 1;
        // Never between the halves of a surrogate pair.
        const char16_t lo = source[start + d], hi = source[start + d - 1];
        if (lo >= 0xDC00 && lo < 0xE000 && hi >= 0xD800 && hi < 0xDC00) {
          if (d == 1) {
            cur = source.substr(start, 2);
            break;
          }
          --d;
        }
      }
      cur = source.substr(start, std::max<std::size_t>(d, 1));
      while (!cur.empty() && blank(cur.back())) cur.pop_back();
      c = cur.size();
    }
    out.push_back(cur);
    start += cur.size();
    while (start < end && blank(source[start])) ++start;
    while (end > start && blank(source[end - 1])) --end;
  }
  return out;
}

}  // namespace

TEST(MemoShape, FastWrapGivesThePlainRulesLines) {
  std::mt19937 rng(7);
  const char16_t* pieces[] = {u"Licht", u"K\u00fcche", u"a", u"Rollladensteuerung", u"-", u" ", u"  ", u"Tor-",
                              u"W",     u"\U0001F600", u"ii", u"Esszimmerbeleuchtung"};
  TdtpMemoShape m;
  m.SetFontName("DejaVu Sans");
  m.SetFontHeight(3);
  const QFont font = m.FontAt(m.RenderScale());
  for (int round = 0; round < 600; ++round) {
    std::u16string s;
    for (int k = static_cast<int>(rng() % 14); k >= 0; --k) s += pieces[rng() % std::size(pieces)];
    const float box = 2 + static_cast<float>(rng() % 400) / 10.0f;
    m.SetSize(box, m.DocHeight());
    m.SetText(s);
    const auto want = PlainWrap(font, s, double(box) * double(m.RenderScale()));
    ASSERT_EQ(m.WrappedLines().Count(), static_cast<int>(want.size())) << round;
    for (int i = 0; i < m.WrappedLines().Count(); ++i) {
      ASSERT_EQ(m.WrappedLines()[i], want[size_t(i)]) << round;
      const std::u16string& l = m.WrappedLines()[i];
      ASSERT_FALSE(!l.empty() && l.back() >= 0xD800 && l.back() < 0xDC00) << round;  // no half pair
    }
  }
}
