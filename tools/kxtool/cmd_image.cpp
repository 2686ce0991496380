// kxtool image: reads pictures through the image filer and writes them in
// the format their extension names.
#include <cstdio>
#include <sstream>

#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/raster/dtpRaster.h"
#include "tools/kxtool/kxtool.h"

namespace {

const char* const kUsage =
    "  kxtool image info IN                                    format, width, height, page count\n"
    "  kxtool image convert IN OUT [--max W H] [--page N]      converts; OUT's extension names the format\n";

// Removes "--max W H" from args; keeps the defaults when it is absent.
void TakeMaxSize(kxtool::Args& args, int& w, int& h) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--max") continue;
    // Both numbers must follow the option, so the last valid index is i + 2. In "in.png --max 800
    // 600 out.png" i is 1 and index 3 exists.
    if (i + 2 >= args.size()) throw kxtool::UsageError("--max needs a width and a height");
    const long long mw = kxtool::ParseInt(args[i + 1], "--max width");
    const long long mh = kxtool::ParseInt(args[i + 2], "--max height");
    // Checked while still long long, because the casts below would otherwise change a value that
    // does not fit an int.
    if (mw < 1 || mh < 1 || mw > INT32_MAX || mh > INT32_MAX)
      throw kxtool::UsageError("--max needs positive numbers");
    w = static_cast<int>(mw);
    h = static_cast<int>(mh);
    // Takes out the option and its two numbers, which leaves "in.png out.png" in the example. Only
    // the first --max is handled; a second one stays in args and fails the argument count in
    // Convert.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    return;
  }
}

int Info(kxtool::Args args) {
  if (args.size() != 1) throw kxtool::UsageError("image info needs one file");
  kxtool::RequireFile(args[0]);
  TdtpImageFiler filer;
  filer.SetFileName(args[0]);
  TBitmap32 bitmap;
  filer.LoadBitmap(&bitmap);
  // The raster is asked for after LoadBitmap, and the reference is used only while filer is alive.
  const TdtpRaster& raster = *filer.Raster();
  std::printf("%s\t%d\t%d\t%d\n", RasterFirstExtension(raster.Class()).c_str(), raster.Width, raster.Height,
              filer.PageCount());
  return 0;
}

int Convert(kxtool::Args args) {
  TdtpImageFiler loader;
  // The options come out first, so that what remains can be counted as IN and OUT. The limits go
  // straight into the loader and are in place before LoadBitmap.
  TakeMaxSize(args, loader.MaxWidth, loader.MaxHeight);
  const long long page = kxtool::ParseInt(kxtool::TakeOption(args, "--page", "1"), "--page");
  if (page < 1 || page > INT32_MAX) throw kxtool::UsageError("--page counts from 1");
  if (args.size() != 2) throw kxtool::UsageError("image convert needs IN and OUT");
  const std::string& in = args[0];
  const std::string& out = args[1];
  kxtool::RequireFile(in);

  kxtool::Progress progress("Converting");
  progress.Update(0, 2);
  loader.SetFileName(in);
  // The command line counts pages from 1 and the filer from 0, so --page 1 gives index 0.
  loader.PageIndex = static_cast<int>(page - 1);
  TBitmap32 bitmap;
  loader.LoadBitmap(&bitmap);
  progress.Update(1, 2);

  // Encoded in memory and written in one go: a failure leaves no file.
  std::ostringstream bytes(std::ios::binary);
  TdtpImageFiler saver;
  // A separate filer does the writing, with its format chosen by OUT's extension and not by the
  // format of IN.
  saver.SetFormat(ExtractFileExt(out));
  saver.SetOutputStream(&bytes);
  saver.SaveBitmap(&bitmap);
  const std::string data = std::move(bytes).str();
  kxtool::WriteFileAtomic(out, data.data(), data.size());
  progress.Update(2, 2);
  return 0;
}

int Run(const kxtool::Args& args) {
  if (args.empty()) throw kxtool::UsageError("image needs a subcommand");
  const kxtool::Args rest(args.begin() + 1, args.end());
  if (args[0] == "info") return Info(rest);
  if (args[0] == "convert") return Convert(rest);
  throw kxtool::UsageError("unknown image subcommand \"" + args[0] + "\"");
}

const kxtool::Registrar registrar{"image", kUsage, &Run};

}  // namespace
