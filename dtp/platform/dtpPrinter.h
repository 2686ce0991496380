#pragma once
// The printer a document prints on: a job of sheets with a painter. Qt's
// printers and our own PDF writer stand behind it, so printing is one code
// path whether it ends on paper, in a PDF or in a test.

#include <QPainter>
#include <QPoint>
#include <QSize>
#include <QString>
#include <stdexcept>
#include <string>

// A print job could not be started, continued or finished. The message is
// shown to the user as it stands.
class EPrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPrinterNotReady = "Der Drucker ist nicht bereit.";
inline constexpr const char* kPrintFailed = "Der Druckauftrag ist fehlgeschlagen.";

class TdtpPrinter {
 public:
  virtual ~TdtpPrinter() = default;

  // The job's title, shown in the printer queue or stored as the PDF's title.
  QString Title;
  // The printer's name as the system lists it; empty for a file.
  virtual QString Name() const { return {}; }

  // Starts the job with the first sheet; throws EPrintError when the device
  // cannot be opened.
  virtual void BeginDoc() = 0;
  // Finishes the sheet and starts the next.
  virtual void NewPage() = 0;
  // Finishes the job; its output exists only after this returns.
  virtual void EndDoc() = 0;
  // Discards the job; nothing of it is left behind. Safe at any time.
  virtual void Abort() noexcept = 0;

  // Called before a document page is drawn on the current sheet. Printers
  // whose sheets take the size of the page (a PDF export) use it; printers
  // with paper in a tray ignore it.
  virtual void SheetForPage(double /*widthMm*/, double /*heightMm*/) {}

  // Valid between BeginDoc and EndDoc.
  virtual QPainter& Canvas() = 0;
  // The whole sheet in device pixels, and where the printable area (the
  // painter's origin) starts on it.
  virtual QSize PhysicalSize() const = 0;
  virtual QPoint PhysicalOffset() const = 0;
  // Device pixels per inch.
  virtual double Resolution() const = 0;
};
