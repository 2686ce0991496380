/*
 * Provides what the commands share: the table of command groups, whole-file input and output,
 * argument parsing and the progress bar. Command files add themselves to the table through static
 * Registrar objects, before main runs. Handlers then take named options out of their argument list
 * and treat what is left as positional. Errors are reported by exception, with UsageError for bad
 * arguments and runtime_error for failed file work.
 */
#include "tools/kxtool/kxtool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace kxtool {

std::map<std::string, GroupEntry>& Groups() {
  // A local static is built on first use. Registrars in different source files run in no fixed
  // order, so a plain global map might not exist yet when the first one needs it.
  static std::map<std::string, GroupEntry> groups;
  return groups;
}

Registrar::Registrar(const char* name, const char* usage, GroupMain run) {
  // Assignment means that a second registration under the same name replaces the first.
  Groups()[name] = GroupEntry{usage, run};
}

void RequireFile(const std::string& path) {
  std::error_code ec;
  // The error_code form returns false where the other would throw, so an unreachable path gets the
  // same message as a missing one. Directories are refused too.
  if (!std::filesystem::is_regular_file(path, ec))
    throw std::runtime_error("Cannot find file \"" + path + "\"");
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  RequireFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path + "\": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  std::vector<std::uint8_t> bytes(size);
  // An empty file skips the read and gives an empty vector. A file that became shorter after it
  // was measured makes the read fail, so no partly filled buffer is returned.
  if (size && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    throw std::runtime_error("Cannot read file \"" + path + "\"");
  return bytes;
}

void WriteFileAtomic(const std::string& path, const void* data, std::size_t size) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The temporary file sits beside the target, because rename works only within one file system.
  // For "out.bin" the pattern is "./.out.bin.XXXXXX".
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error("Cannot create file \"" + path + "\": " + std::strerror(errno));
  // mkstemp makes the file private; an output file gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  bool ok = true;
  // write may accept only part of the data, so the loop advances by what was taken. An interrupted
  // call is repeated; a result of 0 counts as failure, which keeps the loop from running forever.
  while (left > 0 && ok) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  const int err = errno;
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // The rename comes after fsync and replaces the target in one step, so other programs find
  // either the old contents or the complete new ones.
  if (ok) ok = std::rename(tmpl.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw std::runtime_error("Cannot write file \"" + path + "\": " + std::strerror(err ? err : errno));
  }
}

std::string TakeOption(Args& args, const std::string& name, const std::string& fallback) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    // The next argument is taken as the value whatever it looks like: "-o --pages" sets the output
    // to "--pages". A repeated option stays in args, where the callers' count checks catch it.
    if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
    std::string value = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return value;
  }
  return fallback;
}

bool TakeFlag(Args& args, const std::string& name) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it == name) {
      args.erase(it);
      return true;
    }
  }
  return false;
}

long long ParseInt(const std::string& text, const char* what) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
  // a good number.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // For "12x" end stops at the x, so trailing characters are rejected. Empty text needs its own
  // test, because there end already points at the terminator.
  if (text.empty() || *end != '\0' || errno == ERANGE)
    throw UsageError(std::string(what) + " must be a whole number: " + text);
  return v;
}

double ParseFloat(const std::string& text, const char* what) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // Same checks as ParseInt, but strtod also accepts "inf" and "nan", so callers that need a range
  // must test for it.
  if (text.empty() || *end != '\0' || errno == ERANGE)
    throw UsageError(std::string(what) + " must be a number: " + text);
  return v;
}

// The bar is drawn only on a terminal; with stderr redirected, Update and the destructor write
// nothing.
Progress::Progress(std::string label) : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
  if (enabled_ && lastPercent_ >= 0) std::fputs("\n", stderr);
}

void Progress::Update(std::int64_t done, std::int64_t total) {
  if (!enabled_ || total <= 0) return;
  const int percent = static_cast<int>(done * 100 / total);
  // Skips the redraw until the whole percentage changes, so frequent calls stay cheap.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  const int width = 40;
  const int filled = percent * width / 100;
  // The carriage return redraws the same line, and the padded field keeps the closing bracket in
  // place. At 42% the bar has 42 * 40 / 100 = 16 marks and 24 blanks.
  std::fprintf(stderr, "\r%s [%-*s] %3d%%", label_.c_str(), width, std::string(static_cast<std::size_t>(filled), '#').c_str(),
               percent);
  std::fflush(stderr);
}

}  // namespace kxtool
