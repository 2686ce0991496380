// kxtool kx end to end, and the promise that a killed save never damages the
// document file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "file_fixture.h"

extern char** environ;

using namespace kxtest;

namespace {

// What one finished run left behind; code is -1 when the command did not exit normally.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool through the shell and waits for it. The arguments go in unescaped, so paths must
// pass through Q first. Each call has its own temporary directory for the two output files, which
// are read into the result before the directory object is destroyed.
Result Tool(const std::string& args) {
  TempDir dir;
  const std::string command = std::string("\"") + KX_KXTOOL + "\" " + args + " >" + (dir / "out") + " 2>" + (dir / "err");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(dir / "out"), ReadAll(dir / "err")};
}

// Quotes a path for the shell; s must not contain a single quote itself, since that would end the
// quoting early.
std::string Q(const std::string& s) { return "'" + s + "'"; }

TEST(KxTool, NewInfoCopyPaste) {
  TempDir dir;
  ASSERT_EQ(Tool("kx new " + Q(dir / "a.kx") + " --pages 2").code, 0);
  // The first line is the page count; each page line ends with its number of shapes, 0 here and 3
  // in the document below.
  EXPECT_EQ(Tool("kx info " + Q(dir / "a.kx")).out, "2\n1\t48\t162\t0\n2\t48\t162\t0\n");

  {
    auto doc = MakeDocument(2, 0);
    AddNamedShapes(*doc, 0, 3);
    doc->Shapes(1)->SetDocAngle(30);
    doc->SaveToFile(dir / "b.kx");
  }
  const Result copy = Tool("kx copy " + Q(dir / "b.kx") + " --page 1");
  ASSERT_EQ(copy.code, 0) << copy.err;
  WriteAll(dir / "sel.xml", copy.out);
  const Result paste = Tool("kx paste " + Q(dir / "b.kx") + " --page 2 " + Q(dir / "sel.xml"));
  ASSERT_EQ(paste.code, 0) << paste.err;
  // Page 2 was empty before the paste, so copying it must give back exactly the text that was
  // pasted, names and angle included.
  EXPECT_EQ(Tool("kx copy " + Q(dir / "b.kx") + " --page 2").out, copy.out);
  EXPECT_EQ(Tool("kx info " + Q(dir / "b.kx")).out,
            "2\n1\t46\t160\t3\n2\t46\t160\t3\n"
            "1\tTdtpShape\t1-0\t0\t0\t5\t2.5\t0\n1\tTdtpShape\t1-1\t1\t0\t5\t2.5\t30\n1\tTdtpShape\t1-2\t2\t0\t5\t2.5\t0\n"
            "2\tTdtpShape\t1-0\t0\t0\t5\t2.5\t0\n2\tTdtpShape\t1-1\t1\t0\t5\t2.5\t30\n2\tTdtpShape\t1-2\t2\t0\t5\t2.5\t0\n");
  // The editor's model reads what the tool wrote, shape for shape.
  TdtpDocument doc;
  doc.LoadFromFile(dir / "b.kx");
  // The model counts pages from 0 and the tool from 1, so index 1 is page 2. The names keep the
  // prefix of the page they were copied from.
  EXPECT_EQ(ShapeNames(doc, 1), "1-0;1-1;1-2;");
}

TEST(KxTool, ErrorsLeaveTheFile) {
  TempDir dir;
  ASSERT_EQ(Tool("kx new " + Q(dir / "a.kx")).code, 0);
  const std::string before = ReadAll(dir / "a.kx");
  WriteAll(dir / "junk.xml", "<?xml version=\"1.0\"?><Other/>");
  struct Case {
    std::string args;
    int code;
    std::string err;  // first line, empty: not checked
  };
  // Exit code 1 means a well-formed command that could not be carried out, such as page 3 of a
  // one-page document; 2 means the command line itself was rejected, such as a copy without
  // --page.
  const std::vector<Case> cases = {
      {"kx info " + Q(dir / "none.kx"), 1, "kxtool: Cannot find file \"" + (dir / "none.kx") + "\"\n"},
      {"kx copy " + Q(dir / "a.kx") + " --page 3", 1, "kxtool: Page 3 does not exist (the document has 1 pages)\n"},
      {"kx paste " + Q(dir / "a.kx") + " --page 1 " + Q(dir / "junk.xml"), 1,
       "kxtool: No shapes to paste in \"" + (dir / "junk.xml") + "\"\n"},
      {"kx info " + Q(dir / "junk.xml"), 1, "kxtool: Not a valid storage file\n"},
      {"kx new " + Q(dir / "b.kx") + " --pages 0", 2, ""},
      {"kx copy " + Q(dir / "a.kx"), 2, ""},
      {"kx frobnicate", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Tool(c.args);
    EXPECT_EQ(r.code, c.code);
    // The text is compared with all of stderr, final newline included, so extra output fails the
    // case too.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_EQ(ReadAll(dir / "a.kx"), before);
  EXPECT_FALSE(fs::exists(dir / "b.kx"));
}

// Starts the tool without a shell, so the returned pid is the tool itself and a kill reaches it
// directly; paths need no quoting. Returns -1 when the start fails, otherwise the caller must wait
// for the process.
pid_t Spawn(const std::vector<std::string>& args) {
  std::string tool = KX_KXTOOL;
  // argv needs writable strings. The copies must not be resized once their pointers are taken, and
  // must live until posix_spawn returns.
  std::vector<std::string> copies = args;
  std::vector<char*> argv{tool.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Starts kxtool and kills it after `delay`; true when it had finished by then.
bool RunAndKill(const std::vector<std::string>& args, std::chrono::microseconds delay) {
  const pid_t pid = Spawn(args);
  if (pid < 0) return false;
  std::this_thread::sleep_for(delay);
  // With WNOHANG, waitpid returns 0 while the tool still runs. When it returns the pid the process
  // is already reaped, and the pid must not be signalled any more.
  if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The tool may still finish between the poll and the signal, so false does not prove that the
  // save was incomplete.
  return false;
}

// Pastes the same 50 shapes again and again, killing the tool at random moments, and reloads the
// file after each round. The first page must hold either the old or the new number of shapes, and
// the last page, which no paste touches, must stay as it was.
TEST(KxTool, AKilledSaveLeavesTheOldOrTheNewDocument) {
  TempDir dir;
  const std::string file = dir / "big.kx";
  {
    auto doc = MakeDocument(25, 200);
    doc->SaveToFile(file);
    for (int k = 0; k < 50; ++k) doc->Shapes(k)->SetSelected(true);
    WriteAll(dir / "sel.xml", doc->CopyToText());
  }
  const std::vector<std::string> args = {"kx", "paste", file, "--page", "1", dir / "sel.xml"};
  // Taken from the saved file before any paste, as the reference for the untouched page (index 24
  // is the 25th).
  const std::string lastPage = [&] {
    TdtpDocument doc;
    doc.LoadFromFile(file);
    return ShapeNames(doc, 24);
  }();

  // One undisturbed run tells how long a paste takes here.
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t first = Spawn(args);
  ASSERT_GT(first, 0);
  int status = 0;
  ::waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  // The 200 shapes made on the first page plus the 50 from the undisturbed run.
  int expected = 250;

  // At least 30 rounds, and more until both a completed and a killed save
  // were seen (the machine's speed varies).
  std::mt19937 random(20261212);
  int killed = 0;
  for (int round = 0; round < 200 && (round < 30 || expected == 250 || killed == 0); ++round) {
    SCOPED_TRACE(round);
    // Delays reach 1.3 times the measured span: for a 100 ms paste, 0 to 130 ms, so that some runs
    // can finish and others are cut off at any stage.
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, span.count() * 13 / 10)(random));
    if (!RunAndKill(args, delay)) ++killed;
    TdtpDocument doc;
    ASSERT_NO_THROW(doc.LoadFromFile(file));
    ASSERT_EQ(doc.PageCount(), 25);
    doc.Pages(0)->EnsureLoaded();
    const int count = doc.Pages(0)->ShapeCount();
    // After 250 only 250 or 300 will do; a count between them would mean a partly written paste.
    ASSERT_TRUE(count == expected || count == expected + 50) << count << " shapes, expected " << expected;
    // The file decides, not the result of RunAndKill: a killed run may already have put its new
    // document in place, and the next round must start from that count.
    expected = count;
    EXPECT_EQ(ShapeNames(doc, 24), lastPage);
  }
  EXPECT_GT(expected, 250) << "no run completed its save";
  EXPECT_GT(killed, 0) << "no run was killed";
  // Killed saves leave their temporary files; the next save clears them.
  const pid_t last = Spawn(args);
  ASSERT_GT(last, 0);
  ::waitpid(last, nullptr, 0);
  // This last run is left to finish, so its cleanup can be checked; sel.xml is the one file left.
  EXPECT_EQ(dir.CountOtherFiles("big.kx"), 1) << "only the selection file besides the document";
}

}  // namespace

namespace {

// render, pdf and print from scripts: outputs of the right size and count,
// the contract's exit codes, and nothing written on failure.
TEST(KxTool, RenderPdfPrint) {
  TempDir dir;
  ASSERT_EQ(Tool("kx new " + Q(dir / "a.kx") + " --pages 3").code, 0);

  ASSERT_EQ(Tool("kx render " + Q(dir / "a.kx") + " --page 2 --dpi 127 -o " + Q(dir / "p.bmp")).code, 0);
  // 127 dpi is 5 pixels per mm, so 48 x 162 mm becomes 240 x 810 pixels.
  EXPECT_EQ(Tool("image info " + Q(dir / "p.bmp")).out, ".bmp\t240\t810\t1\n");

  const Result pdf = Tool("kx pdf " + Q(dir / "a.kx") + " -o " + Q(dir / "a.pdf") + " --pages 2-3");
  ASSERT_EQ(pdf.code, 0) << pdf.err;
  const std::string bytes = ReadAll(dir / "a.pdf");
  // Searching backwards from position 0 matches only at the very start of the file.
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  EXPECT_NE(bytes.find("/Type /Pages /Count 2 "), std::string::npos);
  // Points are mm * 72 / 25.4, so 48 mm gives 136.063 and 162 mm gives 459.2126.
  EXPECT_NE(bytes.find("/MediaBox [0 0 136.063 459.2126]"), std::string::npos);  // 48 x 162 mm

  const Result print = Tool("kx print " + Q(dir / "a.kx") + " -o " + Q(dir / "b.pdf") + " --paper a5");
  ASSERT_EQ(print.code, 0) << print.err;
  const std::string sheets = ReadAll(dir / "b.pdf");
  // Without --pages all three pages are printed, one to a sheet, and the sheet takes the paper's
  // size rather than the page's.
  EXPECT_NE(sheets.find("/Type /Pages /Count 3 "), std::string::npos);
  EXPECT_NE(sheets.find("/MediaBox [0 0 419.5276 595.2756]"), std::string::npos);  // A5

  // Page 3 exists, but a range that runs past the end fails as a whole instead of being cut short.
  const Result outside = Tool("kx pdf " + Q(dir / "a.kx") + " -o " + Q(dir / "c.pdf") + " --pages 3-4");
  EXPECT_EQ(outside.code, 1);
  EXPECT_EQ(outside.err, "kxtool: Page 4 does not exist (the document has 3 pages)\n");
  EXPECT_EQ(Tool("kx render " + Q(dir / "a.kx") + " --page 1 -o " + Q(dir / "c.xyz")).err,
            "kxtool: Cannot save format \".xyz\"\n");
  EXPECT_EQ(Tool("kx print " + Q(dir / "a.kx") + " -o " + Q(dir / "no/dir/c.pdf")).code, 1);
  EXPECT_EQ(Tool("kx print " + Q(dir / "a.kx") + " -o " + Q(dir / "c.pdf") + " --paper B99").code, 2);
  EXPECT_EQ(Tool("kx pdf " + Q(dir / "a.kx") + " --pages 2").code, 2);  // no -o
  EXPECT_EQ(Tool("kx pdf " + Q(dir / "missing.kx") + " -o " + Q(dir / "c.pdf")).err,
            "kxtool: Cannot find file \"" + (dir / "missing.kx") + "\"\n");
  // The failing runs above name c.pdf or c.xyz as output; the bare "c" catches a file written
  // without its extension.
  for (const char* name : {"c.pdf", "c.xyz", "c"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

}  // namespace
