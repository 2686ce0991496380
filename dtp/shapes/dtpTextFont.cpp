#include "dtp/shapes/dtpTextFont_p.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <cmath>

#include "dtp/base/dtpTypes.h"

namespace dtptext {

namespace {

// Cells above this are clipped: a damaged height must not ask the font
// engine for glyphs of a million pixels.
constexpr int kMaxCell = 16384;

QFont BaseFont(const std::string& family, TFontStyles style) {
  QFont f(QString::fromStdString(family));
  f.setBold(style & fsBold);
  f.setItalic(style & fsItalic);
  f.setUnderline(style & fsUnderline);
  f.setStrikeOut(style & fsStrikeOut);
  f.setKerning(true);
  // Coverage comes from one grey level: no sub-pixel colour fringes, and no
  // hinting, so that glyphs scale evenly across render scales.
  f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// Em pixels per cell pixel of a family and style, measured once at a large size.
double EmPerCell(const QFont& base) {
  static QHash<QString, double> cache;
  const QString key = base.key();
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QFont f = base;
  f.setPixelSize(1000);
  const QFontMetricsF m(f);
  const double cell = m.ascent() + m.descent();
  const double r = cell > 0 ? 1000.0 / cell : 1.0;
  cache.insert(key, r);
  return r;
}

}  // namespace

bool Available() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

int CellPixels(float fontHeight, float scale) {
  const double size = static_cast<double>(scale) * static_cast<double>(fontHeight);
  if (!(size > 0)) return 0;
  const double pt = static_cast<double>(RoundHalfEven(std::min(size, 1e6)));
  const double cell = pt * 96.0 / 72.0;
  if (!(cell > 0)) return 0;
  return static_cast<int>(std::min<double>(RoundHalfEven(cell), kMaxCell));
}

QFont MakeFont(const std::string& family, TFontStyles style, int cell) {
  QFont f = BaseFont(family, style);
  if (!Available()) {
    f.setPixelSize(std::max(1, cell));
    return f;
  }
  const double em = std::max(1.0, std::round(cell * EmPerCell(f)));
  f.setPixelSize(static_cast<int>(em));
  return f;
}

QFont WithPixelSize(QFont font, int pixels) {
  font.setPixelSize(std::max(1, pixels));
  return font;
}

double LineWidth(const QFont& font, const QString& text) {
  if (!Available()) return 0.5 * font.pixelSize() * text.size();
  return QFontMetricsF(font).horizontalAdvance(text);
}

double CellHeight(const QFont& font) {
  if (!Available()) return font.pixelSize();
  const QFontMetricsF m(font);
  return m.ascent() + m.descent();
}

double Ascent(const QFont& font) {
  if (!Available()) return 0.8 * font.pixelSize();
  return QFontMetricsF(font).ascent();
}

std::vector<double> Boundaries(const QFont& font, const QString& text) {
  std::vector<double> x(static_cast<std::size_t>(text.size()) + 1, 0.0);
  if (!Available()) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * font.pixelSize() * static_cast<double>(i);
    return x;
  }
  // Character advances summed (one lookup per distinct character, so long
  // texts cost linear time), then scaled so that the whole line measures
  // what the font's own measuring gives it, kerning included.
  const QFontMetricsF m(font);
  // Measuring a character shapes it, which costs more than the rest of a
  // line's layout, and texts are laid out again at every painting: the
  // advances are kept by font, per thread (printing lays out on its own).
  thread_local QHash<QString, QHash<char32_t, double>> known;
  if (known.size() > 64) known.clear();
  QHash<char32_t, double>& advance = known[font.key()];
  double pen = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
    auto it = advance.find(code);
    if (it == advance.end()) it = advance.insert(code, m.horizontalAdvance(text.mid(i, pair ? 2 : 1)));
    x[static_cast<std::size_t>(i)] = pen;
    if (pair) x[static_cast<std::size_t>(++i)] = pen;  // the pair's middle is no caret stop
    pen += *it;
  }
  x.back() = pen;
  const double total = text.isEmpty() ? 0 : m.horizontalAdvance(text);
  if (pen > 0 && total > 0)
    for (double& v : x) v *= total / pen;
  return x;
}

QString ToQ(const std::u16string& s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

std::u16string FromQ(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

}  // namespace dtptext
