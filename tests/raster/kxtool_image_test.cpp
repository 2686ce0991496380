// kxtool image info / convert, run as a separate process.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dtp/raster/TdtpImageFiler.h"
#include "dtp/raster/TdtpJpgFormat.h"
#include "raster/raster_test_util.h"

namespace {

// Runs the kxtool program through the shell and checks its exit status and printed text. ToolPath
// finds the program, Kxtool runs one command line and returns a Result, and the KxtoolImage
// fixture gives each test a temporary directory or skips it when there is no program. A status of
// -1 means that the run did not start or did not exit normally. Some tests also use the raster
// classes in this process, to prepare input or to compare pixels with what the tool wrote.
struct Result {
  int status;
  std::string out;  // standard output and standard error together
};

// $KXTOOL, else the tool built beside this test (build/tests -> build/tools/kxtool).
std::string ToolPath() {
  if (const char* tool = std::getenv("KXTOOL")) return tool;
  std::error_code ec;
  // With an error code the call does not throw; a failure becomes an empty path, which the fixture
  // turns into a skip.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto tool = self.parent_path().parent_path() / "tools" / "kxtool" / "kxtool";
  return std::filesystem::exists(tool) ? tool.string() : std::string();
}

// The shell sees args as written, so paths in it must hold no spaces or special characters; only
// the tool's own path is quoted.
Result Kxtool(const std::string& args) {
  const std::string tool = ToolPath();
  Result r{-1, {}};
  if (tool.empty()) return r;
  FILE* p = popen(("\"" + tool + "\" " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  // Reads to the end of the output before pclose, so the tool can finish writing and nothing is
  // lost.
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int st = pclose(p);
  // pclose returns a wait status, not the exit code, and the code in it is valid only after a
  // normal exit.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class KxtoolImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ToolPath().empty()) GTEST_SKIP() << "kxtool not found: set KXTOOL";
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("kx_image_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // TearDown also runs after a skip, when dir_ was never set.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Data(const std::string& name) { return std::string(KX_TEST_DATA) + "/raster/" + name; }
  std::filesystem::path dir_;
};

TEST_F(KxtoolImage, InfoPrintsFormatSizeAndPages) {
  EXPECT_EQ(Kxtool("image info " + Data("gif_local_offset.gif")).out, ".gif\t16\t12\t1\n");
  EXPECT_EQ(Kxtool("image info " + Data("bmp_rle4.bmp")).out, ".bmp\t13\t7\t1\n");
  EXPECT_EQ(Kxtool("image info " + Data("png_gray1_interlaced_3x2.png")).out, ".png\t3\t2\t1\n");
}

TEST_F(KxtoolImage, ConvertKeepsPixelsAndChoosesTheFormatByExtension) {
  // The upper-case extension must still select the BMP writer.
  ASSERT_EQ(Kxtool("image convert " + Data("png_rgba8.png") + " " + Path("a.BMP")).status, 0);
  EXPECT_EQ(Kxtool("image info " + Path("a.BMP")).out, ".bmp\t13\t7\t1\n");
  ASSERT_EQ(Kxtool("image convert " + Path("a.BMP") + " " + Path("b.png")).status, 0);
  TBitmap32 original, back;
  TdtpImageFiler f1, f2;
  f1.SetFileName(Data("png_rgba8.png"));
  f1.LoadBitmap(&original);
  f2.SetFileName(Path("b.png"));
  f2.LoadBitmap(&back);
  // The comparison includes alpha, so it must survive both the BMP and the PNG step.
  EXPECT_TRUE(SamePixels(original, back));
}

TEST_F(KxtoolImage, MaximumSizeReachesTheReader) {
  TdtpJpgFormat jpg;
  jpg.SaveToFile(Path("big.jpg"), TestPicture(64, 48, false));
  // 64 x 48 against 16 x 12 lets the JPEG reader decode at a quarter; if the option were lost, the
  // PNG would be 64 x 48.
  ASSERT_EQ(Kxtool("image convert " + Path("big.jpg") + " " + Path("small.png") + " --max 16 12").status, 0);
  EXPECT_EQ(Kxtool("image info " + Path("small.png")).out, ".png\t16\t12\t1\n");
}

TEST_F(KxtoolImage, FailuresAndUsage) {
  // Status 1 is for work that failed, 2 for a wrong command line.
  const struct {
    std::string args;
    int status;
    std::string output;  // a prefix of what is printed
  } cases[] = {
      {"image convert " + Data("bmp8.bmp") + " " + Path("x.tif"), 1, "kxtool: Cannot save format \".tif\"\n"},
      {"image convert " + Data("bmp8.bmp") + " " + Path("x.png") + " --page 2", 1,
       "kxtool: Requested non-existing page\n"},
      {"image convert " + Path("missing.png") + " " + Path("x.png"), 1, "kxtool: Cannot find file"},
      // An unregistered extension is probed by content, which ends at BMP.
      {"image info " + Data("make_fixtures.py"), 1, "kxtool: Not a valid Windows bitmap\n"},
      {"image convert " + Data("bmp8.bmp") + " " + Path("x.png") + " --page 0", 2, "kxtool: --page counts from 1"},
      {"image convert " + Data("bmp8.bmp") + " " + Path("x.png") + " --max 0 5", 2, "kxtool: --max needs"},
      {"image convert " + Data("bmp8.bmp"), 2, "kxtool: image convert needs IN and OUT"},
      {"image resize", 2, "kxtool: unknown image subcommand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Kxtool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.output.size()), c.output);
  }
  // A truncated input leaves no output file behind.
  const std::string png = Fixture("png_rgb8.png");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // tool opens it.
  std::ofstream(Path("cut.png"), std::ios::binary) << png.substr(0, png.size() / 2);
  EXPECT_EQ(Kxtool("image convert " + Path("cut.png") + " " + Path("out.png")).status, 1);
  // Only cut.png may be in the directory, which also proves that the failed conversions above left
  // nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

}  // namespace
