// The PDF printer: a paint device whose engine turns every picture drawn on
// it into an image object of the current sheet.
#include "dtp/platform/dtpPdfPrinter.h"

#include <zlib.h>

#include <QPageSize>
#include <QPaintEngine>
#include <QSaveFile>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds a PDF file by hand while a QPainter is drawing on it. Each picture that reaches the paint
// engine is compressed into the file at once, while the drawing command that places it gathers in
// a buffer until the sheet is finished. BeginDoc has to come first; NewPage and EndDoc both finish
// the current sheet, and EndDoc then adds the page tree, the offset table and the trailer. A
// failure while opening or ending the job drops the writer and its unfinished file. Sizes are kept
// in millimetres and turned into device pixels for the painter and into points for the file.
constexpr double kMmPerInch = 25.4, kPointsPerInch = 72;

// Numbers in PDF syntax whatever the C locale says.
std::string Num(double v) {
  // Anything that would round to zero at four decimals becomes a plain zero first, so a tiny
  // negative value does not come out as "-0".
  if (std::abs(v) < 5e-5) v = 0;
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  // Fixed format with four decimals always has a point, so stripping zeros stops there: 100 gives
  // "100.0000", then "100.", then "100".
  std::string s(buf, r.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Text(const QString& s) {
  // A UTF-16BE string with a byte-order mark, hex-coded so nothing needs escaping.
  std::string out = "<FEFF";
  static const char* hex = "0123456789ABCDEF";
  // Each UTF-16 unit gives four digits, highest first, so "A" becomes 0041 and the result is
  // <FEFF0041>. Characters outside the basic plane are already surrogate pairs in the QString and
  // need no special case.
  for (const QChar c : s) {
    const unsigned u = c.unicode();
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 15];
  }
  return out + ">";
}

}  // namespace

// Tries each page size Qt knows and compares its key without regard to case, so "a4" gives 210 x
// 297. An unknown name gives a default QSizeF, which is not valid; callers must check for that.
QSizeF PaperSizeMm(const QString& name) {
  for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
    const QPageSize size(static_cast<QPageSize::PageSizeId>(id));
    if (size.isValid() && size.key().compare(name, Qt::CaseInsensitive) == 0) return size.size(QPageSize::Millimeter);
  }
  return {};
}

// The file, the sheet being drawn and the paint engine in one: the painter
// draws on it between BeginDoc and EndDoc.
class TPdfPrinter::Writer : public QPaintDevice {
 public:
  Writer(const QString& fileName, TPdfPrinter& owner) : owner_(owner), file_(fileName), engine_(*this) {}

  // The catalog and page tree get numbers 1 and 2 here but are written in Close: every page must
  // name its parent, while the list of pages is complete only at the end.
  void Open() {
    if (!file_.open(QIODevice::WriteOnly))
      throw EPrintError("Cannot create file \"" + file_.fileName().toStdString() + "\"");
    Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    catalog_ = Reserve();
    pages_ = Reserve();
    if (!painter_.begin(this)) throw EPrintError(kPrinterNotReady);
    painter_.setRenderHint(QPainter::LosslessImageRendering);
  }

  QPainter& Painter() { return painter_; }

  // Writes the sheet drawn so far as a page.
  void FinishSheet(QSizeF sheetMm) {
    const int contents = Reserve(), page = Reserve();
    Begin(contents);
    // Unlike a picture's, its length is known before it is written.
    Write("<< /Length " + std::to_string(content_.size()) + " >>\nstream\n");
    Write(content_);
    Write("endstream\n");
    End();
    Begin(page);
    Write("<< /Type /Page /Parent " + std::to_string(pages_) + " 0 R /MediaBox [0 0 " +
          Num(sheetMm.width() / kMmPerInch * kPointsPerInch) + " " +
          Num(sheetMm.height() / kMmPerInch * kPointsPerInch) + "] /Resources << /XObject << ");
    for (const int image : images_) Write("/I" + std::to_string(image) + " " + std::to_string(image) + " 0 R ");
    Write(">> >> /Contents " + std::to_string(contents) + " 0 R >>\n");
    End();
    kids_.push_back(page);
    // Both buffers belong to one sheet; left uncleared, the next page would repeat these pictures.
    content_.clear();
    images_.clear();
  }

  void Close(const QString& title) {
    painter_.end();
    if (unsupported_) throw EPrintError("The PDF printer can only print pictures");
    Begin(pages_);
    Write("<< /Type /Pages /Count " + std::to_string(kids_.size()) + " /Kids [");
    for (const int kid : kids_) Write(" " + std::to_string(kid) + " 0 R");
    Write(" ] >>\n");
    End();
    Begin(catalog_);
    Write("<< /Type /Catalog /Pages " + std::to_string(pages_) + " 0 R >>\n");
    End();
    // The last object must be reserved before the table position is taken, since the table and its
    // size cover every entry in offsets_.
    const int info = Reserve();
    Begin(info);
    Write("<< /Producer (KX-Designer) /Title " + Text(title) + " >>\n");
    End();
    const qint64 xref = pos_;
    Write("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
    for (const qint64 offset : offsets_) {
      char line[24];
      // A table entry must be exactly 20 bytes, including the space before the newline, because
      // readers seek to entries by number. The first object written after the 15-byte header at
      // offset 15 would read "0000000015 00000 n".
      std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
      Write(line);
    }
    Write("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(catalog_) +
          " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    // QSaveFile replaces the target only on commit, so an earlier file of that name stays as it
    // was until here. Write errors collected in failed_ are also reported only at this point.
    if (failed_ || !file_.commit())
      throw EPrintError("Cannot write file \"" + file_.fileName().toStdString() + "\": " +
                        file_.errorString().toStdString());
  }

  void Cancel() noexcept {
    if (painter_.isActive()) painter_.end();
    file_.cancelWriting();
  }

 protected:
  QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&engine_); }
  int metric(PaintDeviceMetric m) const override {
    const QSize size = owner_.PhysicalSize();
    switch (m) {
      case PdmWidth: return size.width();
      case PdmHeight: return size.height();
      case PdmWidthMM: return static_cast<int>(std::lround(owner_.sheetMm_.width()));
      case PdmHeightMM: return static_cast<int>(std::lround(owner_.sheetMm_.height()));
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY:
        return static_cast<int>(std::lround(owner_.dpi_));
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }

 private:
  // Records pictures; anything else is refused at the end of the job rather
  // than silently lost.
  class Engine : public QPaintEngine {
   public:
    // Claiming all features keeps QPainter from emulating any of them, so transforms arrive
    // unapplied and drawImage has to map the target itself.
    explicit Engine(Writer& w) : QPaintEngine(AllFeatures), w_(w) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& s) override {
      if (s.state() & DirtyTransform) transform_ = s.transform();
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
      // Only shifts and scales keep the target an upright rectangle; a rotated or sheared picture
      // marks the job as unsupported, and Close then throws.
      if (transform_.type() > QTransform::TxScale) {
        w_.unsupported_ = true;
        return;
      }
      // Clipping the source to the image keeps Deflate from reading outside the pixel rows.
      w_.AddImage(transform_.mapRect(r), image, sr.toAlignedRect() & image.rect());
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
      drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }
    void drawPath(const QPainterPath&) override { w_.unsupported_ = true; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { w_.unsupported_ = true; }

   private:
    Writer& w_;
    QTransform transform_;
  };

  // Hands out the next object number, starting at 1 because entry 0 of the table is fixed. Every
  // reserved number needs a matching Begin later, or its offset stays 0.
  int Reserve() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }
  void Begin(int object) {
    offsets_[static_cast<std::size_t>(object - 1)] = pos_;
    Write(std::to_string(object) + " 0 obj\n");
  }
  void End() { Write("endobj\n"); }
  // After the first failure nothing more is written, and callers need not check each call.
  void Write(const char* data, qint64 n) {
    pos_ += n;
    if (failed_) return;
    if (file_.write(data, n) != n) failed_ = true;
  }
  void Write(const std::string& s) { Write(s.data(), static_cast<qint64>(s.size())); }

  // One image object, deflated row by row straight into the file.
  void AddImage(const QRectF& target, const QImage& source, const QRect& sr) {
    if (sr.isEmpty() || target.isEmpty() || failed_) return;
    QImage image = source;
    // Deflate reads pixels as 32-bit QRgb values, so other formats are converted first.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
      image = source.convertToFormat(QImage::Format_RGB32);
    // The compressed size is unknown until the data is out, so the length goes into an object of
    // its own, written after the picture.
    const int object = Reserve(), length = Reserve();
    Begin(object);
    Write("<< /Type /XObject /Subtype /Image /Width " + std::to_string(sr.width()) + " /Height " +
          std::to_string(sr.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
          std::to_string(length) + " 0 R >>\nstream\n");
    const qint64 start = pos_;
    Deflate(image, sr);
    const qint64 size = pos_ - start;
    Write("\nendstream\n");
    End();
    Begin(length);
    Write(std::to_string(size) + "\n");
    End();

    // Device pixels to points, y from the bottom of the sheet.
    const double k = kPointsPerInch / owner_.dpi_;
    const QPoint offset = owner_.PhysicalOffset();
    const double sheetHeight = owner_.sheetMm_.height() / kMmPerInch * kPointsPerInch;
    // At 600 dpi k is 0.12. On a 297 mm sheet, 841.89 points high, a target whose bottom is at
    // pixel 1200 with no offset gets y = 841.89 - 144 = 697.89. The height is that of the current
    // sheet, so SheetForPage must be called before the sheet's first picture.
    const double x = (target.left() + offset.x()) * k, y = sheetHeight - (target.bottom() + offset.y()) * k;
    // A PDF image fills a unit square, so the matrix carries its width and height as scales; q and
    // Q keep that matrix from affecting the next picture.
    content_ += "q " + Num(target.width() * k) + " 0 0 " + Num(target.height() * k) + " " + Num(x) + " " + Num(y) +
                " cm /I" + std::to_string(object) + " Do Q\n";
    images_.push_back(object);
  }

  void Deflate(const QImage& image, const QRect& sr) {
    z_stream z{};
    if (deflateInit2(&z, owner_.CompressionLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      failed_ = true;
      return;
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(sr.width()) * 3);
    std::vector<unsigned char> out(1 << 16);
    auto pump = [&](int flush) {
      // A full output buffer may mean more is pending, so it repeats until space is left over. By
      // then the row has been consumed and can be refilled.
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        Write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size() - z.avail_out));
      } while (z.avail_out == 0);
    };
    for (int y = sr.top(); y <= sr.bottom(); ++y) {
      const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + sr.left();
      unsigned char* d = row.data();
      for (int x = 0; x < sr.width(); ++x, d += 3) {
        d[0] = static_cast<unsigned char>(qRed(px[x]));
        d[1] = static_cast<unsigned char>(qGreen(px[x]));
        d[2] = static_cast<unsigned char>(qBlue(px[x]));
      }
      z.next_in = row.data();
      z.avail_in = static_cast<uInt>(row.size());
      pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
  }

  TPdfPrinter& owner_;
  QSaveFile file_;
  Engine engine_;
  // Declared after the engine so that it is destroyed before it.
  QPainter painter_;
  qint64 pos_ = 0;
  bool failed_ = false, unsupported_ = false;
  std::vector<qint64> offsets_;  // by object number - 1
  int catalog_ = 0, pages_ = 0;
  std::vector<int> kids_, images_;
  std::string content_;
};

TPdfPrinter::TPdfPrinter(const QString& fileName, QSizeF paperMm, double dpi)
    : fileName_(fileName), paperMm_(paperMm), sheetMm_(paperMm), dpi_(dpi > 0 ? dpi : 600) {}

TPdfPrinter::~TPdfPrinter() { Abort(); }

void TPdfPrinter::BeginDoc() {
  Abort();
  sheetMm_ = paperMm_;
  sheets_ = 1;
  writer_ = std::make_unique<Writer>(fileName_, *this);
  try {
    writer_->Open();
  } catch (...) {
    Abort();
    throw;
  }
}

// The size set by SheetForPage lasts for one sheet, then falls back to the paper size. The same
// painter stays active, so its state carries over.
void TPdfPrinter::NewPage() {
  if (!writer_) throw EPrintError(kPrintFailed);
  writer_->FinishSheet(sheetMm_);
  sheetMm_ = paperMm_;
  ++sheets_;
}

// Finishes the last sheet itself; a NewPage just before it would add an empty page.
void TPdfPrinter::EndDoc() {
  if (!writer_) throw EPrintError(kPrintFailed);
  try {
    writer_->FinishSheet(sheetMm_);
    writer_->Close(Title);
  } catch (...) {
    Abort();
    throw;
  }
  writer_.reset();
}

void TPdfPrinter::Abort() noexcept {
  if (!writer_) return;
  writer_->Cancel();
  writer_.reset();
}

void TPdfPrinter::SheetForPage(double widthMm, double heightMm) {
  if (SheetsFollowPages && widthMm > 0 && heightMm > 0) sheetMm_ = QSizeF(widthMm, heightMm);
}

QPainter& TPdfPrinter::Canvas() {
  if (!writer_) throw EPrintError(kPrintFailed);
  return writer_->Painter();
}

// A 210 x 297 mm sheet at 600 dpi gives 4961 x 7016 pixels.
QSize TPdfPrinter::PhysicalSize() const {
  return {static_cast<int>(std::lround(sheetMm_.width() / kMmPerInch * dpi_)),
          static_cast<int>(std::lround(sheetMm_.height() / kMmPerInch * dpi_))};
}

QPoint TPdfPrinter::PhysicalOffset() const {
  return {static_cast<int>(std::lround(PrintableOffsetMm.x() / kMmPerInch * dpi_)),
          static_cast<int>(std::lround(PrintableOffsetMm.y() / kMmPerInch * dpi_))};
}
