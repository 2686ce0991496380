// kxtool's codec, planes, xml and storage commands end to end: outputs,
// exit codes, messages, and files left untouched on failure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. code is the exit status, or -1 when the process did not
// end by exiting, for instance when a signal killed it, so no check for 0, 1 or 2 can match such a
// run.
struct Outcome {
  int code;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Runs the real binary in a folder of its own for each test. Kx changes into that folder first, so
// the file names in the commands are relative and match what P() returns; the messages then quote
// the bare name, as in "missing.bin".
class KxTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // $KXTOOL, else the tool of this build.
    const char* tool = std::getenv("KXTOOL");
    if (!tool) tool = KX_KXTOOL;
    tool_ = tool;
    // Process id and test name together keep tests that run at the same time in separate processes
    // out of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("kxtool_storage_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can recur, so a folder left by an interrupted run is emptied first; stale files
    // would upset FileCount and the checks that a file does not exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Goes through the shell, which splits args into words. Both captures are overwritten by the
  // next call, so their text is copied into the Outcome before returning.
  Outcome Kx(const std::string& args) {
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    const std::string cmd = "cd '" + dir_.string() + "' && '" + tool_ + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  fs::path P(const std::string& name) const { return dir_ / name; }
  // Files in the folder other than the captured output.
  int FileCount() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "stdout" && e.path().filename() != "stderr") ++n;
    return n;
  }

  std::string tool_;
  fs::path dir_;
};

// The same n and seed give the same bytes on each run, because the standard fixes the output of
// mt19937. The bytes lie in 0 to 6, so the data is repetitive enough to compress and contains zero
// bytes.
std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 7);
  return s;
}

TEST_F(KxTool, CodecAndPlanesRoundTrip) {
  const std::string data = Random(70001, 1);
  Spit(P("in.bin"), data);
  ASSERT_EQ(Kx("codec compress in.bin c.bin").code, 0);
  const std::string framed = Slurp(P("c.bin"));
  ASSERT_GT(framed.size(), 8u);
  // The frame starts with the unpacked size, low byte first: 70001 is 0x011171, stored as 71 11
  // 01. A size above 65535 makes the third byte count. The casts stop bytes from 0x80 up from
  // being sign-extended.
  EXPECT_EQ(static_cast<unsigned char>(framed[0]) | static_cast<unsigned char>(framed[1]) << 8 |
                static_cast<unsigned char>(framed[2]) << 16,
            70001);
  ASSERT_EQ(Kx("codec decompress c.bin out.bin").code, 0);
  EXPECT_EQ(Slurp(P("out.bin")), data);

  // 70001 is 4 * 17500 + 1, so the round trip also covers a length that the plane count does not
  // divide.
  ASSERT_EQ(Kx("planes split 4 in.bin s.bin").code, 0);
  EXPECT_NE(Slurp(P("s.bin")), data);
  ASSERT_EQ(Kx("planes join 4 s.bin j.bin").code, 0);
  EXPECT_EQ(Slurp(P("j.bin")), data);

  // Half of the frame still holds the size bytes, so the tool has to notice that the packed data
  // ends early, and must not leave a partial output file.
  Spit(P("bad.bin"), framed.substr(0, framed.size() / 2));
  const Outcome bad = Kx("codec decompress bad.bin never.bin");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "kxtool: Unable to decompress\n");
  EXPECT_FALSE(fs::exists(P("never.bin")));
  // Exit code 2 stands for a command line that is refused, here a plane count of 9; code 1 stands
  // for an operation that failed.
  EXPECT_EQ(Kx("planes split 9 in.bin x.bin").code, 2);
  EXPECT_EQ(Kx("codec compress missing.bin x.bin").err, "kxtool: Cannot find file \"missing.bin\"\n");
}

TEST_F(KxTool, XmlFormatWritesEachLayout) {
  Spit(P("in.xml"), "<a>\n <b x = 'it''s' >t</b><c/>\n</a>\n");
  ASSERT_EQ(Kx("xml format in.xml compact.xml").code, 0);
  EXPECT_EQ(Slurp(P("compact.xml")),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b x='it''s'>t</b><c/></a>");
  ASSERT_EQ(Kx("xml format in.xml indented.xml --indented").code, 0);
  EXPECT_EQ(Slurp(P("indented.xml")),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>\r\n  <b x='it''s'>t</b>\r\n  <c/>\r\n</a>");
  // Formatting the indented file back gives the compact bytes again, so the line breaks and blanks
  // added by indenting are not taken for text.
  ASSERT_EQ(Kx("xml format indented.xml again.xml --compact").code, 0);
  EXPECT_EQ(Slurp(P("again.xml")), Slurp(P("compact.xml")));

  Spit(P("broken.xml"), "<a><b></a>");
  const Outcome r = Kx("xml format broken.xml out.xml");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kxtool: Incorrect close tag in element b\n");
  EXPECT_FALSE(fs::exists(P("out.xml")));
  EXPECT_EQ(Kx("xml format in.xml o.xml --indented --compact").code, 2);
}

TEST_F(KxTool, StorageCommandsRoundTrip) {
  const std::string a = Random(3000, 2), b = Random(100, 3);
  Spit(P("a.bin"), a);
  Spit(P("b.bin"), b);
  ASSERT_EQ(Kx("storage put c.stor Alpha a.bin").code, 0);
  ASSERT_EQ(Kx("storage put c.stor Beta b.bin").code, 0);
  Outcome list = Kx("storage list c.stor");
  ASSERT_EQ(list.code, 0);
  // Data starts at 1038: 14 bytes of header plus 1024 reserved for the directory. Beta follows
  // Alpha at 1038 + 3000 = 4038.
  EXPECT_EQ(list.out, "Alpha\t1038\t3000\nBeta\t4038\t100\n");
  ASSERT_EQ(Kx("storage put c.stor Alpha b.bin").code, 0);  // replaced, into the first gap
  // Replacing drops the old entry and appends a new one, so Alpha is now listed last although its
  // data lies first.
  EXPECT_EQ(Kx("storage list c.stor").out, "Beta\t4038\t100\nAlpha\t1038\t100\n");
  ASSERT_EQ(Kx("storage extract c.stor Beta beta.out").code, 0);
  EXPECT_EQ(Slurp(P("beta.out")), b);
  ASSERT_EQ(Kx("storage pack c.stor").code, 0);
  // Packing closes the gap between 1138 and 4038. Beta moves down to 1038 + 100, the file ends at
  // 1138 + 100, and the listing order stays.
  EXPECT_EQ(Kx("storage list c.stor").out, "Beta\t1138\t100\nAlpha\t1038\t100\n");
  EXPECT_EQ(fs::file_size(P("c.stor")), 1238u);
  ASSERT_EQ(Kx("storage delete c.stor Alpha").code, 0);
  EXPECT_EQ(Kx("storage list c.stor").out, "Beta\t1138\t100\n");
  // The four are a.bin, b.bin, c.stor and beta.out.
  EXPECT_EQ(FileCount(), 4);  // no temporary copies left behind
}

TEST_F(KxTool, StorageFailuresLeaveFilesUntouched) {
  const std::string fixture = Slurp(fs::path(KX_TEST_DATA) / "storage" / "two_streams.stor");
  Spit(P("doc.stor"), fixture);
  Spit(P("x.bin"), "x");
  EXPECT_EQ(Kx("storage list doc.stor").out, "Index.xml\t1038\t70\nPage0001.xml\t1108\t7\n");

  Outcome r = Kx("storage delete doc.stor Page0002.xml");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kxtool: Stream \"Page0002.xml\" not found\n");
  EXPECT_EQ(Slurp(P("doc.stor")), fixture);
  r = Kx("storage extract doc.stor index.xml out.xml");  // names are case-sensitive
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(P("out.xml")));

  Spit(P("text.stor"), "not a container");
  r = Kx("storage put text.stor A x.bin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "kxtool: Not a valid storage file\n");
  EXPECT_EQ(Slurp(P("text.stor")), "not a container");

  const std::string corrupt = Slurp(fs::path(KX_TEST_DATA) / "storage" / "overlapping_extents.stor");
  Spit(P("bad.stor"), corrupt);
  // Listing fails just like the writing commands, with one message for all four, and the file
  // keeps its bytes.
  for (const char* cmd : {"storage list bad.stor", "storage pack bad.stor", "storage put bad.stor A x.bin",
                          "storage delete bad.stor Index.xml"}) {
    SCOPED_TRACE(cmd);
    r = Kx(cmd);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kxtool: The archive is corrupted\n");
    EXPECT_EQ(Slurp(P("bad.stor")), corrupt);
  }
  EXPECT_EQ(Kx("storage list none.stor").err, "kxtool: Cannot find file \"none.stor\"\n");
  EXPECT_EQ(Kx("storage put doc.stor A missing.bin").code, 1);
  EXPECT_EQ(Kx("storage frobnicate doc.stor").code, 2);
  EXPECT_EQ(Kx("storage list").code, 2);
  // The four are doc.stor, x.bin, text.stor and bad.stor, so listing none.stor did not create it.
  EXPECT_EQ(FileCount(), 4);
}

}  // namespace
