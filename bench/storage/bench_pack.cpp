// Pack of a 200 MB container with gaps against copying the container's
// bytes with plain read and write calls, as cp does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dtp/storage/SingleFileStorage.h"
#include "dtp/storage/sdMemoryStreams64.h"

namespace {

namespace fs = std::filesystem;

// Defined before the clean-up below, so it outlives it.
const fs::path kFolder = fs::temp_directory_path() / ("kx_bench_pack_" + std::to_string(getpid()));

// Creating the folder is repeated on every call and does nothing if it is there. The process id in
// the name keeps parallel runs apart.
const fs::path& Folder() {
  fs::create_directories(kFolder);
  return kFolder;
}

// 100 streams of 2 MB; the first and every tenth are deleted, so almost
// every byte has to move.
const fs::path& Pristine() {
  // Runs once. The storage object is destroyed when the lambda returns, so it is gone before
  // anyone copies the file.
  static const fs::path path = [] {
    const fs::path p = Folder() / "pristine.stor";
    TSingleStorage st;
    st.CreateNew = true;
    st.OverwriteMode = omSilent;
    st.OpenFile(p.string());
    std::vector<std::uint8_t> chunk(2 << 20);
    for (int i = 0; i < 100; ++i) {
      // As 31 is odd, the pattern runs through all 256 byte values before it repeats, and each
      // stream starts one value further on than the last.
      for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<std::uint8_t>(k * 31 + static_cast<std::size_t>(i));
      TCustomMemoryStream64 src(chunk.data(), static_cast<std::int64_t>(chunk.size()));
      st.WriteStream(src, "Stream" + std::to_string(i));
    }
    // Removes streams 0, 10, up to 90, which leaves 90 streams or 180 MB of content.
    for (int i = 0; i < 100; i += 10) st.DeleteStream("Stream" + std::to_string(i));
    return p;
  }();
  return path;
}

// Packing changes the file, so every pass starts from a fresh copy made while the clock is
// stopped. Opening the storage and destroying it are timed along with the pack.
void Pack_Ours(benchmark::State& state) {
  const fs::path work = Folder() / "work.stor";
  std::int64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(Pristine(), work, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    TSingleStorage st;
    st.OpenFile(work.string());
    st.Pack();
    size = st.Stream()->Size();
  }
  state.counters["bytes"] = static_cast<double>(size);
  // The rate is based on the size before packing, as in the copy benchmark, so both are measured
  // against the same bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(Pristine())));
}

void Pack_Copy(benchmark::State& state) {
  const fs::path out = Folder() / "copy.stor";
  std::vector<char> buf(524288);
  for (auto _ : state) {
    const int in = ::open(Pristine().c_str(), O_RDONLY);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
      if (::write(fd, buf.data(), static_cast<std::size_t>(n)) != n) state.SkipWithError("write failed");
    ::close(fd);
    ::close(in);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(Pristine()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(Pristine())));
}

// Its destructor runs at program exit. The error_code overload reports a failed removal without
// throwing, which would end the program from inside a destructor.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(kFolder, ec);
  }
} cleanup;

}  // namespace

// A fixed count stops the library from choosing its own number of passes, each of which handles
// the whole container.
BENCHMARK(Pack_Ours)->Name("storage_pack@ours")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Pack_Copy)->Name("storage_pack@copy")->Unit(benchmark::kMillisecond)->Iterations(5);
