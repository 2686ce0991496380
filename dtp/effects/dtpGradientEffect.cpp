/*
 * Recolours a bitmap with a colour ramp, row by row. BuildPalette makes 256 colours from two end
 * colours, the spectrum or the stored palette, and arranges them by fill method; the result is
 * cached until Update or LoadFromXml clears paletteValid_. Apply samples that palette into a ramp
 * with one entry per position along the direction, computes a ramp index for each pixel from a
 * column part and a row part, and hands each finished row to ReplaceRun with the rule from the
 * base class.
 */
#include "dtp/effects/dtpGradientEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "dtp/base/dtpBitmapUtils.h"
#include "dtp/storage/sdXmlDocuments.h"

const std::array<const char*, 9> kGradientDirectionNames = {
    "Horizontal",   "Vertical",       "DiagonalUp",      "DiagonalDown", "FromLeftTop",
    "FromRightTop", "FromLeftBottom", "FromRightBottom", "FromCenter"};
const std::array<const char*, 4> kGradientFillMethodNames = {"Col1 to Col2", "Col2 to Col1", "Col1-Col2-Col1",
                                                             "Col2-Col1-Col2"};
// The positions matter as much as the texts: kRainbowPreset expects "Rainbow" at index 15, and the
// switches on direction and fill method use the indexes of the tables above.
const std::array<const char*, 24> kGradientPresetNames = {
    "EarlySunset", "LateSunset", "Nightfall", "Daybreak", "Horizon", "Desert",    "Ocean",    "CalmWater",
    "Fire",        "Fog",        "Moss",      "Peacock",  "Wheat",   "Parchment", "Mahogany", "Rainbow",
    "RainbowII",   "Gold",       "Gold2",     "Brass",    "Chrome",  "ChromeII",  "Silver",   "Sapphire"};

namespace {

// q / d rounded half to even, for q >= 0 and d > 0.
long long DivRound(long long q, long long d) {
  // Only an exact half looks at the parity of k: 5 / 2 stays at 2, while 7 / 2 goes from 3 up to
  // 4.
  const long long k = q / d, r = q - k * d;
  if (2 * r > d || (2 * r == d && (k & 1))) return k + 1;
  return k;
}

template <std::size_t N>
int IndexOfName(const std::array<const char*, N>& names, const std::string& text, int fallback) {
  // Callers pass the current value as the fallback, so an unknown or empty text keeps the property
  // inside its table.
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<int>(i);
  return fallback;
}

template <std::size_t N>
std::string NameOf(const std::array<const char*, N>& names, int i) {
  return (i >= 0 && static_cast<std::size_t>(i) < N) ? names[static_cast<std::size_t>(i)] : "";
}

std::string HexText(TColor32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(c));
  return buf;
}

// The running starts of an even split of m into n steps.
std::vector<int> Positions(int m, int n) {
  // Splitting 8 into 4 steps gives 0, 2, 4, 6. Each start lies below m, which Apply relies on when
  // it indexes the ramp.
  std::vector<int> p(static_cast<std::size_t>(n));
  const std::vector<TRangePart> parts = SplitRange(m, n);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = parts[i].Offset;
  return p;
}

}  // namespace

TColor32 SpectrumColor(double lambda) {
  // Bands are chosen by the whole nanometre, but the slopes use the full lambda. Without the
  // floor, 644.5 would fall between the bands that end at 644 and start at 645 and come out black.
  const double n = std::floor(lambda);
  double r = 0, g = 0, b = 0;
  if (n >= 380 && n < 440) {
    r = -(lambda - 440) / 60;
    b = 1;
  } else if (n >= 440 && n < 490) {
    g = (lambda - 440) / 50;
    b = 1;
  } else if (n >= 490 && n < 510) {
    g = 1;
    b = -(lambda - 510) / 20;
  } else if (n >= 510 && n < 580) {
    r = (lambda - 510) / 70;
    g = 1;
  } else if (n >= 580 && n <= 644) {
    r = 1;
    g = -(lambda - 645) / 65;
  } else if (n >= 645 && n <= 780) {
    r = 1;
  }
  double f = 0;
  if (n >= 380 && n < 420)
    f = 0.3 + 0.7 * (lambda - 380) / 40;
  else if (n >= 420 && n <= 700)
    f = 1;
  else if (n > 700 && n <= 780)
    f = 0.3 + 0.7 * (780 - lambda) / 80;
  // Scales by the fall-off before applying the exponent. At 410, r is 0.5, b is 1 and f is 0.825,
  // which gives 126 for red and 219 for blue.
  const auto channel = [f](double v) -> std::uint8_t {
    if (v == 0) return 0;
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(255 * std::pow(v * f, 0.8)), 0.0, 255.0));
  };
  return Color32(channel(r), channel(g), channel(b));
}

// ---- properties ----------------------------------------------------------------------------

void TdtpGradientEffect::SetColor1(TColor32 v) { StoreChanged(color1_, v); }
void TdtpGradientEffect::SetColor2(TColor32 v) { StoreChanged(color2_, v); }
// Not range-checked, unlike the three setters below; BuildPalette treats values other than 1 and 2
// as two colours.
void TdtpGradientEffect::SetPaletteMethod(int v) { StoreChanged(paletteMethod_, v); }

void TdtpGradientEffect::SetDirection(int v) {
  if (v >= 0 && v < static_cast<int>(kGradientDirectionNames.size())) StoreChanged(direction_, v);
}
void TdtpGradientEffect::SetFillMethod(int v) {
  if (v >= 0 && v < static_cast<int>(kGradientFillMethodNames.size())) StoreChanged(fillMethod_, v);
}
void TdtpGradientEffect::SetPreset(int v) {
  if (v >= 0 && v < static_cast<int>(kGradientPresetNames.size())) StoreChanged(preset_, v);
}
void TdtpGradientEffect::SetStoredPalette(const TPalette& p) { StoreChanged(stored_, p); }

// ---- palette -------------------------------------------------------------------------------

const TdtpGradientEffect::TPalette& TdtpGradientEffect::Palette() {
  if (!paletteValid_) BuildPalette();
  return palette_;
}

void TdtpGradientEffect::BuildPalette() {
  TPalette base;
  if (paletteMethod_ == 2) {
    base = stored_;
  } else if (paletteMethod_ == 1 && preset_ == kRainbowPreset) {
    // The 256 entries span the whole visible range: entry 0 is 380 and entry 255 is 780.
    for (int i = 0; i < 256; ++i) base[static_cast<std::size_t>(i)] = SpectrumColor(380 + i * 400.0 / 255);
  } else {
    for (int i = 0; i < 256; ++i) {
      TColor32 c = 0;
      // Blends each of the four bytes by itself, alpha included. From 255 to 0, entry 51 gives 255
      // * 204 / 255 = 204. The result stays within 0 ... 255, so it can't spill into the
      // neighbouring byte.
      for (int shift = 0; shift < 32; shift += 8) {
        const long long a = (color1_ >> shift) & 0xFF, b = (color2_ >> shift) & 0xFF;
        c |= static_cast<TColor32>(DivRound(a * (255 - i) + b * i, 255)) << shift;
      }
      base[static_cast<std::size_t>(i)] = c;
    }
  }
  for (int i = 0; i < 256; ++i) {
    int j = i;
    // Methods 2 and 3 run through the base twice as fast and turn back in the middle. For method
    // 2, entries 0, 127, 128 and 255 read 0, 254, 254 and 0; for method 3 they read 255, 1, 1 and
    // 255.
    switch (fillMethod_) {
      case 1: j = 255 - i; break;
      case 2: j = 255 - std::abs(255 - 2 * i); break;
      case 3: j = std::abs(255 - 2 * i); break;
      default: break;
    }
    palette_[static_cast<std::size_t>(i)] = base[static_cast<std::size_t>(j)];
  }
  paletteValid_ = true;
}

// ---- drawing -------------------------------------------------------------------------------

void TdtpGradientEffect::Apply(TBitmap32& bitmap) {
  const TBitmap32* source = SourceBitmap(bitmap);
  const TRule rule = MakeRule();
  if (!source || !rule.Active() || bitmap.Empty()) return;
  const TPalette& palette = Palette();
  const int w = bitmap.Width(), h = bitmap.Height(), m = std::max(w, h);
  int n = 0;
  // The ramp length must cover the largest index formed below: the diagonals add two offsets below
  // m, hence 2 * m, and the centre direction measures only half the longer side.
  switch (direction_) {
    case 0: n = w; break;
    case 1: n = h; break;
    case 2:
    case 3: n = 2 * m; break;
    case 8: n = m / 2; break;
    default: n = m; break;
  }
  n = std::max(n, 1);  // a ramp of no positions (a one-pixel centre) takes the first colour
  try {
    std::vector<TColor32> ramp(static_cast<std::size_t>(n));
    // Spreads the palette so that both ends are hit: four positions take entries 0, 85, 170 and
    // 255. A single position is handled apart because n - 1 would divide by zero.
    for (int i = 0; i < n; ++i)
      ramp[static_cast<std::size_t>(i)] =
          palette[n == 1 ? 0 : static_cast<std::size_t>(DivRound(255LL * i, n - 1))];
    std::vector<int> X, Y;
    // Stretches the shorter side to the length of the longer one, so that the ramp fits bitmaps
    // that are not square. At 200 by 100, row y counts as position 2 * y.
    if (direction_ >= 2) {
      X = Positions(m, w);
      Y = Positions(m, h);
    }
    // Per column the part of the ramp index that depends on x alone.
    std::vector<int> cx(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      switch (direction_) {
        case 2:
        case 4:
        case 6: cx[ux] = X[ux]; break;
        case 3:
        case 5:
        case 7: cx[ux] = X[static_cast<std::size_t>(w - 1 - x)]; break;
        case 8: cx[ux] = X[static_cast<std::size_t>(std::abs(x - w / 2))]; break;
        default: cx[ux] = x; break;
      }
    }
    // One row buffer serves all rows. It is the last allocation, so running out of memory happens
    // before any row is replaced.
    std::vector<TColor32> line(static_cast<std::size_t>(w));
    const int last = n - 1;
    for (int y = 0; y < h; ++y) {
      int cy = 0;
      switch (direction_) {
        case 2:
        case 3:
        case 4:
        case 5: cy = Y[static_cast<std::size_t>(y)]; break;
        case 6:
        case 7: cy = Y[static_cast<std::size_t>(h - 1 - y)]; break;
        case 8: cy = Y[static_cast<std::size_t>(std::abs(y - h / 2))]; break;
        default: cy = y; break;
      }
      const TColor32* colours = line.data();
      switch (direction_) {
        // The ramp has exactly w entries here and is the same for each row, so it is used directly
        // without filling the buffer.
        case 0: colours = ramp.data(); break;
        case 1: std::fill(line.begin(), line.end(), ramp[static_cast<std::size_t>(cy)]); break;
        case 2:
        case 3:
          for (int x = 0; x < w; ++x)
            line[static_cast<std::size_t>(x)] = ramp[static_cast<std::size_t>(cy + cx[static_cast<std::size_t>(x)])];
          break;
        // The larger of the two distances picks the colour, which gives square bands around the
        // corner or centre. The limit matters for the centre: with w = 10 the ramp has 5 entries,
        // but column 0 is at distance 5.
        default:
          for (int x = 0; x < w; ++x)
            line[static_cast<std::size_t>(x)] =
                ramp[static_cast<std::size_t>(std::min(std::max(cx[static_cast<std::size_t>(x)], cy), last))];
          break;
      }
      ReplaceRun(rule, source->ScanLine(y), colours, bitmap.ScanLine(y), w);
    }
  } catch (const std::bad_alloc&) {
    // No room for the ramp: the shape keeps its colours.
  }
}

// ---- persistence -----------------------------------------------------------------------------

void TdtpGradientEffect::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpReplacementEffect::SaveToXml(node);
  node->WriteHexInt("Color1", static_cast<int>(color1_), 8, 0);
  node->WriteHexInt("Color2", static_cast<int>(color2_), 8, 0);
  node->WriteText("Direction", NameOf(kGradientDirectionNames, direction_), "\x01");
  node->WriteText("FillMethod", NameOf(kGradientFillMethodNames, fillMethod_), "\x01");
  node->WriteInt("PaletteMethod", paletteMethod_, 0);
  // The preset and the stored palette are written only for the method that uses them; a preset
  // chosen under another method is not saved.
  if (paletteMethod_ == 1) node->WriteText("Preset", NameOf(kGradientPresetNames, preset_), "\x01");
  if (paletteMethod_ == 2) {
    TXmlNode* p = node->ChildOrNew("Palette");
    // Clearing first keeps a second save into the same node from appending another 256 colours.
    p->ClearChildren();
    for (TColor32 c : stored_) p->AddChild("C")->SetValueText(HexText(c));
  }
}

void TdtpGradientEffect::LoadFromXml(TXmlNode* node) {
  if (!node) return;
  TdtpReplacementEffect::LoadFromXml(node);
  color1_ = static_cast<TColor32>(node->ReadInt("Color1", 0));
  color2_ = static_cast<TColor32>(node->ReadInt("Color2", 0));
  // A text that names nothing leaves the value as it is.
  direction_ = IndexOfName(kGradientDirectionNames, node->ReadText("Direction", ""), direction_);
  fillMethod_ = IndexOfName(kGradientFillMethodNames, node->ReadText("FillMethod", ""), fillMethod_);
  paletteMethod_ = node->ReadInt("PaletteMethod", 0);
  preset_ = IndexOfName(kGradientPresetNames, node->ReadText("Preset", ""), preset_);
  if (TXmlNode* p = node->FindChild("Palette")) {
    int i = 0;
    // Children with other names are skipped without using up a slot, and entries past 256 are
    // ignored. With fewer colours, the remaining slots keep their previous values.
    for (int k = 0; k < p->ChildCount() && i < 256; ++k) {
      TXmlNode* c = p->Child(k);
      if (c->Name() != "C") continue;
      stored_[static_cast<std::size_t>(i++)] = static_cast<TColor32>(c->ValueAsInt(0));
    }
  }
  // The fields were assigned directly, so the cached palette has to be marked stale here.
  paletteValid_ = false;
}
