#pragma once
// Small pieces the property and effect frames build their controls from.
#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <cmath>
#include <string>

#include "dtp/base/dtpColor.h"

namespace frames {

inline QColor ToQt(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQt(const QColor& c) {
  return static_cast<TColor>(static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
                             static_cast<std::uint32_t>(c.blue()) << 16);
}

inline QString Fmt1(float v) { return QString::asprintf("%3.1f", static_cast<double>(v)).trimmed(); }
inline QString Percent(int alpha) { return QString::asprintf("%3.0f %%", alpha / 255.0 * 100).trimmed(); }

inline QDoubleSpinBox* Spin(QWidget* parent, const char* name, double lo, double hi, double step, int decimals = 1) {
  auto* s = new QDoubleSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(lo, hi);
  s->setSingleStep(step);
  s->setDecimals(decimals);
  // Typed values count when confirmed, so a typed number is one undo step.
  s->setKeyboardTracking(false);
  return s;
}

inline QSlider* Track(QWidget* parent, const char* name) {
  auto* t = new QSlider(Qt::Horizontal, parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setRange(0, 255);
  return t;
}

inline QCheckBox* Check(QWidget* parent, const char* name, const QString& text) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

// A number field shows the value unless the user is typing in it.
inline void Show(QDoubleSpinBox* s, float v) {
  if (!s->hasFocus()) s->setValue(static_cast<double>(v));
}
inline void Show(QLineEdit* e, const QString& text) {
  if (!e->hasFocus()) e->setText(text);
}

inline std::u16string ToU16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }
inline QString FromU16(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// A number typed into a text field, in the C locale or with a comma.
inline bool ParseNumber(QString text, double& v) {
  text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  v = text.toDouble(&ok);
  return ok && std::isfinite(v);
}


}  // namespace frames
