#pragma once
// Shared plumbing of the command-line tool: subcommand groups register
// themselves, so each group lives in its own file.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxtool {

using Args = std::vector<std::string>;

// Wrong usage: main prints the group's usage and exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using GroupMain = int (*)(const Args& args);  // args exclude the group name

struct GroupEntry {
  const char* usage;
  GroupMain run;
};
// Every registered group by name (sorted, as `kxtool help` lists them).
std::map<std::string, GroupEntry>& Groups();

// Registers a group at start-up: `static kxtool::Registrar r{"codec", usage, &Run};`
struct Registrar {
  Registrar(const char* name, const char* usage, GroupMain run);
};

// Throws "Cannot find file "<path>"" when the file does not exist.
void RequireFile(const std::string& path);
std::vector<std::uint8_t> ReadFile(const std::string& path);

// Writes to a temporary file beside `path` and renames it over `path`, so a
// failure never leaves a partial output file behind.
void WriteFileAtomic(const std::string& path, const void* data, std::size_t size);
inline void WriteFileAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteFileAtomic(path, bytes.data(), bytes.size());
}

// Removes "--name VALUE" from args and returns VALUE, or `fallback` when absent.
std::string TakeOption(Args& args, const std::string& name, const std::string& fallback = {});
// Removes "--name" from args; true when it was there.
bool TakeFlag(Args& args, const std::string& name);
// Parses a whole decimal number or throws UsageError naming `what`.
long long ParseInt(const std::string& text, const char* what);
double ParseFloat(const std::string& text, const char* what);

// A progress bar on standard error, drawn only when that is a terminal.
class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(std::int64_t done, std::int64_t total);

 private:
  std::string label_;
  bool enabled_;
  int lastPercent_ = -1;
};

}  // namespace kxtool
