/*
 * Parses ini text into an ordered list of sections and entries, and builds the text again from
 * that list. Lines that are no key and value are stored as comment entries in their place, which
 * the lookups pass over. Lookups go through Find, which returns the first section of a name, so a
 * repeated section is kept in the text but its keys are not reached.
 */
#include "editor/core/IniFile.h"

#include <QFile>

void TIniFile::Load(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    // Drops what an earlier Load left, so a failed one does not show old values.
    sections_.clear();
    return;
  }
  SetText(f.readAll());
}

void TIniFile::SetText(const QByteArray& utf8) {
  sections_.clear();
  const QString text = QString::fromUtf8(utf8);
  for (QString line : text.split(QLatin1Char('\n'))) {
    // Line ends are not remembered: a file with CRLF is written back with plain line feeds.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
      sections_.push_back({t.mid(1, t.size() - 2).trimmed(), {}});
      continue;
    }
    // Blank lines are not stored, including the empty piece that split yields after a final line
    // feed, so repeated saves do not add lines.
    if (t.isEmpty()) continue;
    if (sections_.empty()) sections_.push_back({QString(), {}});
    const int eq = line.indexOf(QLatin1Char('='));
    // Catches lines without "=", lines starting with it, and ";" lines even when they contain one,
    // as in ";a=b".
    if (eq <= 0 || t.startsWith(QLatin1Char(';'))) {
      sections_.back().entries.push_back({QString(), line, true});
      continue;
    }
    // Splits at the first "=", so "k=a=b" gives key "k" and value "a=b". The key is trimmed, while
    // the value keeps its spaces.
    sections_.back().entries.push_back({line.left(eq).trimmed(), line.mid(eq + 1), false});
  }
}

QByteArray TIniFile::Text() const {
  QString out;
  for (const Section& s : sections_) {
    // The unnamed section at the front gets no header, as it had none. An unnamed one further down
    // is written as "[]", or its entries would join the section before it.
    if (!s.name.isEmpty() || &s != &sections_.front()) out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
    for (const Entry& e : s.entries) out += (e.isComment ? e.value : e.key + QLatin1Char('=') + e.value) + QLatin1Char('\n');
  }
  return out.toUtf8();
}

TIniFile::Section* TIniFile::Find(const QString& name) {
  for (Section& s : sections_)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

const TIniFile::Section* TIniFile::Find(const QString& name) const {
  for (const Section& s : sections_)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

QString TIniFile::Value(const QString& section, const QString& key) const {
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries)
      if (!e.isComment && e.key.compare(key, Qt::CaseInsensitive) == 0) return e.value;
  return {};
}

// Tells a key with an empty value from a missing one, which Value cannot.
bool TIniFile::HasValue(const QString& section, const QString& key) const {
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries)
      if (!e.isComment && e.key.compare(key, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void TIniFile::SetValue(const QString& section, const QString& key, const QString& value) {
  Section* s = Find(section);
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  // An existing entry keeps its place and the spelling of its key; a new one goes to the end of
  // the section.
  for (Entry& e : s->entries)
    if (!e.isComment && e.key.compare(key, Qt::CaseInsensitive) == 0) {
      e.value = value;
      return;
    }
  s->entries.push_back({key, value, false});
}

void TIniFile::Remove(const QString& section, const QString& key) {
  Section* s = Find(section);
  if (!s) return;
  // Takes out repeated keys too, since removing just the first would bring the next one into view.
  // The section remains even when nothing is left in it.
  std::erase_if(s->entries, [&](const Entry& e) { return !e.isComment && e.key.compare(key, Qt::CaseInsensitive) == 0; });
}

QStringList TIniFile::Sections() const {
  QStringList out;
  for (const Section& s : sections_)
    if (!s.name.isEmpty()) out << s.name;
  return out;
}
