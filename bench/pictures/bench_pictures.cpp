// Pictures: a document with 60 (and 120) placed 4000 x 3000 JPEG photos on
// 3 pages, every page rendered twice, peak memory (RSS) reported; and the
// reduced JPEG decode for the screen against libjpeg's own 1/4 decode.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpStreamBuf_p.h"
#include "dtp/raster/dtpRaster.h"
#include "dtp/shapes/dtpStandardShapes.h"

namespace fs = std::filesystem;

namespace {

// Times page rendering in forked children and quarter-size JPEG decoding in the benchmark process
// itself. One generated photo, kept in a temporary folder of this process, feeds both: it is
// copied once per picture into a saved document, and read back whole as input for the two
// decoders. These inputs are built on first use, ahead of the measured loops, and then reused from
// disk. A child loads the document, renders it twice and sends both times through a pipe; the
// parent then reaps it to learn its peak memory.
const fs::path& Folder() {
  static const fs::path dir = [] {
    // mkdtemp writes the final name over the six X's in place, so the pattern must be a writable
    // string that ends in them.
    std::string pattern = (fs::temp_directory_path() / "kxpicsXXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

// A photo-like 4000 x 3000 JPEG: smooth colour with fine noise.
const std::string& Photo() {
  static const std::string path = [] {
    TBitmap32 b(4000, 3000);
    std::mt19937 rng(7);
    for (int y = 0; y < 3000; ++y)
      for (int x = 0; x < 4000; ++x) {
        const std::uint32_t n = rng() & 15;
        // No channel can carry into its neighbour: red ends at 3999 * 200 / 4000 = 199, plus noise
        // of at most 15 gives 214. One n serves all three channels, so the noise changes
        // brightness, not hue.
        b.SetPixel(x, y, 0xFF000000u | ((x * 200 / 4000 + n) << 16) | ((y * 200 / 3000 + n) << 8) | ((x + y) * 150 / 7000 + n));
      }
    const std::string p = (Folder() / "photo.jpg").string();
    SaveBitmapToFile(p, &b);
    return p;
  }();
  return path;
}

// N pictures, each its own archived stream, over three pages.
std::string Document(int pictures) {
  const std::string kx = (Folder() / ("pictures" + std::to_string(pictures) + ".kx")).string();
  if (fs::exists(kx)) return kx;
  RegisterStandardShapes();
  TdtpDocument doc;
  doc.SetPageCount(3);
  for (int i = 0; i < pictures; ++i) {
    const std::string copy = (Folder() / ("photo" + std::to_string(i) + ".jpg")).string();
    // The copies are shared between documents: the one with 120 pictures finds the first 60
    // already there if the smaller one was built before.
    if (!fs::exists(copy)) fs::copy_file(Photo(), copy);
    doc.SetCurrentPageIndex(i % 3);
    TdtpShape* s = doc.DropImageFileAt(copy, {0, 0}, rsArchive);
    const int slot = i / 3;
    // Four columns, 12 apart, and rows 8 apart. Picture 17 goes to page 17 % 3 = 2, slot 17 / 3 =
    // 5, thus column 1, row 1, at (12, 8).
    s->SetBounds(static_cast<float>(slot % 4) * 12, static_cast<float>(slot / 4) * 8, 11, 8);
  }
  doc.SaveToFile(kx);
  return kx;
}

void RenderAll(TdtpDocument& doc) {
  for (int i = 0; i < doc.PageCount(); ++i) {
    doc.SetCurrentPageIndex(i);
    TdtpPage* page = doc.CurrentPage();
    const float dpm = 11.811024f;
    const int w = static_cast<int>(page->DocWidth() * dpm), h = static_cast<int>(page->DocHeight() * dpm);
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter painter(&image);
    page->RenderToCanvas(painter, {0, 0, w, h}, dpm, false);
  }
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Opens and renders in a child process, so that its peak RSS is its own.
void PicturePages(benchmark::State& state) {
  const std::string kx = Document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int pipefd[2];
    if (pipe(pipefd) != 0) state.SkipWithError("pipe");
    const pid_t child = fork();
    if (child == 0) {
      close(pipefd[0]);
      // Document() returns before its own registration when the file already exists, so the child
      // registers the shapes itself before loading.
      RegisterStandardShapes();
      TdtpDocument doc;
      doc.LoadFromFile(kx);
      // Loading is outside both times but still counts towards the peak memory.
      const double t0 = Now();
      RenderAll(doc);
      const double t1 = Now();
      RenderAll(doc);
      const double t2 = Now();
      const double times[2] = {t1 - t0, t2 - t1};
      if (write(pipefd[1], times, sizeof times) != sizeof times) _exit(2);
      // _exit skips the exit handlers and the stdio buffers inherited from the parent, which would
      // otherwise run and be flushed twice.
      _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes read return 0 instead of
    // blocking for ever.
    close(pipefd[1]);
    double times[2] = {0, 0};
    if (read(pipefd[0], times, sizeof times) != sizeof times) state.SkipWithError("child failed");
    close(pipefd[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would keep the largest of all
    // children so far.
    wait4(child, &status, 0, &usage);
    state.SetIterationTime(times[0] + times[1]);
    // Linux reports ru_maxrss in kilobytes.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["first_render_s"] = times[0];
    state.counters["second_render_s"] = times[1];
    state.counters["second_over_first"] = times[1] / times[0];
  }
}
BENCHMARK(PicturePages)->Name("PicturePages@ours")->Arg(60)->Arg(120)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

std::string JpegBytes() {
  std::ifstream in(Photo(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Our reader at the screen's reduced size, from a resource's block memory.
void JpegQuarterOurs(benchmark::State& state) {
  const std::string bytes = JpegBytes();
  TMapStream64 data;
  data.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  for (auto _ : state) {
    // The previous iteration left the position behind the bytes it read.
    data.SetPosition(0);
    TStream64Buf buf(data);
    std::istream in(&buf);
    TBitmap32 b;
    LoadBitmapFromStream(&in, ".jpg", &b, 0, 1000, 750);
    benchmark::DoNotOptimize(b.Bits());
    if (b.Width() != 1000) state.SkipWithError("not a quarter");
  }
}
BENCHMARK(JpegQuarterOurs)->Name("JpegDecodeQuarter@ours")->Unit(benchmark::kMillisecond);

// mgr must stay the first member: error_exit gets a pointer to it and casts that back to the whole
// JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegQuarterLibjpeg(benchmark::State& state) {
  const std::string bytes = JpegBytes();
  std::vector<std::uint32_t> pixels;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // libjpeg's default handler ends the process, and a handler must not return, so this one jumps
    // back to the setjmp below.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    if (setjmp(err.jump)) {
      jpeg_destroy_decompress(&cinfo);
      state.SkipWithError("libjpeg");
      break;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The scale and colour space must be set after the header is read, which resets them, and
    // before decompression starts, which derives the output size: 4000 / 4 = 1000 wide.
    cinfo.scale_num = 1;
    cinfo.scale_denom = 4;
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    pixels.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * cinfo.output_width);
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(JpegQuarterLibjpeg)->Name("JpegDecodeQuarter@libjpeg")->Unit(benchmark::kMillisecond);

}  // namespace
