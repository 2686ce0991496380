/*
 * Measures, draws and edits a block of text whose layout is worked out in render pixels and handed
 * back in millimetres by dividing by the render scale. DrawnLines, FontAt and AlignOffset are the
 * common basis, so the frame, the painted lines and the caret positions agree. Drawing goes
 * through one coverage image per thread, which PaintContent turns into a bitmap and
 * PaintContentOnto merges straight into a target. An edit runs from BeginEdit, which sets up the
 * line editor, blink timer and undo bracket, through EditorChanged, to EndEdit, which takes them
 * down again.
 */
#include "dtp/shapes/dtpTextShape.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <strings.h>

#include "dtp/base/dtpColor.h"
#include "dtp/base/dtpPolygonGeometry.h"
#include "dtp/shapes/dtpTextFont_p.h"
#include "dtp/storage/sdXmlDocuments.h"

using namespace dtptext;

namespace {

double D(float v) { return static_cast<double>(v); }

// Pixels per millimetre of a render matrix (its x axis).
float MatrixScale(const TMatrix3& m) {
  // The length of the transformed x unit vector, so a turn leaves it unchanged: a column of (0, 3)
  // gives 3. Zero or a non-finite length becomes 1 because TextCoverage divides by the result.
  const float s = std::hypot(m.m[0][0], m.m[1][0]);
  return s > 0 && std::isfinite(s) ? s : 1.0f;
}

// Starts with one empty line, so the result is never empty: "" gives one line, and "a\r\nb\n"
// gives "a", "b" and "". A final break does add an empty line here, unlike in
// TsdWidestringList::SetText.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

}  // namespace

// Virtual calls in a constructor stop at this class, so the first frame is measured with this
// class's TextExtent even when a derived shape is being built.
TdtpTextShape::TdtpTextShape() { ApplyAutoSize(); }

// Defined here because the header only declares QTimer, and destroying the unique_ptr needs the
// complete type.
TdtpTextShape::~TdtpTextShape() = default;

QFont TdtpTextShape::FontAt(float scale) const {
  return MakeFont(fontName_, fontStyle_, CellPixels(FontHeight(), scale));
}

QFont TdtpTextShape::RenderFont() const { return FontAt(RenderScale()); }

// ---- font operations --------------------------------------------------------------------------

void TdtpTextShape::SetFontName(const std::string& name) {
  if (name == fontName_) return;
  // The old value is recorded before it is overwritten, so that undo can bring it back.
  RecordChange(0, "FontName", fontName_);
  fontName_ = name;
  TextChanged();
}

void TdtpTextShape::SetFontStyle(TFontStyles s) {
  if (s == fontStyle_) return;
  RecordFontStyleChange(0, "FontStyle", fontStyle_);
  fontStyle_ = s;
  TextChanged();
}

void TdtpTextShape::SetFontColor(TColor c) {
  if (c == fontColor_) return;
  RecordIntChange(0, "FontColor", fontColor_);
  fontColor_ = c;
  // The shape's own colour follows the font colour, also while loading; only the repaint and the
  // change notice are skipped then.
  SetColor(Color32(c));
  if (loading_ > 0) return;
  Refresh();
  Changed();
}

// Alignment moves lines inside the frame and never resizes it. A value other than 1 or 2 lays out
// as left, see AlignOffset.
void TdtpTextShape::SetAlignment(std::uint8_t a) {
  if (a == alignment_) return;
  RecordIntChange(0, "Alignment", alignment_);
  alignment_ = a;
  Refresh();
  Changed();
}

// ---- measuring ----------------------------------------------------------------------------------

std::vector<std::u16string> TdtpTextShape::DrawnLines() { return SplitLines(Text()); }

// With FontHeight 9 and scale 4 the cell is round(36 x 96 / 72) = 48 pixels, so three lines take
// 144 pixels, or 36 mm, unless the font's own cell is taller.
void TdtpTextShape::TextExtent(float& w, float& h) {
  const float scale = RenderScale();
  const QFont font = FontAt(scale);
  std::vector<std::u16string> lines = DrawnLines();
  // Empty text is measured as one space, so its frame does not collapse to zero width.
  if (Text().empty()) lines = {u" "};
  double width = 0;
  for (const auto& l : lines) width = std::max(width, LineWidth(font, ToQ(l)));
  // The font's real cell can come out above the wanted one; the larger is the line distance, and
  // PaintText applies the same rule so that its lines fill the measured height.
  const double cell = std::max<double>(CellPixels(FontHeight(), scale), CellHeight(font));
  w = static_cast<float>(width / D(scale));
  h = static_cast<float>(cell * static_cast<double>(lines.size()) / D(scale));
}

// For a frame of 100 and a line of 60 the offset is 0 left, 40 right and 20 centred. A line wider
// than the frame gives a negative offset when right aligned or centred and starts left of the
// frame.
double TdtpTextShape::AlignOffset(double fw, double lw) const {
  if (alignment_ == 1) return fw - lw;
  if (alignment_ == 2) return (fw - lw) / 2;
  return 0;
}

void TdtpTextShape::ApplyAutoSize() {
  // A call that arrives while the bounds are being set does nothing, which stops endless
  // recursion.
  if (autoSizing_) return;
  autoSizing_ = true;
  BeginUpdate();
  if (AutoSize()) {
    float w = 0, h = 0;
    TextExtent(w, h);
    const float oldW = DocWidth();
    // The edge the alignment names stays put, along the text's own axis
    // (the shape may be turned).
    float keep = 0;
    // Shrinking from 50 to 30 shifts the origin by 20 when right aligned and by 10 when centred;
    // growing gives a negative shift.
    if (alignment_ == 1) keep = oldW - w;
    if (alignment_ == 2) keep = (oldW - w) / 2;
    const TFloatPoint origin = keep == 0 ? TFloatPoint{DocLeft(), DocTop()} : LocalToParent({keep, 0});
    SetBounds(origin.X, origin.Y, w, h);
  }
  EndUpdate();
  autoSizing_ = false;
}

void TdtpTextShape::SetParent(TdtpShape* p) {
  TdtpTextBaseShape::SetParent(p);
  // Measuring waits until the new parent is in place, and is skipped while loading.
  if (loading_ == 0) ApplyAutoSize();
}

// ---- drawing ----------------------------------------------------------------------------------------

void TdtpTextShape::PaintText(QPainter& painter, const QFont& font) {
  // Works in unturned render pixels with the origin at the frame's top left corner. Any turn must
  // already be in the painter's transform, and the colour is the painter's pen.
  const float scale = MatrixScale(RenderMatrix());
  const double fw = D(DocWidth()) * D(scale);
  const double cell = std::max<double>(CellPixels(FontHeight(), scale), CellHeight(font));
  const double ascent = Ascent(font);
  painter.setFont(font);
  double y = 0;
  for (const auto& line : DrawnLines()) {
    const QString q = ToQ(line);
    // drawText expects the baseline, so the ascent is added to the top of the line's cell.
    painter.drawText(QPointF(AlignOffset(fw, LineWidth(font, q)), y + ascent), q);
    y += cell;
  }
}

namespace {

// Pixels of the text's colour rgb with the grey levels as alpha, as the
// text's bitmap holds them (transparent black where nothing is covered).
void CoveragePixels(const uchar* alpha, int count, TColor32 rgb, TColor32* out) {
  // The top byte of rgb must be zero, as the coverage is ORed into it: level 128 with 0x00FF0000
  // gives 0x80FF0000. The colour is not premultiplied.
  for (int x = 0; x < count; ++x) {
    const std::uint32_t a = alpha[x];
    out[x] = a ? (a << 24) | rgb : 0;
  }
}

}  // namespace

// The returned image belongs to the thread and the next call overwrites it, so callers must read
// it at once. Only its top left w x h pixels are cleared and meaningful.
const QImage* TdtpTextShape::TextCoverage(int w, int h) {
  if (Text().empty() || w <= 0 || h <= 0 || !Available()) return nullptr;
  const TMatrix3& m = RenderMatrix();
  const float scale = MatrixScale(m);
  QFont font = FontAt(scale);
  const double fw = D(DocWidth()) * D(scale), fh = D(DocHeight()) * D(scale);
  if (AutoSize() && FitsFontToFrame() && fw > 0 && fh > 0) {
    // Rounded font sizes measure differently at each scale: the largest
    // pixel size whose text fits the frame, so nothing is clipped.
    const std::vector<std::u16string> lines = DrawnLines();
    const auto fits = [&](int px) {
      const QFont f = WithPixelSize(font, px);
      const double cell = CellHeight(f) * static_cast<double>(lines.size());
      double widest = 0;
      for (const auto& l : lines) widest = std::max(widest, LineWidth(f, ToQ(l)));
      // Half a pixel of tolerance, because the frame went through float millimetres and an exact
      // fit may come back slightly short.
      return widest <= fw + 0.5 && cell <= fh + 0.5;
    };
    const int natural = font.pixelSize();
    // The search is needed only if the natural size is too big or the next one fits as well;
    // otherwise the natural size already is the largest.
    if (!fits(natural) || fits(natural + 1)) {
      int lo = 1, hi = std::max(2, natural * 2);
      while (lo < hi) {
        // Rounding the middle up is what ends the loop: with lo = 5 and hi = 6, rounding down
        // would give 5 again and never advance. If no size fits, lo stays at 1.
        const int mid = (lo + hi + 1) / 2;
        if (fits(mid))
          lo = mid;
        else
          hi = mid - 1;
      }
      font = WithPixelSize(font, lo);
    }
  }
  // Coverage straight from an alpha-only image: the text's grey level. The
  // image is kept per thread and only grows (direct painting of many texts
  // would otherwise allocate and fault in fresh memory for every one).
  thread_local QImage scratch;
  // Both sides keep their larger value: a 200 x 50 image asked for 100 x 80 becomes 200 x 80.
  if (scratch.width() < w || scratch.height() < h)
    scratch = QImage(std::max(w, scratch.width()), std::max(h, scratch.height()), QImage::Format_Alpha8);
  QImage& image = scratch;
  {
    QPainter painter(&image);
    // Source mode overwrites the old pixels. Filling with transparent in SourceOver mode would
    // change nothing and leave the previous text, or a new image's uninitialised memory, in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, w, h, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(0, 0, w, h);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double is = 1.0 / D(scale);
    // The matrix maps millimetres to pixels while the text is laid out in pixels, so its 2 x 2
    // part is divided by the scale; the translation is in pixels already. QTransform multiplies
    // row vectors, hence the transposed order of the entries.
    painter.setTransform(QTransform(D(m.m[0][0]) * is, D(m.m[1][0]) * is, D(m.m[0][1]) * is, D(m.m[1][1]) * is,
                                    D(m.m[0][2]), D(m.m[1][2])));
    // Set under the transform, so this clip turns with the frame; it is intersected with the pixel
    // clip above.
    painter.setClipRect(QRectF(0, 0, fw, fh), Qt::IntersectClip);
    // The image stores alpha only, so the pen's opacity counts and its colour does not.
    painter.setPen(Qt::black);
    PaintText(painter, font);
  }
  return &image;
}

void TdtpTextShape::PaintContent(TBitmap32& target) {
  // Clearing comes first, so that text without coverage leaves a fully transparent bitmap.
  target.Clear(0);
  const int w = target.Width(), h = target.Height();
  const QImage* image = TextCoverage(w, h);
  if (!image) return;
  const TColor32 rgb = Color32(fontColor_) & 0x00FFFFFFu;
  for (int y = 0; y < h; ++y) CoveragePixels(image->constScanLine(y), w, rgb, target.ScanLine(y));
}

// False means nothing was merged and the shape must be drawn through its bitmap; true means done,
// also when there was no text. The rows are not clipped to the target here.
bool TdtpTextShape::PaintContentOnto(TBitmap32& target, const TRect& frame) {
  // The caret and selection of an edit belong to the shape's own bitmap.
  if (editor_) return false;
  const int w = frame.Width(), h = frame.Height();
  const QImage* image = TextCoverage(w, h);
  if (!image) return true;  // a cleared bitmap merges to nothing
  // Each row's covered stretch as the bitmap would hold it, merged at full
  // master alpha: the rest of the bitmap (transparent) would leave the
  // target as it is.
  const TColor32 rgb = Color32(fontColor_) & 0x00FFFFFFu;
  thread_local std::vector<TColor32> row;
  row.resize(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uchar* src = image->constScanLine(y);
    // Levels 0 0 90 0 40 0 give first = 2 and last = 5, so three pixels are merged, the inner zero
    // as transparent.
    int first = 0, last = w;
    while (first < w && src[first] == 0) ++first;
    // Leaving on an empty row also guarantees that the backward scan below meets a covered pixel.
    if (first == w) continue;
    while (src[last - 1] == 0) --last;
    CoveragePixels(src + first, last - first, rgb, row.data());
    MergeLine(row.data(), target.PixelPtr(frame.Left + first, frame.Top + y), static_cast<std::size_t>(last - first),
              255);
  }
  return true;
}

// ---- caret layout -------------------------------------------------------------------------------

void TdtpTextShape::LayoutCaret() {
  const std::u16string& text = Text();
  const float scale = RenderScale();
  const QFont font = FontAt(scale);
  const std::vector<std::u16string> lines = DrawnLines();
  const double fw = D(DocWidth()) * D(scale);
  std::vector<std::vector<double>> bx;
  std::vector<double> offset;
  for (const auto& l : lines) {
    const QString q = ToQ(l);
    bx.push_back(Boundaries(font, q));
    // Even an empty line has boundary 0, so back() exists; it is the line's width.
    offset.push_back(AlignOffset(fw, bx.back().back()));
  }
  caretX_.assign(text.size() + 1, 0);
  caretLine_.assign(text.size() + 1, 0);
  std::size_t li = 0, k = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (li < lines.size()) {
      const std::size_t kk = std::min(k, lines[li].size());
      caretX_[i] = static_cast<float>((bx[li][kk] + offset[li]) / D(scale));
      caretLine_[i] = static_cast<int>(li);
    } else if (i > 0) {
      // Beyond the last drawn line a boundary repeats the position before it.
      caretX_[i] = caretX_[i - 1];
      caretLine_[i] = caretLine_[i - 1];
    }
    if (i == text.size()) break;
    const char16_t c = text[i];
    // The order of these tests matters. In "\r\n\r\n" the first LF finds the new line empty, so
    // testing for the line's end before the CR LF case would move one line too far.
    if (li < lines.size() && k < lines[li].size() && lines[li][k] == c) {
      ++k;
    } else if (c == u'\n' && i > 0 && text[i - 1] == u'\r') {
      // the second half of a CR LF break: the line was changed at the CR
    } else if (li < lines.size() && k >= lines[li].size()) {
      // The line is used up, so this character is a break or another one that the drawn lines
      // leave out.
      ++li;
      k = 0;
    }
  }
}

// ---- in-place editing -------------------------------------------------------------------------

void TdtpTextShape::EditorChanged(TdtpLineEdit& editor) {
  // The text is stored first because LayoutCaret reads the shape's text and width.
  SetText(editor.Text());
  selStart_ = editor.SelStart;
  selLength_ = editor.SelLength;
  caretPos_ = editor.CaretPos;
  LayoutCaret();
  Invalidate();
}

void TdtpTextShape::BeginEdit() {
  // Taken before the AllowEdit test, because a refused edit is also ended without commit.
  savedText_ = Text();
  if (!AllowEdit) {
    if (Document())
      Document()->EndEdit(false);
    return;
  }
  // Everything typed until the edit ends is one undo step.
  if (Document()) {
    Document()->BeginUndo();
    undoOpen_ = true;
  }
  LayoutCaret();
  // Without an application there is no timer, and the caret simply does not blink.
  if (QCoreApplication::instance()) {
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(400);
    // The lambda holds this; the shape owns the timer, so the timer cannot outlive it.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      blink_ = !blink_;
      Invalidate();
    });
    timer_->start();
  }
  editor_ = std::make_unique<TdtpLineEdit>();
  editor_->SetText(Text());
  // Connected after SetText, so filling the editor with the shape's own text cannot run
  // EditorChanged.
  editor_->OnChange = [this](TdtpLineEdit& e) { EditorChanged(e); };
  editor_->SelectAll();
  Invalidate();
}

void TdtpTextShape::EndEdit(bool commit) {
  // The old text is put back while the undo bracket is still open, so it belongs to the same step.
  if (!commit) SetText(savedText_);
  timer_.reset();
  editor_.reset();
  caretX_.clear();
  caretLine_.clear();
  selLength_ = 0;
  blink_ = false;
  if (undoOpen_) {
    // Cleared before EndUndo, so that a nested call cannot close the bracket twice.
    undoOpen_ = false;
    if (Document()) Document()->EndUndo();
  }
  Invalidate();
}

namespace {
void EndShapeEdit(TdtpShape& s, bool commit) {
  // The editor may be gone when this returns, so callers do nothing after it.
  if (s.Document() && s.IsEditing())
    s.Document()->EndEdit(commit);
  else
    s.EndEdit(commit);
}
}  // namespace

void TdtpTextShape::EditKeyDown(int& key, TShiftState shift) {
  switch (key) {
    // The first group of codes drops the typed text, the second keeps it; neither reaches the line
    // editor.
    case 3:
    case 27:
      EndShapeEdit(*this, false);
      return;
    case 9:
    case 13:
    case 43:
    case 113:
      EndShapeEdit(*this, true);
      return;
    default:
      if (editor_) editor_->KeyDown(key, shift);
  }
}

void TdtpTextShape::EditKeyPress(char16_t& key) {
  if (editor_) editor_->KeyPress(key);
}

void TdtpTextShape::EditKeyUp(int&, TShiftState) {}

void TdtpTextShape::EditDblClick() {
  if (editor_) editor_->SelectAll();
}

void TdtpTextShape::EditMouseDown(TMouseButton, TShiftState, int x, int y) {
  // The half pixel tests the centre of the clicked pixel. A click inside leaves the edit running,
  // one outside commits it.
  const auto body = GetDevicePolygon();
  const bool inside = body.size() >= 3 && PointInPolygon(body.data(), static_cast<int>(body.size()),
                                                         static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
  if (!inside) EndShapeEdit(*this, true);
}

void TdtpTextShape::PaintHandles(QPainter& canvas) {
  if (!editor_) {
    TdtpTextBaseShape::PaintHandles(canvas);
    return;
  }
  const float pitch = LinePitch();
  const auto client = [&](float x, float y) {
    // Caret positions count from the unmirrored left edge: in a mirrored frame 50 wide, x = 10
    // becomes 40.
    if (Mirrored()) x = DocWidth() - x;
    const TFloatPoint p = LocalToClient({x, y});
    return QPointF(D(p.X), D(p.Y));
  };
  canvas.save();
  // The size test skips the selection when the layout does not match the current text, which would
  // put the indices out of step.
  if (selLength_ > 0 && caretX_.size() == Text().size() + 1) {
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(QColor(0, 120, 215));
    // XOR keeps the text visible under the selection: white turns into (255, 135, 40) and black
    // into the brush colour.
    canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const std::size_t end = std::min(caretX_.size() - 1, static_cast<std::size_t>(selStart_ + selLength_));
    std::size_t i = static_cast<std::size_t>(selStart_);
    while (i < end) {
      const std::size_t from = i;
      while (i < end && caretLine_[i + 1] == caretLine_[from]) ++i;
      const float top = static_cast<float>(caretLine_[from]) * pitch, bottom = top + pitch;
      const float x0 = caretX_[from], x1 = caretX_[i];
      if (x1 != x0) canvas.drawPolygon(QPolygonF{client(x0, top), client(x1, top), client(x1, bottom), client(x0, bottom)});
      if (i == from) ++i;  // a line break: the next run starts on the next line
    }
  }
  // The bounds test also covers an empty layout, and a negative position, which becomes huge as
  // size_t.
  if (!blink_ && static_cast<std::size_t>(caretPos_) < caretX_.size()) {
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.setPen(QPen(Qt::black, 2));
    const std::size_t c = static_cast<std::size_t>(caretPos_);
    const float top = static_cast<float>(caretLine_[c]) * pitch;
    canvas.drawLine(client(caretX_[c], top), client(caretX_[c], top + pitch));
  }
  canvas.restore();
}

// ---- properties and persistence -----------------------------------------------------------------------

bool TdtpTextShape::SetPropertyByName(const std::string& name, const std::string& value) {
  if (TdtpTextBaseShape::SetPropertyByName(name, value)) return true;
  if (strcasecmp(name.c_str(), "Alignment") == 0) {
    // Out of range numbers are clamped, so 7 is taken as 2.
    SetAlignment(static_cast<std::uint8_t>(std::clamp(TextToInt(value), 0, 2)));
    return true;
  }
  return false;
}

void TdtpTextShape::SaveToXml(TXmlNode* node) const {
  if (!node) return;
  TdtpTextBaseShape::SaveToXml(node);
  node->WriteInt("Alignment", alignment_, 0);
}

void TdtpTextShape::LoadFromXml(TXmlNode* node) {
  TdtpTextBaseShape::LoadFromXml(node);
  // SetFontColor returns early for an equal colour, so the shape's colour is set here whatever was
  // loaded.
  SetColor(Color32(fontColor_));
  // Stored directly, so loading makes no undo record and no repaint for it.
  alignment_ = static_cast<std::uint8_t>(std::clamp(node->ReadInt("Alignment", 0), 0, 2));
}
