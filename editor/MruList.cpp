/*
 * Keeps a recent-files list in memory without duplicates and within its limit, and moves it to and
 * from an ini file whose other content survives a save.
 */
#include "editor/MruList.h"

#include <QFile>

#include "editor/core/IniFile.h"
#include "editor/ProgramFiles.h"

namespace {
const QString kSection = QStringLiteral("MRUList");
QString Key(int k) { return QStringLiteral("MRU%1").arg(k); }
}  // namespace

void TMruList::Add(const QString& name) {
  if (name.isEmpty()) return;
  items_.removeAll(name);
  items_.prepend(name);
  while (items_.size() > kMaxCount) items_.removeLast();
}

void TMruList::Remove(const QString& name) { items_.removeAll(name); }

void TMruList::Load(const QString& path) {
  items_.clear();
  TIniFile ini;
  ini.Load(path);
  for (int k = 1; k <= kMaxCount; ++k) {
    const QString v = ini.Value(kSection, Key(k));
    if (!v.isEmpty() && !items_.contains(v)) items_.append(v);
  }
}

bool TMruList::Save(const QString& path) const {
  TIniFile ini;
  ini.Load(path);
  // Runs to the limit rather than to the list's size: with two names, MRU3 to MRU6 are removed, so
  // names from a longer earlier list do not return at the next Load.
  for (int k = 1; k <= kMaxCount; ++k) {
    if (k <= items_.size())
      ini.SetValue(kSection, Key(k), items_[k - 1]);
    else
      ini.Remove(kSection, Key(k));
  }
  return WriteFileWhole(path, ini.Text());
}
