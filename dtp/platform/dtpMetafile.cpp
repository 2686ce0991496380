/*
 * Reads Windows and enhanced metafiles from memory and replays their records through a QPainter.
 * LoadFromBytes checks the header, works out the frame and the size in millimetres and keeps the
 * bytes. PlayMetafile then builds a player whose constructor maps that frame onto the destination
 * rectangle. PlayEmf or PlayWmf walks the records and passes them to EmfRecord or WmfRecord, which
 * change the drawing state s_, fill the object table or draw. Shapes end in Draw, pictures go
 * through DibToImage and Image, strings through Text. Loading comes first: PlayEmf relies on the
 * header length checked there.
 */
#include "dtp/platform/dtpMetafile.h"

extern "C" {
#include <uemf.h>
#include <uemf_endian.h>
#include <uemf_safe.h>
#include <uwmf.h>
}

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "dtp/base/dtpErrors.h"

namespace {

// Opens the 22-byte placeable header that may stand before a Windows metafile and gives its frame
// and its units per inch.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
// Save stops pushing at this depth, so a stream of nothing but save records cannot grow saved_
// without end.
constexpr int kMaxSaveDepth = 4096;
// Enhanced records name their slot by a 32-bit index and Store resizes the table to reach it, so
// the index needs a ceiling.
constexpr int kMaxObjects = 65536;
constexpr double kMaxDevice = 1e6;       // coordinates beyond this are damaged
constexpr double kMaxFontPixels = 2000;  // text larger than this is not drawn
// At four bytes a pixel in the decoded image this allows up to 256 MB for one picture.
constexpr std::int64_t kMaxDibPixels = 64ll * 1024 * 1024;

// Copies the bytes instead of casting the pointer, because fields and points may lie at addresses
// not aligned for T. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T Get(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint16_t U16(const char* p) { return Get<std::uint16_t>(p); }
std::int16_t S16(const char* p) { return Get<std::int16_t>(p); }
std::uint32_t U32(const char* p) { return Get<std::uint32_t>(p); }
std::int32_t S32(const char* p) { return Get<std::int32_t>(p); }

// A Windows colour value keeps red in its low byte: 0x000000FF is pure red and 0x00FF0000 pure
// blue. The top byte is ignored.
QColor ColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Tells whether a transform can be drawn with and inverted: six finite terms of at most 1e12 and a
// determinant clear of zero. A window extent of 0 makes PageTransform return scale 0, which fails
// here, so the record draws nothing.
bool Finite(const QTransform& t) {
  const double v[6] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 1e12) return false;
  const double det = t.determinant();
  return std::isfinite(det) && std::fabs(det) > 1e-18;
}

// ---- device-independent bitmaps ----

std::uint32_t Mask(std::uint32_t v, std::uint32_t mask) {
  // An all-zero mask has no lowest set bit, and the search below would not end on one.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const std::uint32_t m = mask >> shift;
  // Stretches the field to 0..255: mask 0x7C00 gives shift 10 and m = 31, so a field value of 16
  // becomes 16 * 255 / 31 = 131.
  return m ? ((v >> shift) & m) * 255 / m : 0;
}

// A DIB (info header and bits, each with its length) as an image; null for
// anything that does not fit the bytes given.
QImage DibToImage(const char* bmi, std::size_t cbBmi, const char* bits, std::size_t cbBits) {
  if (!bmi || cbBmi < 12) return {};
  const std::uint32_t headerSize = U32(bmi);
  std::int64_t width, height;
  int bitCount;
  std::uint32_t compression = 0, colorsUsed = 0;
  std::size_t tableEntry = 4;
  // The 12-byte core header has 16-bit sizes, palette entries of three bytes instead of four, and
  // no compression field.
  if (headerSize == 12) {
    width = U16(bmi + 4);
    height = S16(bmi + 6);
    bitCount = U16(bmi + 10);
    tableEntry = 3;
  } else {
    // The fields read below reach offset 36, so 40 bytes must really be there whatever size the
    // header claims.
    if (headerSize < 40 || cbBmi < 40) return {};
    width = S32(bmi + 4);
    height = S32(bmi + 8);
    bitCount = U16(bmi + 14);
    compression = U32(bmi + 16);
    colorsUsed = U32(bmi + 32);
  }
  // Here the bits are a complete JPEG or PNG file that Qt decodes, and the sizes in the header
  // play no part. The length is capped because loadFromData takes an int.
  if (compression == U_BI_JPEG || compression == U_BI_PNG) {
    QImage image;
    if (bits && image.loadFromData(reinterpret_cast<const uchar*>(bits), static_cast<int>(std::min<std::size_t>(cbBits, 1u << 30))))
      return image.convertToFormat(QImage::Format_ARGB32);
    return {};
  }
  // A negative height marks rows stored from the top down; otherwise the bottom row comes first.
  const bool topDown = height < 0;
  // Held in 64 bits, so even the lowest 32-bit height turns positive, and width * height below
  // cannot overflow.
  height = std::llabs(height);
  if (width <= 0 || height <= 0 || width * height > kMaxDibPixels || !bits) return {};
  if (compression != 0 && compression != 3) return {};  // run-length DIBs are skipped
  if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    return {};
  // Channel masks used when the header brings none: eight bits per channel, or five per channel
  // for 16-bit pixels. Compression 3 replaces them with masks read from the header.
  std::uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  if (bitCount == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  std::size_t tableOffset = headerSize;
  if (compression == 3) {
    // After a 40-byte header the three masks follow it and push the colour table to offset 52.
    // Longer headers hold the masks inside themselves at the same offset 40, so their table still
    // starts at headerSize.
    if (headerSize == 40) {
      if (cbBmi < 52) return {};
      for (int i = 0; i < 3; ++i) masks[i] = U32(bmi + 40 + 4 * i);
      tableOffset = 52;
    } else if (cbBmi >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = U32(bmi + 40 + 4 * i);
    }
  }
  std::vector<QRgb> table;
  if (bitCount <= 8) {
    // A count of 0 stands for the full table, 16 entries at 4 bits. The cap of 256 keeps a huge
    // count from driving the loop.
    std::size_t n = colorsUsed ? colorsUsed : (1u << bitCount);
    n = std::min<std::size_t>(n, 256);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = tableOffset + i * tableEntry;
      // A table cut off by the end of the data keeps the entries read so far. Three bytes are
      // enough, since the fourth byte of an entry is not used.
      if (at + 3 > cbBmi) break;
      const auto* q = reinterpret_cast<const unsigned char*>(bmi + at);
      table.push_back(qRgb(q[2], q[1], q[0]));
    }
    // The lookup below clamps to table.size() - 1, which would wrap on an empty table, so there
    // must be at least one entry.
    if (table.empty()) table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  } else if (bitCount != 16 && bitCount != 24 && bitCount != 32) {
    return {};
  }
  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, rounded up to 8
  // words, or 32 bytes.
  const std::int64_t stride = ((width * bitCount + 31) / 32) * 4;
  // This one check covers the row reads in the loop below, which test nothing themselves.
  if (stride * height > static_cast<std::int64_t>(cbBits)) return {};
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
  if (image.isNull()) return {};
  for (std::int64_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(bits + (topDown ? y : height - 1 - y) * stride);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (std::int64_t x = 0; x < width; ++x) {
      QRgb c;
      switch (bitCount) {
        case 1:
        case 2:
        case 4:
        case 8: {
          const std::int64_t bit = x * bitCount;
          // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 3 starts at
          // bit 12: byte 1, shifted by 8 - 4 - 4 = 0, the low half. An index past a short table
          // takes the last entry.
          const unsigned idx = (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
          c = table[std::min<std::size_t>(idx, table.size() - 1)];
          break;
        }
        case 16: {
          const std::uint32_t v = static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
          c = qRgb(static_cast<int>(Mask(v, masks[0])), static_cast<int>(Mask(v, masks[1])),
                   static_cast<int>(Mask(v, masks[2])));
          break;
        }
        case 24:
          c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
          break;
        default: {
          // The fourth byte is left out and qRgb sets full alpha, so 32-bit pictures come out
          // opaque.
          const std::uint32_t v = static_cast<std::uint32_t>(row[4 * x]) | (static_cast<std::uint32_t>(row[4 * x + 1]) << 8) |
                                  (static_cast<std::uint32_t>(row[4 * x + 2]) << 16);
          c = compression == 3 ? qRgb(static_cast<int>(Mask(v, masks[0])), static_cast<int>(Mask(v, masks[1])),
                                      static_cast<int>(Mask(v, masks[2])))
                               : qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
          break;
        }
      }
      out[x] = c;
    }
  }
  return image;
}

}  // namespace

// ---- TMetafile ----------------------------------------------------------------------------------

int TMetafile::Width() const { return static_cast<int>(std::lround(widthMm_ * 5.905512)); }
// 5.905512 pixels per millimetre is 150 dpi (150 / 25.4), so a height of 25.4 mm gives 150 pixels.
int TMetafile::Height() const { return static_cast<int>(std::lround(heightMm_ * 5.905512)); }

// Resets the object first and moves the bytes in last, so that a throw over a damaged file leaves
// bytes_ empty. The enhanced header is tried first; what does not match it must be a Windows
// metafile, with or without the placeable header in front.
void TMetafile::LoadFromBytes(std::string bytes) {
  bytes_.clear();
  enhanced_ = false;
  widthMm_ = heightMm_ = 0;
  frame_ = {};
  firstRecord_ = 0;
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  // The 88 bytes cover the header fields read here and again by PlayEmf, the last of them at
  // offset 84.
  if (n >= 88 && U32(p) == U_EMR_HEADER && U32(p + 40) == U_ENHMETA_SIGNATURE) {
    std::uint32_t size = 0, type = 0;
    if (!U_emf_record_sizeok(p, p + n, &size, &type, 1) || !U_emf_record_safe(p)) throw EDtpError(sInvalidMetafile);
    const double frameL = S32(p + 24), frameT = S32(p + 28), frameR = S32(p + 32), frameB = S32(p + 36);
    const double devX = S32(p + 72), devY = S32(p + 76), mmX = S32(p + 80), mmY = S32(p + 84);
    // The frame is in hundredths of a millimetre: a left of 0 and a right of 21000 make 210 mm.
    widthMm_ = std::fabs(frameR - frameL) / 100;
    heightMm_ = std::fabs(frameB - frameT) / 100;
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0 && widthMm_ > 0 && heightMm_ > 0) {
      // Pixels per millimetre of the recording device turn the frame into device units, the space
      // PageTransform maps into. With 1920 pixels over 508 mm, px is 3.78 and a frame 210 mm wide
      // becomes about 794 units.
      const double px = devX / mmX, py = devY / mmY;
      frame_ = QRectF(std::min(frameL, frameR) / 100 * px, std::min(frameT, frameB) / 100 * py, widthMm_ * px,
                      heightMm_ * py);
    } else {
      // No usable frame: the bounds in device units, at 96 dpi.
      const double l = S32(p + 8), t = S32(p + 12), r = S32(p + 16), b = S32(p + 20);
      // The bounds include their right and bottom edges, hence the + 1: 0 to 95 is 96 units, or
      // 25.4 mm. It also keeps the frame from being empty.
      frame_ = QRectF(std::min(l, r), std::min(t, b), std::fabs(r - l) + 1, std::fabs(b - t) + 1);
      widthMm_ = frame_.width() * 25.4 / 96;
      heightMm_ = frame_.height() * 25.4 / 96;
    }
    enhanced_ = true;
    bytes_ = std::move(bytes);
    return;
  }
  std::size_t at = 0;
  bool placeable = false;
  if (n >= 22 && U32(p) == kPlaceableKey) {
    placeable = true;
    const double l = S16(p + 6), t = S16(p + 8), r = S16(p + 10), b = S16(p + 12);
    // Without units per inch the frame is taken to be in twips, 1440 to the inch, so a width of
    // 2880 is 50.8 mm.
    const double inch = U16(p + 14) ? U16(p + 14) : 1440;
    frame_ = QRectF(std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
    widthMm_ = frame_.width() / inch * 25.4;
    heightMm_ = frame_.height() / inch * 25.4;
    at = 22;
  }
  if (n < at + 18) throw EDtpError(sInvalidMetafile);
  const std::uint16_t kind = U16(p + at), headerWords = U16(p + at + 2);
  // Type 1 or 2 and a header of 9 words, that is 18 bytes, are the marks of a Windows metafile;
  // the format has no signature of its own to test.
  if ((kind != 1 && kind != 2) || headerWords != 9) throw EDtpError(sInvalidMetafile);
  firstRecord_ = at + 18;
  if (!placeable) {
    // The window the picture sets up first is its frame (96 dpi).
    std::size_t q = firstRecord_;
    QPointF org;
    // A record is at least 6 bytes, a 32-bit size and a 16-bit function. A size of 0 from
    // U_WMRRECSAFE_get ends the search, as going on would not advance q.
    while (q + 6 <= n) {
      const std::size_t size = U_WMRRECSAFE_get(p + q, p + n);
      if (!size) break;
      const int type = static_cast<unsigned char>(p[q + 4]);
      if (type == U_WMR_EOF) break;
      // Parameters are stored last first, so y comes before x.
      if (size >= 10 && (type == U_WMR_SETWINDOWORG || type == U_WMR_SETWINDOWEXT)) {
        const double y = S16(p + q + 6), x = S16(p + q + 8);
        // The origin is only remembered; the first usable extent ends the search. An origin set
        // after that extent does not move the frame.
        if (type == U_WMR_SETWINDOWORG) org = QPointF(x, y);
        if (type == U_WMR_SETWINDOWEXT && x != 0 && y != 0) {
          // Extents may be negative: an x of -1000 from origin 0 becomes a frame from -1000 to 0
          // with width 1000.
          frame_ = QRectF(org.x(), org.y(), x, y).normalized();
          break;
        }
      }
      q += size;
    }
    // No window was set up, so a frame of 1000 by 1000 units is assumed, about 264.6 mm a side at
    // 96 dpi.
    if (frame_.isEmpty()) frame_ = QRectF(0, 0, 1000, 1000);
    widthMm_ = frame_.width() * 25.4 / 96;
    heightMm_ = frame_.height() * 25.4 / 96;
  }
  bytes_ = std::move(bytes);
}

// ---- playback -----------------------------------------------------------------------------------

namespace {

// okOther marks Windows metafile objects that take a slot in the table but that Apply ignores when
// they are selected.
enum TObjKind { okNone, okPen, okBrush, okFont, okOther };

// One type for all kinds of object; Kind tells which group of fields counts. Selecting copies the
// whole object into the drawing state, so deleting or replacing the table slot later does not
// disturb the pen, brush or font in use.
struct TGdiObject {
  TObjKind Kind = okNone;
  // pen
  QColor PenColor;
  Qt::PenStyle PenStyle = Qt::SolidLine;
  double PenWidth = 0;  // logical; 0 = one device pixel
  Qt::PenCapStyle Cap = Qt::RoundCap;
  Qt::PenJoinStyle Join = Qt::RoundJoin;
  // brush
  QBrush Brush;
  // Set for both null pens and null brushes. CurrentPen and CurrentBrush then answer with no pen
  // or no brush, unless an override is in force.
  bool Null = false;
  // font
  QString Face;
  // In logical units. Positive is a cell height, negative a character height, and 0 asks for the
  // default size that Text picks.
  double Height = 0;
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  double Escapement = 0;  // tenths of a degree
};

// The part of the player that save and restore records carry, copied as a whole. The object table
// and the open path bracket live outside it and are untouched by a restore.
struct TDcState {
  int MapMode = U_MM_TEXT;
  QPointF WinOrg, VpOrg;
  // Equal unit extents give a scale of 1 until the metafile sets its own.
  QSizeF WinExt{1, 1}, VpExt{1, 1};
  QTransform World;
  TGdiObject Pen, Brush, Font;
  QColor TextColor = Qt::black, BkColor = Qt::white;
  int BkMode = 2;
  std::uint32_t TextAlign = 0;
  Qt::FillRule FillRule = Qt::OddEvenFill;
  // The current position in logical units. Records that draw on from it leave it at their end
  // point, so it has to be updated even when nothing gets painted.
  QPointF Cur;
  // While false, Clip is meaningless and only the caller's own clip limits the drawing.
  bool HasClip = false;
  QPainterPath Clip;  // in the painter's device pixels
  bool Clockwise = false;
  double MiterLimit = 10;
};

}  // namespace

// Plays one metafile once: nothing resets the state, the object table or the path afterwards. It
// keeps references to the metafile and the painter and the pointer to the overrides, so these must
// outlive it.
class TMetafilePlayer {
 public:
  TMetafilePlayer(const TMetafile& mf, QPainter& painter, const QRectF& dest, const TMetafileOverrides* ov)
      : mf_(mf), p_(painter), dest_(dest), ov_(ov) {
    // The defaults a GDI device context starts with: a black pen one pixel wide and a white brush.
    // Records may draw before selecting anything.
    s_.Pen.Kind = okPen;
    s_.Pen.PenColor = Qt::black;
    s_.Brush.Kind = okBrush;
    s_.Brush.Brush = QBrush(Qt::white);
    s_.Font.Kind = okFont;
    s_.Font.Face = QStringLiteral("DejaVu Sans");
    const QRectF f = mf.Frame();
    // Maps the frame onto dest. A frame from 100 to 300 and a dest from 0 to 400 give scale 2 and
    // shift 0 - 100 * 2 = -200, so 100 lands on 0 and 300 on 400. An empty frame leaves the
    // identity.
    if (f.width() > 0 && f.height() > 0)
      toDest_ = QTransform(dest.width() / f.width(), 0, 0, dest.height() / f.height(), dest.left() - f.left() * dest.width() / f.width(),
                           dest.top() - f.top() * dest.height() / f.height());
    // With the frame as the first window, PageTransform is the identity until the metafile sets a
    // window itself.
    if (!mf.Enhanced()) {
      s_.WinOrg = f.topLeft();
      s_.WinExt = f.size();
    }
  }

  // Returns the number of records played. Save and restore give the caller the painter back as it
  // was. The caller's transform takes no part in the drawing, because Prepare and Text set their
  // own, so dest is in the painter's device pixels.
  int Play() {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setRenderHint(QPainter::SmoothPixmapTransform);
    // Kept because the painter's clip is replaced for each drawing; the metafile's own clip is
    // intersected with this one so that it cannot widen it.
    baseClip_ = p_.hasClipping() ? p_.clipPath() : QPainterPath();
    const int n = mf_.Enhanced() ? PlayEmf() : PlayWmf();
    p_.restore();
    return n;
  }

 private:
  const TMetafile& mf_;
  QPainter& p_;
  QRectF dest_;
  const TMetafileOverrides* ov_;
  QTransform toDest_;
  TDcState s_;
  std::vector<TDcState> saved_;
  // An empty optional is a free slot, either deleted or skipped over by a resize. StoreWmf looks
  // for these.
  std::vector<std::optional<TGdiObject>> objects_;
  // True while a path bracket is open. Draw then adds to path_ instead of painting, and Text and
  // Image do nothing.
  bool inPath_ = false;
  QPainterPath path_;  // device pixels
  QPainterPath baseClip_;
  // Scale of the fixed map modes, 96 dpi until PlayEmf finds a usable device size in the header.
  double pxPerMmX_ = 96 / 25.4, pxPerMmY_ = 96 / 25.4;

  // ---- transforms ----
  QTransform PageTransform() const {
    if (!mf_.Enhanced()) {
      // Windows metafiles: the window maps onto the frame's place in dest.
      const double sx = s_.WinExt.width() ? mf_.Frame().width() / s_.WinExt.width() : 0;
      const double sy = s_.WinExt.height() ? mf_.Frame().height() / s_.WinExt.height() : 0;
      // WinOrg lands on the frame's corner. A window from 100 with extent 2000 over a frame from 0
      // with width 1000 has sx = 0.5 and shift -50, so 100 maps to 0 and 2100 to 1000.
      return QTransform(sx, 0, 0, sy, mf_.Frame().left() - s_.WinOrg.x() * sx, mf_.Frame().top() - s_.WinOrg.y() * sy);
    }
    double sx = 1, sy = 1;
    // The metric, English and twips modes count upwards, hence the negative y scales. In
    // U_MM_LOMETRIC a unit is 0.1 mm: at 96 dpi, 100 units span 37.8 device units. An unlisted
    // mode, such as U_MM_TEXT, keeps scale 1.
    switch (s_.MapMode) {
      case U_MM_LOMETRIC: sx = 0.1 * pxPerMmX_; sy = -0.1 * pxPerMmY_; break;
      case U_MM_HIMETRIC: sx = 0.01 * pxPerMmX_; sy = -0.01 * pxPerMmY_; break;
      case U_MM_LOENGLISH: sx = 0.254 * pxPerMmX_; sy = -0.254 * pxPerMmY_; break;
      case U_MM_HIENGLISH: sx = 0.0254 * pxPerMmX_; sy = -0.0254 * pxPerMmY_; break;
      case U_MM_TWIPS: sx = 25.4 / 1440 * pxPerMmX_; sy = -25.4 / 1440 * pxPerMmY_; break;
      case U_MM_ISOTROPIC:
      case U_MM_ANISOTROPIC:
        sx = s_.WinExt.width() ? s_.VpExt.width() / s_.WinExt.width() : 0;
        sy = s_.WinExt.height() ? s_.VpExt.height() / s_.WinExt.height() : 0;
        // Isotropic mode uses the smaller scale on both axes but keeps each sign: 2 and -0.5
        // become 0.5 and -0.5, so the picture stays undistorted and its y axis keeps its
        // direction.
        if (s_.MapMode == U_MM_ISOTROPIC) {
          const double m = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(m, sx);
          sy = std::copysign(m, sy);
        }
        break;
      default: break;
    }
    return QTransform(sx, 0, 0, sy, s_.VpOrg.x() - s_.WinOrg.x() * sx, s_.VpOrg.y() - s_.WinOrg.y() * sy);
  }
  // Qt transforms row vectors, so the factors apply from left to right: world, then page, then
  // frame to destination. Swapping them would change the result.
  QTransform Full() const { return s_.World * PageTransform() * toDest_; }

  // ---- pens and brushes in effect ----
  QPen CurrentPen(const QTransform& m) const {
    // The override replaces the metafile's pens, null pens included. Being cosmetic, its width is
    // in device pixels whatever the metafile's scale.
    if (ov_ && ov_->OverridePen) {
      QPen pen = ov_->Pen;
      pen.setCosmetic(true);
      return pen;
    }
    if (s_.Pen.Null || s_.Pen.PenStyle == Qt::NoPen) return Qt::NoPen;
    QPen pen(s_.Pen.PenColor);
    pen.setCapStyle(s_.Pen.Cap);
    pen.setJoinStyle(s_.Pen.Join);
    pen.setMiterLimit(s_.MiterLimit);
    // The geometric mean of the two axis scales, since a pen has one width: scales of 2 and 8 give
    // 4.
    const double scale = std::sqrt(std::fabs(m.determinant()));
    const double device = s_.Pen.PenWidth * scale;
    // A width of 0, or one that would shrink to a pixel or less, is drawn as a one-pixel line, so
    // that thin lines stay visible at small sizes.
    if (s_.Pen.PenWidth <= 0 || device <= 1) {
      pen.setCosmetic(true);
      pen.setWidthF(1);
    } else {
      // QPen takes widths below 32768 only; wider than 4096 device pixels is damage.
      const double logical = std::min({s_.Pen.PenWidth, 4096 / std::max(scale, 1e-9), 30000.0});
      // The cap of 30000 can thin a huge pen at a tiny scale: width 1e6 at scale 2e-5 is 20
      // pixels, but capped it is 0.6, so the one-pixel rule is tested again.
      if (logical * scale < 1) {
        pen.setCosmetic(true);
        pen.setWidthF(1);
      } else {
        pen.setWidthF(logical);
      }
    }
    pen.setStyle(s_.Pen.PenStyle);
    return pen;
  }
  QBrush CurrentBrush() const {
    // As with the pen, the override wins even over a null brush.
    if (ov_ && ov_->OverrideBrush) return ov_->Brush;
    if (s_.Brush.Null) return Qt::NoBrush;
    return s_.Brush.Brush;
  }

  // ---- drawing ----
  bool Prepare(QTransform& m) {
    m = Full();
    if (!Finite(m)) return false;
    // The clip paths are in device pixels, so they are set under the identity transform. The
    // drawing transform must come after them, or the clip would be scaled along with the picture.
    p_.setTransform(QTransform());
    if (s_.HasClip) {
      QPainterPath clip = s_.Clip;
      if (!baseClip_.isEmpty()) clip = clip.intersected(baseClip_);
      p_.setClipPath(clip);
    } else if (!baseClip_.isEmpty()) {
      p_.setClipPath(baseClip_);
    } else {
      // Removes the clip an earlier record left on the painter after the metafile has reset its
      // own.
      p_.setClipping(false);
    }
    p_.setTransform(m);
    return true;
  }
  // Refuses paths that are not finite in device pixels or that reach kMaxDevice from the origin,
  // which damaged coordinates or transforms produce.
  static bool Sane(const QPainterPath& devicePath) {
    const QRectF b = devicePath.boundingRect();
    return std::isfinite(b.left()) && std::isfinite(b.right()) && std::isfinite(b.top()) && std::isfinite(b.bottom()) &&
           std::fabs(b.left()) < kMaxDevice && std::fabs(b.right()) < kMaxDevice && std::fabs(b.top()) < kMaxDevice &&
           std::fabs(b.bottom()) < kMaxDevice;
  }
  // Draws a logical path, or adds it to the open path bracket: as a figure
  // of its own, or (`continues`: records drawing on from the current
  // position) continuing the open figure, so that a figure made of several
  // records fills as one.
  void Draw(QPainterPath path, bool fill, bool stroke, bool continues = false) {
    QTransform m;
    if (inPath_) {
      // Points are mapped with the transform in force now, because later records may change it
      // before the bracket is filled or stroked.
      const QTransform full = Full();
      if (!Finite(full)) return;
      if (continues && path_.elementCount() > 0)
        path_.connectPath(full.map(path));
      else
        path_.addPath(full.map(path));
      return;
    }
    if (!Prepare(m)) return;
    const QPainterPath device = m.map(path);
    if (!Sane(device)) return;
    path.setFillRule(s_.FillRule);
    QPen pen = stroke ? CurrentPen(m) : QPen(Qt::NoPen);
    if (pen.style() != Qt::SolidLine && device.boundingRect().width() + device.boundingRect().height() > 20000)
      pen.setStyle(Qt::SolidLine);  // dashes over a huge path would take ages
    p_.setPen(pen);
    p_.setBrush(fill ? CurrentBrush() : QBrush(Qt::NoBrush));
    // Paints the logical path under the transform, not the mapped copy, so that the pen's logical
    // width is scaled with the shape. The mapped copy serves the size tests above.
    p_.drawPath(path);
  }
  // Paints a finished path bracket. Its points are already device pixels, so they are taken back
  // through the inverse of the current transform: painting then lands where the points were, while
  // the pen gets its width from the transform in force at this record.
  void DrawDevicePath(QPainterPath device, bool fill, bool stroke) {
    QTransform m;
    if (!Prepare(m) || !Sane(device)) return;
    bool invertible = false;
    const QTransform inv = m.inverted(&invertible);
    if (!invertible) return;
    QPainterPath path = inv.map(device);
    path.setFillRule(s_.FillRule);
    p_.setPen(stroke ? CurrentPen(m) : QPen(Qt::NoPen));
    p_.setBrush(fill ? CurrentBrush() : QBrush(Qt::NoBrush));
    p_.drawPath(path);
  }
  // Combines a device path with the current clip by the GDI region mode. When there is no clip
  // yet, the path itself becomes the clip whatever the mode, so a caller that wants to cut
  // something out must set a clip first.
  void SetClip(const QPainterPath& device, int mode) {
    if (!Sane(device)) return;
    if (mode == U_RGN_COPY || !s_.HasClip) {
      s_.Clip = device;
    } else if (mode == U_RGN_AND) {
      s_.Clip = s_.Clip.intersected(device);
    } else if (mode == 2 /* OR */) {
      s_.Clip = s_.Clip.united(device);
    } else if (mode == 4 /* DIFF */) {
      s_.Clip = s_.Clip.subtracted(device);
    } else {
      // The remaining mode is exclusive or: the union of both without their overlap.
      s_.Clip = s_.Clip.united(device).subtracted(s_.Clip.intersected(device));
    }
    s_.HasClip = true;
  }
  void IntersectClipRect(const QRectF& r, bool exclude) {
    const QTransform m = Full();
    if (!Finite(m)) return;
    QPainterPath rect;
    rect.addRect(r.normalized());
    const QPainterPath device = m.map(rect);
    if (exclude) {
      // Cutting from an unlimited clip needs something to cut from, so a square from -1e6 to 1e6
      // stands for the whole plane. Without it SetClip would turn the excluded rectangle into the
      // clip.
      if (!s_.HasClip) {
        QPainterPath all;
        all.addRect(QRectF(-kMaxDevice, -kMaxDevice, 2 * kMaxDevice, 2 * kMaxDevice));
        s_.Clip = all;
        s_.HasClip = true;
      }
      SetClip(device, 4);
    } else {
      SetClip(device, U_RGN_AND);
    }
  }

  // Direction of p from the box's centre in degrees, counter-clockwise with 0 at the right, as
  // arcTo counts. Offsets are divided by the radii first: in a box 200 by 100 around the origin,
  // the point (100, -50) gives atan2(1, 1), or 45. A zero radius is replaced by 1.
  static double Angle(const QRectF& box, QPointF p) {
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    return std::atan2(-(p.y() - c.y()) / (ry ? ry : 1), (p.x() - c.x()) / (rx ? rx : 1)) * 180 / M_PI;
  }
  // kind 0 arc, 1 chord, 2 pie, 3 arc continuing the current position.
  void ArcFamily(QRectF box, QPointF start, QPointF end, int kind) {
    box = box.normalized();
    if (box.isEmpty()) return;
    const double a0 = Angle(box, start), a1 = Angle(box, end);
    double sweep = s_.Clockwise ? a1 - a0 : a1 - a0;
    // Gives the sweep the sign of the arc direction. From 170 to -170 the difference is -340, so
    // counter-clockwise it becomes 20. Equal start and end give 360, a whole ellipse.
    if (s_.Clockwise) {
      while (sweep >= 0) sweep -= 360;
    } else {
      while (sweep <= 0) sweep += 360;
    }
    QPainterPath path;
    if (kind == 2) {
      path.moveTo(box.center());
      path.arcTo(box, a0, sweep);
      path.closeSubpath();
    } else {
      path.arcMoveTo(box, a0);
      if (kind == 3) {
        // The arcMoveTo above serves here to find where the arc starts. The figure drawn is a line
        // from the current position to that point followed by the arc, and the current position
        // moves to the arc's end.
        const QPointF first = path.currentPosition();
        QPainterPath line;
        line.moveTo(s_.Cur);
        line.lineTo(first);
        line.arcTo(box, a0, sweep);
        s_.Cur = line.currentPosition();
        Draw(line, false, true, true);
        return;
      }
      path.arcTo(box, a0, sweep);
      if (kind == 1) path.closeSubpath();
    }
    // Chords and pies are filled and outlined, the plain arc is only outlined.
    Draw(path, kind != 0, true);
  }

  // Unpacks count points of type Pt, 4 bytes for U_POINT16 and 8 for U_POINTL. The caller must
  // have checked that they fit in the record, as nothing is checked here.
  template <class Pt>
  static QPolygonF Poly(const char* pts, std::size_t count) {
    QPolygonF poly;
    poly.reserve(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
      const Pt v = Get<Pt>(pts + i * sizeof(Pt));
      poly << QPointF(v.x, v.y);
    }
    return poly;
  }
  void Polyline(const QPolygonF& poly, bool closed, bool fill) {
    if (poly.isEmpty()) return;
    QPainterPath path;
    path.moveTo(poly[0]);
    for (int i = 1; i < poly.size(); ++i) path.lineTo(poly[i]);
    if (closed) path.closeSubpath();
    Draw(path, fill, true);
  }
  void PolyTo(const QPolygonF& poly) {
    if (poly.isEmpty()) return;
    QPainterPath path;
    path.moveTo(s_.Cur);
    for (const QPointF& q : poly) path.lineTo(q);
    // Moved before drawing, so the next record starts from the right place even if Draw refuses
    // this one.
    s_.Cur = poly.back();
    Draw(path, false, true, true);
  }
  // Takes points in threes, two control points and an end. With its own start point 7 points make
  // two curves; from the current position 6 do. Points left over at the end are dropped.
  void Bezier(const QPolygonF& poly, bool fromCurrent) {
    QPainterPath path;
    int i = 0;
    if (fromCurrent) {
      path.moveTo(s_.Cur);
    } else {
      if (poly.isEmpty()) return;
      path.moveTo(poly[0]);
      i = 1;
    }
    for (; i + 2 < poly.size(); i += 3) path.cubicTo(poly[i], poly[i + 1], poly[i + 2]);
    if (fromCurrent) s_.Cur = path.currentPosition();
    Draw(path, false, true, fromCurrent);
  }
  // Puts the figures into one path so that the fill rule sees them together and an inner polygon
  // can leave a hole. Counts and points come from the file separately, so drawing stops at the
  // first count that asks for more points than remain.
  void PolyPoly(const std::vector<std::uint32_t>& counts, const QPolygonF& all, bool closed) {
    QPainterPath path;
    qsizetype at = 0;
    for (std::uint32_t c : counts) {
      if (at + static_cast<qsizetype>(c) > all.size()) break;  // counts beyond the points given
      if (c > 0) {
        path.moveTo(all[at]);
        for (std::uint32_t k = 1; k < c; ++k) path.lineTo(all[at + static_cast<qsizetype>(k)]);
        if (closed) path.closeSubpath();
      }
      at += static_cast<qsizetype>(c);
    }
    Draw(path, closed, true);
  }

  // Maps the reference point to device pixels, works out font size and direction there, and draws
  // under a plain shift and rotation. The full transform is not used for the glyphs, as it would
  // turn them upside down where the y axis points up. dx holds advances in logical units; when it
  // is empty the font's own widths are used.
  void Text(QPointF ref, const QString& text, const std::vector<double>& dx) {
    // Text needs the font database, which only a Gui application has.
    if (text.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (s_.TextAlign & U_TA_UPDATECP) ref = s_.Cur;
    const QTransform m = Full();
    if (!Finite(m) || inPath_) return;
    const QPointF origin = m.map(ref);
    const bool yUp = m.m22() < 0;
    const double esc = s_.Font.Escapement / 10 * M_PI / 180;
    // The angle counts counter-clockwise in tenths of a degree, so 900 is text running upwards.
    // The sign of the sine follows the direction of the y axis, so that such text rises on the
    // screen in either case.
    const QPointF dirLogical(std::cos(esc), yUp ? std::sin(esc) : -std::sin(esc));
    const QPointF dirDevice = m.map(ref + dirLogical) - origin;
    // Device pixels per logical unit along the baseline, which scales the advances; vScale below
    // does the same for the height. They differ when the picture is stretched unevenly.
    const double along = std::hypot(dirDevice.x(), dirDevice.y());
    const QPointF upLogical(0, 1);
    const double vScale = std::hypot((m.map(ref + upLogical) - origin).x(), (m.map(ref + upLogical) - origin).y());
    double pixels = std::fabs(s_.Font.Height) * vScale;
    if (s_.Font.Height > 0) pixels *= 0.8;  // a cell height: the character height is smaller
    if (s_.Font.Height == 0) pixels = 12 * vScale;
    // The first test is written as a negation so that a size that is not a number is refused too.
    if (!(pixels >= 0.5) || pixels > kMaxFontPixels || !std::isfinite(origin.x()) || !std::isfinite(origin.y()) ||
        std::fabs(origin.x()) > kMaxDevice || std::fabs(origin.y()) > kMaxDevice)
      return;
    QFont font(s_.Font.Face);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    // Weight 0 means not specified and is drawn as 400; the clamp keeps other values in the 100 to
    // 900 range.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(s_.Font.Weight ? s_.Font.Weight : 400, 100, 900)));
    font.setItalic(s_.Font.Italic);
    font.setUnderline(s_.Font.Underline);
    font.setStrikeOut(s_.Font.StrikeOut);
    const QFontMetricsF metrics(font);
    double total = 0;
    std::vector<double> advances;
    if (!dx.empty()) {
      for (int i = 0; i < text.size(); ++i) {
        const double a = (static_cast<std::size_t>(i) < dx.size() ? dx[static_cast<std::size_t>(i)] : 0) * along;
        advances.push_back(a);
        total += a;
      }
    } else {
      total = metrics.horizontalAdvance(text);
    }
    // The alignment values share bits, right being 2 and centre 6, bottom 8 and baseline 24. The
    // field is therefore masked with its widest value and compared whole; a test for the right bit
    // alone would also match centred text.
    const std::uint32_t h = s_.TextAlign & U_TA_CENTER;
    double x0 = h == U_TA_CENTER ? -total / 2 : h == U_TA_RIGHT ? -total : 0;
    const std::uint32_t v = s_.TextAlign & U_TA_BASELINE;
    // drawText places the baseline. With the reference at the top of the text the baseline lies
    // one ascent below it, with the reference at the bottom one descent above it.
    const double y0 = v == U_TA_BASELINE ? 0 : v == U_TA_BOTTOM ? -metrics.descent() : metrics.ascent();
    double angle = std::atan2(dirDevice.y(), dirDevice.x()) * 180 / M_PI;
    // The same order as in Prepare, clip under the identity and transform after it, repeated here
    // because text has a transform of its own.
    p_.setTransform(QTransform());
    if (s_.HasClip)
      p_.setClipPath(baseClip_.isEmpty() ? s_.Clip : s_.Clip.intersected(baseClip_));
    else if (!baseClip_.isEmpty())
      p_.setClipPath(baseClip_);
    else
      p_.setClipping(false);
    QTransform t;
    t.translate(origin.x(), origin.y());
    t.rotate(angle);
    p_.setTransform(t);
    p_.setFont(font);
    p_.setPen(s_.TextColor);
    if (advances.empty()) {
      p_.drawText(QPointF(x0, y0), text);
    } else {
      // Given advances place the characters one at a time, so the text keeps the recorded spacing
      // even when another font stands in.
      for (int i = 0; i < text.size(); ++i) {
        p_.drawText(QPointF(x0, y0), QString(text[i]));
        x0 += advances[static_cast<std::size_t>(i)];
      }
    }
    // Text drawn from the current position also moves it to its end. The total is in device
    // pixels, so the end point is found there and mapped back to logical units.
    if (s_.TextAlign & U_TA_UPDATECP) {
      bool ok = false;
      const QTransform inv = m.inverted(&ok);
      if (ok) s_.Cur = inv.map(origin + dirDevice / (along ? along : 1) * total);
    }
  }
  void Image(const QImage& image, QRectF target, QRectF source) {
    if (image.isNull() || inPath_) return;
    QTransform m;
    if (!Prepare(m)) return;
    QPainterPath box;
    box.addRect(target.normalized());
    if (!Sane(m.map(box))) return;
    // Mirrored rectangles draw mirrored pictures.
    QTransform flip;
    // The rectangle is normalized for drawing, so the mirroring goes into the transform. Left 100
    // and width -40 cover 60 to 100, and the flip maps x to 160 - x, which swaps the two ends.
    if (target.width() < 0) {
      flip.translate(2 * target.left() + target.width(), 0);
      flip.scale(-1, 1);
    }
    if (target.height() < 0) {
      flip.translate(0, 2 * target.top() + target.height());
      flip.scale(1, -1);
    }
    // flip comes first, since it works on the logical coordinates of the target.
    p_.setTransform(flip * m);
    p_.drawImage(target.normalized(), image, source.normalized().intersected(QRectF(image.rect())));
  }

  // ---- objects ----
  void Store(std::uint32_t index, TGdiObject obj) {
    // The index comes from the file. An occupied slot is overwritten, and slots skipped by the
    // resize stay empty.
    if (index >= static_cast<std::uint32_t>(kMaxObjects)) return;
    if (index >= objects_.size()) objects_.resize(index + 1);
    objects_[index] = std::move(obj);
  }
  // Windows metafiles put a new object into the lowest free slot.
  void StoreWmf(TGdiObject obj) {
    // Later records name objects by slot number, so the choice of slot must match the one made at
    // recording: with slots 0 to 3 taken and 1 deleted, the next object goes into 1.
    for (auto& slot : objects_)
      if (!slot) {
        slot = std::move(obj);
        return;
      }
    if (objects_.size() < static_cast<std::size_t>(kMaxObjects)) objects_.push_back(std::move(obj));
  }
  void Select(std::uint32_t index) {
    // An index with the top bit set names a stock object, which needs no creating record and has
    // no slot in the table.
    if (index & U_STOCK_OBJECT) {
      TGdiObject o;
      switch (index) {
        case U_WHITE_BRUSH: o.Kind = okBrush; o.Brush = QBrush(Qt::white); break;
        case 0x80000001: o.Kind = okBrush; o.Brush = QBrush(QColor(192, 192, 192)); break;
        case 0x80000002: o.Kind = okBrush; o.Brush = QBrush(QColor(128, 128, 128)); break;
        case 0x80000003: o.Kind = okBrush; o.Brush = QBrush(QColor(64, 64, 64)); break;
        case 0x80000004: o.Kind = okBrush; o.Brush = QBrush(Qt::black); break;
        case U_NULL_BRUSH: o.Kind = okBrush; o.Null = true; break;
        case 0x80000006: o.Kind = okPen; o.PenColor = Qt::white; break;
        case U_BLACK_PEN: o.Kind = okPen; o.PenColor = Qt::black; break;
        case U_NULL_PEN: o.Kind = okPen; o.Null = true; break;
        case 0x8000000A: case 0x8000000B: case 0x8000000C: case 0x8000000D: case 0x8000000E: case 0x80000010:
          o.Kind = okFont; o.Face = QStringLiteral("DejaVu Sans"); o.Height = 16; break;
        case 0x80000012: o.Kind = okPen; o.PenColor = Qt::black; break;  // DC pen
        case 0x80000011: o.Kind = okBrush; o.Brush = QBrush(Qt::white); break;  // DC brush
        default: return;
      }
      Apply(o);
      return;
    }
    // An unknown or empty slot leaves the current selection alone.
    if (index < objects_.size() && objects_[index]) Apply(*objects_[index]);
  }
  void Apply(const TGdiObject& o) {
    if (o.Kind == okPen) s_.Pen = o;
    if (o.Kind == okBrush) s_.Brush = o;
    if (o.Kind == okFont) s_.Font = o;
  }
  static TGdiObject MakePen(std::uint32_t style, double width, std::uint32_t color) {
    TGdiObject o;
    o.Kind = okPen;
    o.PenColor = ColorRef(color);
    // Width 0 makes CurrentPen draw a one-pixel line; widths that are negative or not finite are
    // brought to it.
    o.PenWidth = std::isfinite(width) && width > 0 ? std::min(width, 1e6) : 0;
    // Line style, end cap and join are separate bit fields of one word. Styles not listed stay
    // solid.
    switch (style & U_PS_STYLE_MASK) {
      case 1: o.PenStyle = Qt::DashLine; break;
      case 2: o.PenStyle = Qt::DotLine; break;
      case 3: o.PenStyle = Qt::DashDotLine; break;
      case 4: o.PenStyle = Qt::DashDotDotLine; break;
      case 5: o.Null = true; break;
      default: break;
    }
    switch (style & U_PS_ENDCAP_MASK) {
      case U_PS_ENDCAP_SQUARE: o.Cap = Qt::SquareCap; break;
      case U_PS_ENDCAP_FLAT: o.Cap = Qt::FlatCap; break;
      default: o.Cap = Qt::RoundCap; break;
    }
    switch (style & U_PS_JOIN_MASK) {
      case U_PS_JOIN_BEVEL: o.Join = Qt::BevelJoin; break;
      case U_PS_JOIN_MITER: o.Join = Qt::MiterJoin; break;
      default: o.Join = Qt::RoundJoin; break;
    }
    return o;
  }
  static TGdiObject MakeBrush(std::uint32_t style, std::uint32_t color, std::uint32_t hatch) {
    TGdiObject o;
    o.Kind = okBrush;
    if (style == U_BS_NULL) {
      o.Null = true;
    } else if (style == U_BS_HATCHED) {
      static const Qt::BrushStyle kHatch[6] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                               Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      // The hatch number indexes the table, so values over 5 take the last pattern instead of
      // reading past it.
      o.Brush = QBrush(ColorRef(color), kHatch[std::min<std::uint32_t>(hatch, 5)]);
    } else {
      // Styles other than null and hatched are painted in their plain colour.
      o.Brush = QBrush(ColorRef(color));
    }
    return o;
  }
  void Save() {
    if (static_cast<int>(saved_.size()) < kMaxSaveDepth) saved_.push_back(s_);
  }
  // A negative number counts back from the newest saved state, a positive one names a level from
  // the oldest. With three saved, -1 picks index 2 and 1 picks index 0. The restored state and
  // those above it are dropped. 0 and levels that do not exist change nothing.
  void Restore(int relative) {
    if (saved_.empty()) return;
    int index = relative < 0 ? static_cast<int>(saved_.size()) + relative : relative - 1;
    if (index < 0 || index >= static_cast<int>(saved_.size())) return;
    s_ = saved_[static_cast<std::size_t>(index)];
    saved_.resize(static_cast<std::size_t>(index));
  }

  int PlayEmf();
  int PlayWmf();
  void EmfRecord(const char* r, std::uint32_t type, std::uint32_t size);
  void WmfRecord(const char* r, int type, std::size_t size);
};

// Walks the records from the start of the file. The header is itself a record, so it passes
// through EmfRecord, which does nothing with it, and is counted in the result.
int TMetafilePlayer::PlayEmf() {
  const std::string& bytes = mf_.Bytes();
  const char* base = bytes.data();
  const char* end = base + bytes.size();
  {
    const double devX = S32(base + 72), devY = S32(base + 76), mmX = S32(base + 80), mmY = S32(base + 84);
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) {
      pxPerMmX_ = devX / mmX;
      pxPerMmY_ = devY / mmY;
    }
    objects_.reserve(std::min<std::size_t>(U16(base + 48), 4096));
  }
  int played = 0;
  const char* r = base;
  while (r + 8 <= end) {
    std::uint32_t size = 0, type = 0;
    // A record that does not fit ends the playback, and what has been drawn stays. Sizes under 8
    // would leave r almost or wholly in place.
    if (!U_emf_record_sizeok(r, end, &size, &type, 1) || size < 8) break;
    if (!U_emf_record_safe(r)) break;
    if (type == U_EMR_EOF) break;
    EmfRecord(r, type, size);
    ++played;
    r += size;
  }
  return played;
}

void TMetafilePlayer::EmfRecord(const char* r, std::uint32_t type, std::uint32_t size) {
  // Fields are read only inside the record: anything past its end reads 0.
  auto U32 = [&](std::size_t at) -> std::uint32_t { return at + 4 <= size ? ::U32(r + at) : 0; };
  // These lambdas hide the global readers of the same name, which check nothing; the :: inside is
  // what reaches the global one.
  auto S32 = [&](std::size_t at) -> std::int32_t { return at + 4 <= size ? ::S32(r + at) : 0; };
  // Compares by subtraction, because at + bytes could wrap for large values taken from the file.
  auto fits = [&](std::uint64_t at, std::uint64_t bytes) { return at <= size && bytes <= size - at; };
  auto rectL = [&](std::size_t at) {
    return QRectF(QPointF(S32(at), S32(at + 4)), QPointF(S32(at + 8), S32(at + 12)));
  };
  auto pointL = [&](std::size_t at) { return QPointF(S32(at), S32(at + 4)); };
  switch (type) {
    case U_EMR_SETMAPMODE: s_.MapMode = static_cast<int>(U32(8)); break;
    case U_EMR_SETWINDOWEXTEX: s_.WinExt = QSizeF(S32(8), S32(12)); break;
    case U_EMR_SETWINDOWORGEX: s_.WinOrg = pointL(8); break;
    case U_EMR_SETVIEWPORTEXTEX: s_.VpExt = QSizeF(S32(8), S32(12)); break;
    case U_EMR_SETVIEWPORTORGEX: s_.VpOrg = pointL(8); break;
    case U_EMR_SETWORLDTRANSFORM: {
      if (!fits(8, sizeof(U_XFORM) + 4)) break;
      const U_XFORM x = Get<U_XFORM>(r + 8);
      s_.World = QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
      break;
    }
    case U_EMR_MODIFYWORLDTRANSFORM: {
      if (!fits(8, sizeof(U_XFORM) + 4)) break;
      const U_XFORM x = Get<U_XFORM>(r + 8);
      const QTransform t(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
      const std::uint32_t mode = U32(8 + sizeof(U_XFORM));
      if (mode == U_MWT_IDENTITY) s_.World = QTransform();
      // Left multiplication applies the new transform before the existing one, right
      // multiplication after it.
      if (mode == U_MWT_LEFTMULTIPLY) s_.World = t * s_.World;
      if (mode == U_MWT_RIGHTMULTIPLY) s_.World = s_.World * t;
      if (mode == 4) s_.World = t;  // set
      break;
    }
    case U_EMR_SAVEDC: Save(); break;
    case U_EMR_RESTOREDC: Restore(S32(8)); break;
    case U_EMR_CREATEPEN: {
      // The width is stored as a point whose y at offset 20 is not used, so the colour follows at
      // 24.
      Store(U32(8), MakePen(U32(12), S32(16), U32(24)));
      break;
    }
    case U_EMR_EXTCREATEPEN: {
      const std::uint32_t ih = U32(8);
      // After ihPen and the pattern's four offsets and sizes: the EXTLOGPEN.
      const std::uint32_t style = U32(28), width = U32(32), brushStyle = U32(36), color = U32(40);
      // A cosmetic pen gets width 0, which CurrentPen turns into one device pixel; only geometric
      // pens keep their logical width.
      TGdiObject o = MakePen(style, (style & U_PS_GEOMETRIC) ? width : 0, color);
      if (brushStyle == U_BS_NULL) o.Null = true;
      Store(ih, o);
      break;
    }
    case U_EMR_CREATEBRUSHINDIRECT: {
      Store(U32(8), MakeBrush(U32(12), U32(16), U32(20)));
      break;
    }
    case U_EMR_CREATEDIBPATTERNBRUSHPT:
    case U_EMR_CREATEMONOBRUSH: {
      if (!fits(0, sizeof(U_EMRCREATEDIBPATTERNBRUSHPT))) break;
      const U_EMRCREATEDIBPATTERNBRUSHPT rec = Get<U_EMRCREATEDIBPATTERNBRUSHPT>(r);
      TGdiObject o;
      o.Kind = okBrush;
      QImage image;
      // Offsets of 0 mean there is no picture. The lengths come from the file as well, so they are
      // cut to what is left of the record.
      if (rec.offBmi && rec.offBits && rec.offBmi < size && rec.offBits < size)
        image = DibToImage(r + rec.offBmi, std::min<std::size_t>(rec.cbBmi, size - rec.offBmi), r + rec.offBits,
                           std::min<std::size_t>(rec.cbBits, size - rec.offBits));
      // A picture that cannot be read, or one over 256 pixels a side, gives a grey brush. The slot
      // is filled in any case, so later select records still find a brush there.
      o.Brush = image.isNull() || image.width() > 256 || image.height() > 256 ? QBrush(Qt::gray) : QBrush(image);
      Store(rec.ihBrush, o);
      break;
    }
    case U_EMR_EXTCREATEFONTINDIRECTW: {
      const std::uint32_t ih = U32(8);
      if (!fits(12, sizeof(U_LOGFONT))) break;
      const U_LOGFONT lf = Get<U_LOGFONT>(r + 12);
      TGdiObject o;
      o.Kind = okFont;
      // The name may fill the whole field without a terminating zero.
      std::size_t len = 0;
      while (len < U_LF_FACESIZE && lf.lfFaceName[len]) ++len;
      o.Face = QString::fromUtf16(reinterpret_cast<const char16_t*>(lf.lfFaceName), static_cast<qsizetype>(len));
      o.Height = lf.lfHeight;
      o.Weight = lf.lfWeight;
      o.Italic = lf.lfItalic;
      o.Underline = lf.lfUnderline;
      o.StrikeOut = lf.lfStrikeOut;
      o.Escapement = lf.lfEscapement;
      Store(ih, o);
      break;
    }
    case U_EMR_SELECTOBJECT: Select(U32(8)); break;
    case U_EMR_DELETEOBJECT: {
      const std::uint32_t ih = U32(8);
      if (ih < objects_.size()) objects_[ih].reset();
      break;
    }
    case U_EMR_SETTEXTCOLOR: s_.TextColor = ColorRef(U32(8)); break;
    case U_EMR_SETBKCOLOR: s_.BkColor = ColorRef(U32(8)); break;
    case U_EMR_SETBKMODE: s_.BkMode = static_cast<int>(U32(8)); break;
    case U_EMR_SETPOLYFILLMODE: s_.FillRule = U32(8) == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill; break;
    case U_EMR_SETTEXTALIGN: s_.TextAlign = U32(8); break;
    case U_EMR_SETARCDIRECTION: s_.Clockwise = U32(8) == U_AD_CLOCKWISE; break;
    case U_EMR_SETMITERLIMIT: s_.MiterLimit = std::clamp(static_cast<double>(U32(8)), 1.0, 100.0); break;
    case U_EMR_MOVETOEX:
      s_.Cur = pointL(8);
      // Inside a bracket a move starts a new figure in the path as well.
      if (inPath_) {
        const QTransform m = Full();
        if (Finite(m)) path_.moveTo(m.map(s_.Cur));
      }
      break;
    case U_EMR_LINETO: {
      const QPointF to = pointL(8);
      if (inPath_) {
        const QTransform m = Full();
        if (Finite(m)) {
          // The bracket may open after the move that set the current position. QPainterPath would
          // then start the line at 0, 0, so the start point is put in first.
          if (path_.elementCount() == 0) path_.moveTo(m.map(s_.Cur));
          path_.lineTo(m.map(to));
        }
      } else {
        QPainterPath path;
        path.moveTo(s_.Cur);
        path.lineTo(to);
        Draw(path, false, true);
      }
      s_.Cur = to;
      break;
    }
    case U_EMR_POLYLINE:
    case U_EMR_POLYGON:
    case U_EMR_POLYBEZIER:
    case U_EMR_POLYBEZIERTO:
    case U_EMR_POLYLINETO: {
      // The count is widened before multiplying: in 32 bits, 0x20000000 points of 8 bytes would
      // come out as 0 and pass the check.
      if (!fits(28, std::uint64_t{U32(24)} * sizeof(U_POINTL))) break;
      const QPolygonF poly = Poly<U_POINTL>(r + 28, U32(24));
      if (type == U_EMR_POLYLINE) Polyline(poly, false, false);
      if (type == U_EMR_POLYGON) Polyline(poly, true, true);
      if (type == U_EMR_POLYBEZIER) Bezier(poly, false);
      if (type == U_EMR_POLYBEZIERTO) Bezier(poly, true);
      if (type == U_EMR_POLYLINETO) PolyTo(poly);
      break;
    }
    case U_EMR_POLYLINE16:
    case U_EMR_POLYGON16:
    case U_EMR_POLYBEZIER16:
    case U_EMR_POLYBEZIERTO16:
    case U_EMR_POLYLINETO16: {
      if (!fits(28, std::uint64_t{U32(24)} * sizeof(U_POINT16))) break;
      const QPolygonF poly = Poly<U_POINT16>(r + 28, U32(24));
      if (type == U_EMR_POLYLINE16) Polyline(poly, false, false);
      if (type == U_EMR_POLYGON16) Polyline(poly, true, true);
      if (type == U_EMR_POLYBEZIER16) Bezier(poly, false);
      if (type == U_EMR_POLYBEZIERTO16) Bezier(poly, true);
      if (type == U_EMR_POLYLINETO16) PolyTo(poly);
      break;
    }
    case U_EMR_POLYPOLYLINE:
    case U_EMR_POLYPOLYGON:
    case U_EMR_POLYPOLYLINE16:
    case U_EMR_POLYPOLYGON16: {
      const std::uint32_t nPolys = U32(24), cpts = U32(28);
      const bool small16 = type == U_EMR_POLYPOLYLINE16 || type == U_EMR_POLYPOLYGON16;
      // The counts take 4 bytes each and the points 4 or 8: two polygons with 7 short points need
      // 8 + 28 = 36 bytes from offset 32. The check also bounds the vector allocated next.
      if (!fits(32, std::uint64_t{nPolys} * 4 + std::uint64_t{cpts} * (small16 ? 4 : 8))) break;
      std::vector<std::uint32_t> counts(nPolys);
      for (std::uint32_t i = 0; i < nPolys; ++i) counts[i] = U32(32 + 4 * i);
      const char* pts = r + 32 + 4 * static_cast<std::size_t>(nPolys);
      const bool small = type == U_EMR_POLYPOLYLINE16 || type == U_EMR_POLYPOLYGON16;
      const QPolygonF all = small ? Poly<U_POINT16>(pts, cpts) : Poly<U_POINTL>(pts, cpts);
      PolyPoly(counts, all, type == U_EMR_POLYPOLYGON || type == U_EMR_POLYPOLYGON16);
      break;
    }
    case U_EMR_RECTANGLE: {
      QPainterPath path;
      path.addRect(rectL(8).normalized());
      Draw(path, true, true);
      break;
    }
    case U_EMR_ROUNDRECT: {
      QPainterPath path;
      // The record gives the width and height of the corner ellipse, Qt wants radii: 20 by 10
      // becomes 10 and 5.
      path.addRoundedRect(rectL(8).normalized(), S32(24) / 2.0, S32(28) / 2.0);
      Draw(path, true, true);
      break;
    }
    case U_EMR_ELLIPSE: {
      QPainterPath path;
      path.addEllipse(rectL(8).normalized());
      Draw(path, true, true);
      break;
    }
    case U_EMR_ARC: ArcFamily(rectL(8), pointL(24), pointL(32), 0); break;
    case U_EMR_CHORD: ArcFamily(rectL(8), pointL(24), pointL(32), 1); break;
    case U_EMR_PIE: ArcFamily(rectL(8), pointL(24), pointL(32), 2); break;
    case U_EMR_ARCTO: ArcFamily(rectL(8), pointL(24), pointL(32), 3); break;
    case U_EMR_BEGINPATH:
      inPath_ = true;
      path_ = QPainterPath();
      break;
    // Closes the bracket but keeps path_ for the fill, stroke or clip record that uses it.
    case U_EMR_ENDPATH: inPath_ = false; break;
    case U_EMR_ABORTPATH:
      inPath_ = false;
      path_ = QPainterPath();
      break;
    case U_EMR_CLOSEFIGURE:
      if (inPath_) path_.closeSubpath();
      break;
    case U_EMR_FILLPATH:
    case U_EMR_STROKEPATH:
    case U_EMR_STROKEANDFILLPATH:
      // Clearing the flag here also ends a bracket that had no end record. The path is used up: a
      // second fill record would find it empty.
      inPath_ = false;
      DrawDevicePath(path_, type != U_EMR_STROKEPATH, type != U_EMR_FILLPATH);
      path_ = QPainterPath();
      break;
    case U_EMR_SELECTCLIPPATH:
      inPath_ = false;
      // The fill rule in force now decides whether the inner figures of the path are part of the
      // clip or holes in it.
      path_.setFillRule(s_.FillRule);
      SetClip(path_, static_cast<int>(U32(8)));
      path_ = QPainterPath();
      break;
    case U_EMR_INTERSECTCLIPRECT: IntersectClipRect(rectL(8), false); break;
    case U_EMR_EXCLUDECLIPRECT: IntersectClipRect(rectL(8), true); break;
    case U_EMR_EXTSELECTCLIPRGN: {
      const std::uint32_t cb = U32(8), mode = U32(12);
      // Without region data, copy mode removes the clip, and other modes leave it as it is.
      if (cb == 0 || cb < 32 || !fits(16, 32)) {
        if (mode == U_RGN_COPY) {
          s_.HasClip = false;
          s_.Clip = QPainterPath();
        }
        break;
      }
      const std::uint32_t count = U32(16 + 8);
      QPainterPath region;
      // The region data has a 32-byte header at offset 16 with the count at 24, then rectangles of
      // 16 bytes from offset 48. The loop also stops at the end of the record, so an inflated
      // count does no more than end it early.
      for (std::uint32_t i = 0; i < count && 16 + 32 + (i + 1) * 16 <= size; ++i) {
        const std::size_t q = 16 + 32 + 16 * static_cast<std::size_t>(i);
        QRectF box(QPointF(S32(q), S32(q + 4)), QPointF(S32(q + 8), S32(q + 12)));
        // Region rectangles are in device units already, so the world and page transforms are left
        // out.
        region.addRect(toDest_.mapRect(box));
      }
      SetClip(region, static_cast<int>(mode));
      break;
    }
    case U_EMR_EXTTEXTOUTW:
    case U_EMR_EXTTEXTOUTA: {
      if (!fits(36, sizeof(U_EMRTEXT))) break;
      const U_EMRTEXT t = Get<U_EMRTEXT>(r + 36);
      if (t.fOptions & 0x10) break;  // glyph indices: no characters to draw
      if (!fits(t.offString, std::uint64_t{t.nChars} * (type == U_EMR_EXTTEXTOUTW ? 2 : 1))) break;
      QString text;
      if (t.nChars && t.offString) {
        if (type == U_EMR_EXTTEXTOUTW)
          text = QString::fromUtf16(reinterpret_cast<const char16_t*>(r + t.offString), static_cast<qsizetype>(t.nChars));
        else
          text = QString::fromLatin1(r + t.offString, static_cast<qsizetype>(t.nChars));
      }
      // The offset of the advances stands after the fixed text fields, with a 16-byte rectangle in
      // between unless the options say there is none.
      const std::size_t dxAt = 36 + sizeof(U_EMRTEXT) + ((t.fOptions & U_ETO_NO_RECT) ? 0 : 16);
      std::vector<double> dx;
      if (dxAt + 4 <= size) {
        const std::uint32_t offDx = U32(dxAt);
        // With U_ETO_PDY each advance is an x, y pair; the step of 8 picks the x and skips the y.
        const std::size_t step = (t.fOptions & U_ETO_PDY) ? 8 : 4;
        if (offDx && fits(offDx, std::uint64_t{t.nChars} * step))
          for (std::uint32_t i = 0; i < t.nChars; ++i) dx.push_back(S32(offDx + i * step));
      }
      Text(QPointF(t.ptlReference.x, t.ptlReference.y), text, dx);
      break;
    }
    case U_EMR_STRETCHDIBITS: {
      if (!fits(0, sizeof(U_EMRSTRETCHDIBITS))) break;
      const U_EMRSTRETCHDIBITS rec = Get<U_EMRSTRETCHDIBITS>(r);
      if (!rec.offBmiSrc || !rec.offBitsSrc || rec.offBmiSrc >= size || rec.offBitsSrc >= size) break;
      // Lengths are cut to the record. For the flip of the source rows below: in a picture of 100
      // rows, a source 10 from the bottom and 20 high starts at row 100 - 10 - 20 = 70.
      const QImage image = DibToImage(r + rec.offBmiSrc, std::min<std::size_t>(rec.cbBmiSrc, size - rec.offBmiSrc),
                                      r + rec.offBitsSrc, std::min<std::size_t>(rec.cbBitsSrc, size - rec.offBitsSrc));
      // DIB rows count from the bottom: the source rectangle is in top-down rows here.
      Image(image, QRectF(rec.Dest.x, rec.Dest.y, rec.cDest.x, rec.cDest.y),
            QRectF(rec.Src.x, image.height() - rec.Src.y - rec.cSrc.y, rec.cSrc.x, rec.cSrc.y));
      break;
    }
    case U_EMR_BITBLT:
    case U_EMR_STRETCHBLT: {
      if (!fits(0, type == U_EMR_BITBLT ? sizeof(U_EMRBITBLT) : sizeof(U_EMRSTRETCHBLT))) break;
      U_EMRSTRETCHBLT rec{};
      // The shorter record has the same layout up to the source size that the stretching one adds,
      // so it is copied into the zeroed larger struct and one set of field names serves both.
      std::memcpy(&rec, r, type == U_EMR_BITBLT ? sizeof(U_EMRBITBLT) : sizeof(U_EMRSTRETCHBLT));
      const QRectF target(rec.Dest.x, rec.Dest.y, rec.cDest.x, rec.cDest.y);
      if (!rec.offBmiSrc || !rec.offBitsSrc) {
        // A pattern fill of the rectangle.
        QPainterPath path;
        path.addRect(target.normalized());
        // These two raster codes paint plain black or white without regard to the selected brush,
        // so a brush of that colour is put in for the one drawing and the old one put back. An
        // override brush still wins in CurrentBrush.
        const bool black = rec.dwRop == 0x00000042, white = rec.dwRop == 0x00FF0062;
        if (black || white) {
          TGdiObject keep = s_.Brush;
          s_.Brush = MakeBrush(0, black ? 0 : 0xFFFFFF, 0);
          Draw(path, true, false);
          s_.Brush = keep;
        } else {
          Draw(path, true, false);
        }
        break;
      }
      if (rec.offBmiSrc >= size || rec.offBitsSrc >= size) break;
      const QImage image = DibToImage(r + rec.offBmiSrc, std::min<std::size_t>(rec.cbBmiSrc, size - rec.offBmiSrc),
                                      r + rec.offBitsSrc, std::min<std::size_t>(rec.cbBitsSrc, size - rec.offBitsSrc));
      // A plain copy has no source size of its own and takes that of the target.
      const double sw = type == U_EMR_STRETCHBLT ? rec.cSrc.x : rec.cDest.x;
      const double sh = type == U_EMR_STRETCHBLT ? rec.cSrc.y : rec.cDest.y;
      Image(image, target, QRectF(rec.Src.x, rec.Src.y, sw, sh));
      break;
    }
    case U_EMR_SETDIBITSTODEVICE: {
      if (!fits(0, sizeof(U_EMRSETDIBITSTODEVICE))) break;
      const U_EMRSETDIBITSTODEVICE rec = Get<U_EMRSETDIBITSTODEVICE>(r);
      if (!rec.offBmiSrc || !rec.offBitsSrc || rec.offBmiSrc >= size || rec.offBitsSrc >= size) break;
      const QImage image = DibToImage(r + rec.offBmiSrc, std::min<std::size_t>(rec.cbBmiSrc, size - rec.offBmiSrc),
                                      r + rec.offBitsSrc, std::min<std::size_t>(rec.cbBitsSrc, size - rec.offBitsSrc));
      // Drawn without a stretch: the source size is used for the target as well.
      Image(image, QRectF(rec.Dest.x, rec.Dest.y, rec.cSrc.x, rec.cSrc.y),
            QRectF(rec.Src.x, image.height() - rec.Src.y - rec.cSrc.y, rec.cSrc.x, rec.cSrc.y));
      break;
    }
    default:
      break;  // unknown or not drawn here: skipped
  }
}

int TMetafilePlayer::PlayWmf() {
  const std::string& bytes = mf_.Bytes();
  const char* base = bytes.data();
  const char* end = base + bytes.size();
  // Skips the 18-byte header and, where there is one, the placeable header, as worked out by
  // LoadFromBytes.
  const char* r = base + mf_.firstRecord_;
  int played = 0;
  while (r + 6 <= end) {
    const std::size_t size = U_WMRRECSAFE_get(r, end);
    if (!size) break;
    // Records are told apart by the low byte of the function word alone, the same test
    // LoadFromBytes makes while looking for the window.
    const int type = static_cast<unsigned char>(r[4]);
    if (type == U_WMR_EOF) break;
    WmfRecord(r, type, size);
    ++played;
    r += size;
  }
  return played;
}

void TMetafilePlayer::WmfRecord(const char* r, int type, std::size_t size) {
  // Parameters follow the 6-byte record header, most in reverse order. They
  // are read here with bounds checks (libUEMF's readers trust inner lengths):
  // anything past the record's end reads 0.
  auto s16 = [&](std::size_t at) -> double { return at + 2 <= size ? ::S16(r + at) : 0; };
  auto u16 = [&](std::size_t at) -> std::uint16_t { return at + 2 <= size ? ::U16(r + at) : 0; };
  auto u32 = [&](std::size_t at) -> std::uint32_t { return at + 4 <= size ? ::U32(r + at) : 0; };
  auto fits = [&](std::uint64_t at, std::uint64_t bytes) { return at <= size && bytes <= size - at; };
  // The four words are stored as bottom, right, top, left, so the corner at + 6, + 4 is the top
  // left.
  auto rect = [&](std::size_t at) { return QRectF(QPointF(s16(at + 6), s16(at + 4)), QPointF(s16(at + 2), s16(at))); };
  auto point = [&](std::size_t at) { return QPointF(s16(at + 2), s16(at)); };
  switch (type) {
    case U_WMR_SETWINDOWORG: s_.WinOrg = point(6); break;
    case U_WMR_SETWINDOWEXT: s_.WinExt = QSizeF(s16(8), s16(6)); break;
    case U_WMR_SAVEDC: Save(); break;
    case U_WMR_RESTOREDC: Restore(static_cast<int>(s16(6))); break;
    // The width is a point of two 16-bit values at 8 and 10; only its x is used, and the colour
    // follows at 12.
    case U_WMR_CREATEPENINDIRECT: StoreWmf(MakePen(u16(6), s16(8), u32(12))); break;
    case U_WMR_CREATEBRUSHINDIRECT: StoreWmf(MakeBrush(u16(6), u32(8), u16(12))); break;
    case U_WMR_CREATEFONTINDIRECT: {
      TGdiObject o;
      o.Kind = okFont;
      o.Height = s16(6);
      o.Escapement = s16(10);
      o.Weight = static_cast<int>(s16(14));
      o.Italic = fits(16, 1) && r[16];
      o.Underline = fits(17, 1) && r[17];
      o.StrikeOut = fits(18, 1) && r[18];
      // The name ends at a zero, after 32 bytes or with the record, whichever comes first.
      std::size_t len = 0;
      while (len < 32 && 24 + len < size && r[24 + len]) ++len;
      o.Face = fits(24, len) ? QString::fromLatin1(r + 24, static_cast<qsizetype>(len)) : QString();
      StoreWmf(o);
      break;
    }
    case U_WMR_DIBCREATEPATTERNBRUSH:
    case U_WMR_CREATEPATTERNBRUSH: {
      TGdiObject o;
      o.Kind = okBrush;
      // The pattern itself is not read; a grey brush takes the slot so that the numbering of later
      // objects stays right.
      o.Brush = QBrush(Qt::gray);
      StoreWmf(o);
      break;
    }
    case U_WMR_CREATEPALETTE:
    case U_WMR_CREATEREGION:
    case U_WMR_CREATEBITMAPINDIRECT:
    case U_WMR_CREATEBITMAP: {  // not drawn, but they take a slot
      TGdiObject o;
      o.Kind = okOther;
      StoreWmf(o);
      break;
    }
    case U_WMR_SELECTOBJECT: {
      // The index is a plain slot number here, without the stock objects that Select knows.
      // Selecting a palette, region or bitmap has no effect, because Apply ignores okOther.
      const std::uint16_t index = u16(6);
      if (index < objects_.size() && objects_[index]) Apply(*objects_[index]);
      break;
    }
    case U_WMR_DELETEOBJECT: {
      const std::uint16_t index = u16(6);
      if (index < objects_.size()) objects_[index].reset();
      break;
    }
    case U_WMR_SETTEXTCOLOR: s_.TextColor = ColorRef(u32(6)); break;
    case U_WMR_SETBKMODE: s_.BkMode = u16(6); break;
    case U_WMR_SETPOLYFILLMODE: s_.FillRule = u16(6) == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill; break;
    case U_WMR_SETTEXTALIGN: s_.TextAlign = u16(6); break;
    case U_WMR_MOVETO: s_.Cur = point(6); break;
    case U_WMR_LINETO: {
      QPainterPath path;
      path.moveTo(s_.Cur);
      // The path has taken the old position by now, so it can be moved on.
      s_.Cur = point(6);
      path.lineTo(s_.Cur);
      Draw(path, false, true);
      break;
    }
    case U_WMR_POLYLINE:
    case U_WMR_POLYGON: {
      const std::uint16_t n = u16(6);
      if (fits(8, 4 * std::uint64_t{n})) Polyline(Poly<U_POINT16>(r + 8, n), type == U_WMR_POLYGON, type == U_WMR_POLYGON);
      break;
    }
    case U_WMR_POLYPOLYGON: {
      const std::uint16_t nPolys = u16(6);
      if (!fits(8, 2 * std::uint64_t{nPolys})) break;
      std::vector<std::uint32_t> counts(nPolys);
      std::uint64_t total = 0;
      // Fills counts and adds them up in one go. The total decides how many points must fit after
      // the counts, and the check below has to pass before any point is read.
      for (std::uint16_t i = 0; i < nPolys; ++i) total += counts[i] = u16(8 + 2 * std::size_t{i});
      const std::size_t at = 8 + 2 * std::size_t{nPolys};
      if (!fits(at, 4 * total)) break;
      PolyPoly(counts, Poly<U_POINT16>(r + at, static_cast<std::size_t>(total)), true);
      break;
    }
    case U_WMR_RECTANGLE: {
      QPainterPath path;
      path.addRect(rect(6).normalized());
      Draw(path, true, true);
      break;
    }
    case U_WMR_ROUNDRECT: {
      QPainterPath path;
      path.addRoundedRect(rect(10).normalized(), s16(8) / 2, s16(6) / 2);
      Draw(path, true, true);
      break;
    }
    case U_WMR_ELLIPSE: {
      QPainterPath path;
      path.addEllipse(rect(6).normalized());
      Draw(path, true, true);
      break;
    }
    // Stored last first: the end point at 6, the start point at 10 and the box at 14.
    case U_WMR_ARC: ArcFamily(rect(14), point(10), point(6), 0); break;
    case U_WMR_CHORD: ArcFamily(rect(14), point(10), point(6), 1); break;
    case U_WMR_PIE: ArcFamily(rect(14), point(10), point(6), 2); break;
    case U_WMR_INTERSECTCLIPRECT: IntersectClipRect(rect(6), false); break;
    case U_WMR_EXCLUDECLIPRECT: IntersectClipRect(rect(6), true); break;
    case U_WMR_TEXTOUT: {
      const std::int64_t len = static_cast<std::int64_t>(s16(6));
      // Strings are padded to an even length and the position follows them: 5 characters take 6
      // bytes, so the point stands at offset 14. The 4 in the check below is that point.
      const std::size_t padded = static_cast<std::size_t>((len + 1) & ~1);
      if (len <= 0 || !fits(8, padded + 4)) break;
      Text(point(8 + padded), QString::fromLatin1(r + 8, static_cast<qsizetype>(len)), {});
      break;
    }
    case U_WMR_EXTTEXTOUT: {
      const std::int64_t len = static_cast<std::int64_t>(s16(10));
      const std::uint16_t opts = u16(12);
      // Either of these two option bits means that an 8-byte rectangle stands before the string.
      std::size_t at = 14 + ((opts & 0x6) ? 8 : 0);
      const std::size_t padded = static_cast<std::size_t>((len + 1) & ~1);
      if (len <= 0 || !fits(at, padded)) break;
      const QString text = QString::fromLatin1(r + at, static_cast<qsizetype>(len));
      at += padded;
      std::vector<double> adv;
      // The advances are optional. If the record ends before them, adv stays empty and Text uses
      // the font's own widths.
      if (fits(at, 2 * static_cast<std::uint64_t>(len)))
        for (std::int64_t i = 0; i < len; ++i) adv.push_back(s16(at + 2 * static_cast<std::size_t>(i)));
      Text(point(6), text, adv);
      break;
    }
    case U_WMR_STRETCHDIB:
    case U_WMR_DIBSTRETCHBLT:
    case U_WMR_DIBBITBLT: {
      QRectF target, source;
      std::size_t dibAt;
      if (type == U_WMR_STRETCHDIB) {
        source = QRectF(s16(18), s16(16), s16(14), s16(12));
        target = QRectF(s16(26), s16(24), s16(22), s16(20));
        // Two bytes later than in the other stretching record, which has no colour usage word
        // after the raster code.
        dibAt = 28;
      } else if (type == U_WMR_DIBSTRETCHBLT) {
        source = QRectF(s16(16), s16(14), s16(12), s16(10));
        target = QRectF(s16(24), s16(22), s16(20), s16(18));
        dibAt = 26;
      } else {
        target = QRectF(s16(20), s16(18), s16(16), s16(14));
        // This record carries no source size, so the copy is one to one.
        source = QRectF(s16(12), s16(10), target.width(), target.height());
        dibAt = 22;
      }
      if (!fits(dibAt, 40)) break;
      const char* dib = r + dibAt;
      const std::size_t avail = size - dibAt;
      const std::uint32_t header = ::U32(dib);
      // A header larger than the data left would put the colour table and the pixels past the
      // record's end.
      if (header < 12 || header > avail) break;
      const std::uint16_t bits = header >= 40 ? ::U16(dib + 14) : ::U16(dib + 10);
      const std::uint32_t used = header >= 40 ? ::U32(dib + 32) : 0;
      // The record does not say where the pixels start, so the size of the colour table is worked
      // out as DibToImage does it. A 40-byte header with 8 bits and no count gives 40 + 4 * 256 =
      // 1064.
      const std::size_t table =
          bits <= 8 ? (header >= 40 ? 4 : 3) * std::min<std::uint32_t>(used ? used : (1u << bits), 256) : 0;
      const std::size_t masks = header == 40 && ::U32(dib + 16) == 3 ? 12 : 0;
      const std::size_t bitsAt = header + masks + table;
      if (bitsAt >= avail) break;
      const QImage image = DibToImage(dib, bitsAt, dib + bitsAt, avail - bitsAt);
      // The source rectangle counts from the bottom row, the image from the top, hence the flip,
      // as for the enhanced records.
      Image(image, target, QRectF(source.x(), image.height() - source.y() - source.height(), source.width(), source.height()));
      break;
    }
    default:
      break;
  }
}

// Returns the number of records played, 0 for an empty metafile or destination. The size tests are
// written as negations so that a width or height that is not a number is refused as well.
int PlayMetafile(const TMetafile& metafile, QPainter& painter, const QRectF& dest, const TMetafileOverrides* overrides) {
  if (metafile.Empty() || !(dest.width() > 0) || !(dest.height() > 0)) return 0;
  TMetafilePlayer player(metafile, painter, dest, overrides);
  return player.Play();
}
