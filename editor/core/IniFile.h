#pragma once
// A sections-and-keys text file held in memory: read whole, changed there and
// written back in one piece, keeping the order of sections and keys and any
// line it does not understand.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
 public:
  // A missing or unreadable file gives an empty one.
  void Load(const QString& path);
  void SetText(const QByteArray& utf8);
  QByteArray Text() const;

  // Empty when absent. Section and key names compare without case.
  QString Value(const QString& section, const QString& key) const;
  bool HasValue(const QString& section, const QString& key) const;
  void SetValue(const QString& section, const QString& key, const QString& value);
  void Remove(const QString& section, const QString& key);
  QStringList Sections() const;

 private:
  struct Entry {
    QString key, value;
    bool isComment = false;  // kept verbatim in `value`
  };
  struct Section {
    QString name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;  // the first may be unnamed (lines before any section)

  Section* Find(const QString& name);
  const Section* Find(const QString& name) const;
};
