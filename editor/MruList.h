#pragma once
// The recently used files: at most six full file names, the most recent
// first, kept in "MRU.ini", section "MRUList", keys "MRU1" to "MRU6".

#include <QString>
#include <QStringList>

class TMruList {
 public:
  static constexpr int kMaxCount = 6;

  const QStringList& Items() const { return items_; }
  // Puts name at the top (moving it there when already listed) and drops
  // names beyond the sixth.
  void Add(const QString& name);
  void Remove(const QString& name);
  void Clear() { items_.clear(); }

  // Reads the list; empty keys are skipped. A missing or unreadable file
  // leaves the list empty.
  void Load(const QString& path);
  // Writes the section back: key k holds the k-th name and keys beyond the
  // list are gone; other sections of the file are kept. False on failure.
  bool Save(const QString& path) const;

 private:
  QStringList items_;
};
