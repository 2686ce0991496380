// Reads arbitrary bytes as the stored element of a text shape of every kind
// (text, memo, polygon, curved, wavy and projective text), measures, wraps,
// draws, edits a little and saves it: a message or a shape, never a crash
// or a hang, and saving keeps the text that was read.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/shapes/dtpPolygonText.h"
#include "dtp/shapes/dtpStandardShapes.h"
#include "dtp/shapes/dtpTextShape.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

const char* const kKinds[] = {"TdtpTextShape", "TdtpMemoShape", "TdtpPolygonText",
                              "TdtpCurvedText", "TdtpWavyText", "TdtpProjectiveText"};

std::u16string TextOf(TdtpShape& s) {
  auto* t = dynamic_cast<TdtpTextBaseShape*>(&s);
  return t ? t->Text() : std::u16string();
}

}  // namespace

// Qt keeps a fontconfig pattern for every family name it was asked for
// (arbitrary here) until the process ends; that is a cache, not a leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(*argc, *argv);
  RegisterStandardShapes();
  SetXmlStartupDefaults();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 200000) return 0;
  const std::string kind = kKinds[data[0] % 6];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<TdtpShape> shape = FindShapeClass(kind)();
  try {
    TsdXmlDocument xml;
    xml.LoadFromText(text);
    if (!xml.Root()) return 0;
    shape->LoadFromXml(xml.Root());
    shape->AfterLoad();
  } catch (const std::exception&) {
    return 0;
  }
  // Measure and draw at a small scale (a damaged frame may be huge).
  if (auto* t = dynamic_cast<TdtpTextBaseShape*>(shape.get())) t->ApplyAutoSize();
  TBitmap32 bitmap(64, 64);
  shape->SetRenderMatrix(TMatrix3::Scaling(2, 2));
  shape->PaintContent(bitmap);
  if (auto* t = dynamic_cast<TdtpTextShape*>(shape.get())) {
    t->BeginEdit();
    int key = 37;
    t->EditKeyDown(key, ssShift);
    char16_t c = u'\u00e4';
    t->EditKeyPress(c);
    key = 8;
    t->EditKeyDown(key, 0);
    key = 27;
    t->EditKeyDown(key, 0);  // cancelled: the text as read comes back
  }
  const std::u16string read = TextOf(*shape);
  const std::string saved = shape->SaveToText();
  std::unique_ptr<TdtpShape> again = FindShapeClass(kind)();
  TsdXmlDocument xml;
  xml.LoadFromText(saved);
  again->LoadFromXml(xml.Root());
  again->AfterLoad();
  if (TextOf(*again) != read) __builtin_trap();
  return 0;
}
