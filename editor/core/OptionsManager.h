#pragma once
// Binds program variables to sections and keys of a settings file and reads
// or writes all of them in one pass.

#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class TIniFile;

class EOptionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* sReferenceNotAssigned = "Reference is not assigned";
inline constexpr const char* sUnknownOptionType = "Unknown option type";

// The value kinds a binding can have.
enum TOptionKind : std::uint8_t {
  okBoolean = 0, okByte = 1, okWord = 2, okInteger = 3, okString = 4, okSingle = 5, okDouble = 6,
  okFont = 9, okRect = 10
};

// What a font binding reads and writes (underline and strike-out are not kept).
struct TOptionsFont {
  QString Name = QStringLiteral("Arial");
  int Size = 10;
  int Color = 0;
  bool Bold = false, Italic = false;
};

struct TOptionsRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TOptionsItem {
  std::uint8_t Kind = okBoolean;
  QString Key, Section;
  void* Reference = nullptr;
};

class TOptionsManager {
 public:
  // Appends a binding and returns its index. An empty section becomes
  // "Options", an empty key "Option%.4d" with the number of bindings before
  // it. Throws EOptionsError without a variable.
  int Register(void* reference, std::uint8_t kind, const QString& key, const QString& section);
  int Register(bool* reference, const QString& section, const QString& key) {
    return Register(reference, okBoolean, key, section);
  }
  int Register(std::int32_t* reference, const QString& section, const QString& key) {
    return Register(reference, okInteger, key, section);
  }
  int Register(float* reference, const QString& section, const QString& key) {
    return Register(reference, okSingle, key, section);
  }

  int Count() const { return static_cast<int>(items_.size()); }
  // nullptr out of range.
  const TOptionsItem* Item(int index) const;

  // Every binding in order; a missing key, or a value that is not a number
  // of the kind's range where one is expected, leaves the variable as it is.
  void Read(const TIniFile& file) const;
  void Read(const QString& fileName) const;
  // Every binding in order into the file's text, kept whole in memory.
  void Write(TIniFile& file) const;
  // Reads the file, changes it and writes it back in one piece (through a
  // temporary file renamed into place); false when it cannot be written.
  bool Write(const QString& fileName) const;

 private:
  std::vector<TOptionsItem> items_;
};

// Number formats of the settings file. Floats are written with up to 15
// significant digits and the locale's decimal separator; both separators
// are read, whatever the locale.
QString FormatOptionFloat(double v);
bool ParseOptionFloat(const QString& text, double& v);
// Decimal, or hexadecimal with the prefix 0x.
bool ParseOptionInt(const QString& text, long long& v);
