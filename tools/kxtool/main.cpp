// kxtool: the headless command-line tool over the document library.
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "tools/kxtool/kxtool.h"

namespace {

void PrintHelp(std::FILE* out) {
  std::fputs("usage: kxtool <command> [arguments]\n\n  kxtool help                 this text\n", out);
  // fputs adds no newline, so each group's usage text has to end with its own.
  for (const auto& [name, entry] : kxtool::Groups()) std::fputs(entry.usage, out);
  std::fputs("\nkxtool <command> --help prints the usage of one command.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kxtool;
  Args args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp(stderr);
    return 2;
  }
  const std::string name = args.front();
  if (name == "help" || name == "--help" || name == "-h") {
    PrintHelp(stdout);
    return 0;
  }
  const auto it = Groups().find(name);
  if (it == Groups().end()) {
    std::fprintf(stderr, "kxtool: unknown command \"%s\"\n\n", name.c_str());
    PrintHelp(stderr);
    return 2;
  }
  args.erase(args.begin());
  // Only the first argument is checked: "kxtool codec --help" stops here with 0, while "kxtool
  // codec x --help" passes both arguments on to run.
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
    std::fputs(it->second.usage, stdout);
    return 0;
  }
  try {
    // The group's return value becomes the process exit status.
    return it->second.run(args);
  } catch (const UsageError& e) {
    // UsageError is itself a std::exception, so this handler must stay ahead of the general one,
    // or wrong usage would exit with 1 and print no usage text.
    std::fprintf(stderr, "kxtool: %s\n\n%s", e.what(), it->second.usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxtool: %s\n", e.what());
    return 1;
  }
}
