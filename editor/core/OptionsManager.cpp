/*
 * Copies settings between program variables and the text of an ini file. Registering stores an
 * untyped pointer with a kind number; reading and writing walk that list in order and cast each
 * pointer back by its kind, so a variable must have exactly the registered type and outlive the
 * manager's use. Reading goes through the parse helpers and leaves a variable alone when its text
 * does not fit. Writing to a file name loads the file first, changes it in memory and replaces it
 * as a whole.
 */
#include "editor/core/OptionsManager.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <cmath>
#include <limits>

#include "editor/core/IniFile.h"

// Fifteen digits hide the binary rounding: 0.1 gives 0.1 and not 0.10000000000000001. The last
// bits can be lost, so a value read back may differ minutely. Under a locale with a decimal comma
// 1.5 becomes 1,5.
QString FormatOptionFloat(double v) {
  QString s = QString::number(v, 'g', 15);
  const QString point = QLocale::system().decimalPoint();
  if (point != QStringLiteral(".")) s.replace(QLatin1Char('.'), point);
  return s;
}

// Sets v only on success. 1,5 is read as 1.5, but 1.234,5 holds both separators, is left unchanged
// and fails to convert.
bool ParseOptionFloat(const QString& text, double& v) {
  QString t = text.trimmed();
  // A file written under another locale has the other separator.
  if (t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('.'))) t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = t.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return false;
  v = d;
  return true;
}

bool ParseOptionInt(const QString& text, long long& v) {
  const QString t = text.trimmed();
  bool ok = false;
  long long n = 0;
  if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) || t.startsWith(QStringLiteral("-0x"), Qt::CaseInsensitive)) {
    const bool negative = t.startsWith(QLatin1Char('-'));
    // The prefix is cut off together with the sign, which is put back afterwards: -0x10 skips
    // three characters, reads 10 as 16 and yields -16.
    n = t.mid(negative ? 3 : 2).toLongLong(&ok, 16);
    if (negative) n = -n;
  } else {
    n = t.toLongLong(&ok, 10);
  }
  if (!ok) return false;
  v = n;
  return true;
}

// Takes the key before the section, the reverse of the typed overloads. Nothing is appended when
// the pointer is null.
int TOptionsManager::Register(void* reference, std::uint8_t kind, const QString& key, const QString& section) {
  if (!reference) throw EOptionsError(sReferenceNotAssigned);
  TOptionsItem item;
  item.Kind = kind;
  item.Reference = reference;
  item.Section = section.isEmpty() ? QStringLiteral("Options") : section;
  // The number counts all bindings so far, named ones too: the third gets Option0002. Registering
  // another one earlier therefore shifts the default keys after it.
  item.Key = key.isEmpty() ? QStringLiteral("Option%1").arg(Count(), 4, 10, QLatin1Char('0')) : key;
  items_.push_back(item);
  return Count() - 1;
}

// The pointer goes into the vector, so it must not be kept across a later Register.
const TOptionsItem* TOptionsManager::Item(int index) const {
  return index >= 0 && index < Count() ? &items_[static_cast<std::size_t>(index)] : nullptr;
}

namespace {

template <class T>
void ReadInt(const TIniFile& f, const QString& s, const QString& k, T& var) {
  if (!f.HasValue(s, k)) return;
  long long v = 0;
  if (!ParseOptionInt(f.Value(s, k), v)) return;
  // Checked while the value is still wide, since the cast would wrap: 256 for a byte would turn
  // into 0.
  if (v < static_cast<long long>(std::numeric_limits<T>::min()) || v > static_cast<long long>(std::numeric_limits<T>::max()))
    return;
  var = static_cast<T>(v);
}

void ReadBool(const TIniFile& f, const QString& s, const QString& k, bool& var) {
  long long v = 0;
  // Every number but 0 counts as true; a word such as "true" is not a number and changes nothing.
  if (f.HasValue(s, k) && ParseOptionInt(f.Value(s, k), v)) var = v != 0;
}

template <class T>
void ReadFloat(const TIniFile& f, const QString& s, const QString& k, T& var) {
  double v = 0;
  if (!f.HasValue(s, k) || !ParseOptionFloat(f.Value(s, k), v)) return;
  // 1e39 is a finite double but too large for a float, so the variable keeps its value.
  if (std::abs(v) > static_cast<double>(std::numeric_limits<T>::max())) return;
  var = static_cast<T>(v);
}

void ReadString(const TIniFile& f, const QString& s, const QString& k, QString& var) {
  if (f.HasValue(s, k)) var = f.Value(s, k);
}

}  // namespace

void TOptionsManager::Read(const TIniFile& f) const {
  for (const TOptionsItem& i : items_) {
    const QString& s = i.Section;
    const QString& k = i.Key;
    switch (i.Kind) {
      case okBoolean: ReadBool(f, s, k, *static_cast<bool*>(i.Reference)); break;
      case okByte: ReadInt(f, s, k, *static_cast<std::uint8_t*>(i.Reference)); break;
      case okWord: ReadInt(f, s, k, *static_cast<std::uint16_t*>(i.Reference)); break;
      case okInteger: ReadInt(f, s, k, *static_cast<std::int32_t*>(i.Reference)); break;
      case okString: ReadString(f, s, k, *static_cast<QString*>(i.Reference)); break;
      case okSingle: ReadFloat(f, s, k, *static_cast<float*>(i.Reference)); break;
      case okDouble: ReadFloat(f, s, k, *static_cast<double*>(i.Reference)); break;
      case okFont: {
        auto& font = *static_cast<TOptionsFont*>(i.Reference);
        // The parts are separate keys, Title_Name, Title_Size and so on for the key Title, and a
        // missing or bad one leaves just its own field.
        ReadString(f, s, k + QStringLiteral("_Name"), font.Name);
        ReadInt(f, s, k + QStringLiteral("_Size"), font.Size);
        ReadInt(f, s, k + QStringLiteral("_Color"), font.Color);
        ReadBool(f, s, k + QStringLiteral("_Bold"), font.Bold);
        ReadBool(f, s, k + QStringLiteral("_Italic"), font.Italic);
        break;
      }
      case okRect: {
        auto& r = *static_cast<TOptionsRect*>(i.Reference);
        ReadInt(f, s, k + QStringLiteral("_Left"), r.Left);
        ReadInt(f, s, k + QStringLiteral("_Top"), r.Top);
        ReadInt(f, s, k + QStringLiteral("_Right"), r.Right);
        ReadInt(f, s, k + QStringLiteral("_Bottom"), r.Bottom);
        break;
      }
      default: throw EOptionsError(sUnknownOptionType);
    }
  }
}

void TOptionsManager::Read(const QString& fileName) const {
  TIniFile f;
  f.Load(fileName);
  Read(f);
}

void TOptionsManager::Write(TIniFile& f) const {
  auto integer = [&](const QString& s, const QString& k, long long v) { f.SetValue(s, k, QString::number(v)); };
  auto boolean = [&](const QString& s, const QString& k, bool v) { f.SetValue(s, k, v ? QStringLiteral("1") : QStringLiteral("0")); };
  for (const TOptionsItem& i : items_) {
    const QString& s = i.Section;
    const QString& k = i.Key;
    switch (i.Kind) {
      case okBoolean: boolean(s, k, *static_cast<const bool*>(i.Reference)); break;
      case okByte: integer(s, k, *static_cast<const std::uint8_t*>(i.Reference)); break;
      case okWord: integer(s, k, *static_cast<const std::uint16_t*>(i.Reference)); break;
      case okInteger: integer(s, k, *static_cast<const std::int32_t*>(i.Reference)); break;
      case okString: f.SetValue(s, k, *static_cast<const QString*>(i.Reference)); break;
      // A single is widened first, so 0.1 is written 0.100000001490116.
      case okSingle: f.SetValue(s, k, FormatOptionFloat(static_cast<double>(*static_cast<const float*>(i.Reference)))); break;
      case okDouble: f.SetValue(s, k, FormatOptionFloat(*static_cast<const double*>(i.Reference))); break;
      case okFont: {
        const auto& font = *static_cast<const TOptionsFont*>(i.Reference);
        f.SetValue(s, k + QStringLiteral("_Name"), font.Name);
        integer(s, k + QStringLiteral("_Size"), font.Size);
        integer(s, k + QStringLiteral("_Color"), font.Color);
        boolean(s, k + QStringLiteral("_Bold"), font.Bold);
        boolean(s, k + QStringLiteral("_Italic"), font.Italic);
        break;
      }
      case okRect: {
        const auto& r = *static_cast<const TOptionsRect*>(i.Reference);
        integer(s, k + QStringLiteral("_Left"), r.Left);
        integer(s, k + QStringLiteral("_Top"), r.Top);
        integer(s, k + QStringLiteral("_Right"), r.Right);
        integer(s, k + QStringLiteral("_Bottom"), r.Bottom);
        break;
      }
      default: throw EOptionsError(sUnknownOptionType);
    }
  }
}

bool TOptionsManager::Write(const QString& fileName) const {
  TIniFile f;
  f.Load(fileName);
  // An unknown kind throws here, before the target is opened, so the file on disk stays as it was.
  Write(f);
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = f.Text();
  if (file.write(text) != text.size()) {
    // Discards the incomplete temporary file; the old settings file remains.
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
