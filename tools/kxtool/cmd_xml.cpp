// kxtool xml: parses a file with the XML object model and writes it back.
#include <string>

#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "tools/kxtool/kxtool.h"

namespace {

const char* const kUsage =
    "  kxtool xml format IN OUT [--indented|--compact]         parses IN and writes it in that layout (default compact)\n";

int Xml(const kxtool::Args& input) {
  kxtool::Args args = input;
  const bool indented = kxtool::TakeFlag(args, "--indented");
  const bool compact = kxtool::TakeFlag(args, "--compact");
  if (indented && compact) throw kxtool::UsageError("--indented and --compact exclude each other");
  if (args.size() != 3 || args[0] != "format") throw kxtool::UsageError("xml format needs IN and OUT");
  kxtool::RequireFile(args[1]);
  // The values the system writes its files with.
  SetXmlStartupDefaults();
  TsdXmlDocument doc;
  doc.LoadFromFile(args[1]);
  doc.OutputStyle = indented ? osIndented : osCompact;
  TMemoryStream64 out;
  doc.SaveToStream(out);
  kxtool::WriteFileAtomic(args[2], out.Memory(), static_cast<std::size_t>(out.Size()));
  return 0;
}

const kxtool::Registrar xmlGroup{"xml", kUsage, &Xml};

}  // namespace
