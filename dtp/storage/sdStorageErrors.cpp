#include "dtp/storage/sdStorageErrors.h"

#include <cstring>

namespace sdmsg {

namespace {

// Replaces the first placeholder of `kind` ('s' or 'd') by arg.
std::string Replace(const std::string& text, char kind, const std::string& arg) {
  const std::string mark{'%', kind};
  const auto at = text.find(mark);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + arg + text.substr(at + 2);
}

}  // namespace

std::string Fmt(const char* message, const std::string& arg) { return Replace(message, 's', arg); }

std::string Fmt(const char* message, int number, const std::string& arg) {
  return Replace(Replace(message, 'd', std::to_string(number)), 's', arg);
}

}  // namespace sdmsg
