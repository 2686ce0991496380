// kxtool storage: lists, extracts, writes, deletes and packs the streams of
// a single-file storage. Commands that change a container work on a copy
// beside it and rename it over the original only when everything succeeded,
// so a failure leaves the file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "dtp/storage/SingleFileStorage.h"
#include "dtp/storage/sdMemoryStreams64.h"
#include "tools/kxtool/kxtool.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "  kxtool storage list FILE                                one line per stream: name, offset, size\n"
    "  kxtool storage extract FILE NAME OUT                    writes one stream's bytes to OUT\n"
    "  kxtool storage put FILE NAME IN                         writes IN as stream NAME (creates FILE if needed)\n"
    "  kxtool storage delete FILE NAME                         deletes a stream\n"
    "  kxtool storage pack FILE                                packs the container\n";

std::string NotFound(const std::string& name) { return "Stream \"" + name + "\" not found"; }

// Runs `change` on a copy of the container (a new one when the file does
// not exist) and puts the copy in the file's place when it succeeded.
void ModifyContainer(const std::string& path, const std::function<void(TSingleStorage&)>& change) {
  const fs::path target(path);
  // The copy must lie in the target's own directory, because rename cannot move a file across file
  // systems. A bare name such as "a.dat" has no parent path, so "." is used.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the X characters in tmp itself, so afterwards tmp holds the real name. The
  // file now exists and is empty.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) throw std::runtime_error("Cannot create file \"" + path + "\": " + std::strerror(errno));
  ::close(fd);
  try {
    std::error_code ec;
    if (fs::exists(target, ec)) {
      // Overwriting has to be allowed, since mkstemp has already created the destination.
      fs::copy_file(target, tmp, fs::copy_options::overwrite_existing);
    } else {
      // A new container keeps the empty file from mkstemp, which is private to the user, and is
      // given normal permissions. The umask can only be read by setting it, hence the pair of
      // calls; a mask of 022 gives 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::chmod(tmp.c_str(), 0666 & ~mask);
    }
    {
      // The inner block ends the storage's life before the sync and the rename, so whatever it
      // does on closing is done to the copy while that still has its temporary name.
      TSingleStorage storage;
      storage.OverwriteMode = omSilent;
      storage.OpenFile(tmp);
      change(storage);
    }
    // Asks for the data to reach the disk before the rename makes it visible under the real name.
    // A descriptor opened for reading is enough for fsync.
    const int sync = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (sync >= 0) {
      ::fsync(sync);
      ::close(sync);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
      throw std::runtime_error("Cannot write file \"" + path + "\": " + std::strerror(errno));
  } catch (...) {
    ::unlink(tmp.c_str());
    // Passes the original error on after the copy is removed, so the user sees the message from
    // change or from the storage.
    throw;
  }
}

// The storage keeps a reference to progress, so progress must outlive it. Put and Pack ensure this
// by creating progress before they call ModifyContainer.
void ShowProgress(TSingleStorage& storage, kxtool::Progress& progress) {
  storage.OnProgress = [&progress](TSingleStorage&, int, const std::string&, float percent) {
    // The storage reports 0 to 100; scaling by ten keeps one decimal through the integer cast.
    // 42.5 becomes 425 of 1000, shown as 42%.
    progress.Update(static_cast<std::int64_t>(percent * 10), 1000);
  };
}

int List(const kxtool::Args& args) {
  if (args.size() != 1) throw kxtool::UsageError("storage list needs FILE");
  kxtool::RequireFile(args[0]);
  TSingleStorage storage;
  storage.OpenFileReadOnly(args[0]);
  for (int i = 0; i < storage.StreamCount(); ++i) {
    const TStoreStream* s = storage.StreamByIndex(i);
    std::printf("%s\t%lld\t%lld\n", s->Name().c_str(), static_cast<long long>(s->Offset()),
                static_cast<long long>(s->Size()));
  }
  return 0;
}

int Extract(const kxtool::Args& args) {
  if (args.size() != 3) throw kxtool::UsageError("storage extract needs FILE, NAME and OUT");
  kxtool::RequireFile(args[0]);
  TSingleStorage storage;
  storage.OpenFileReadOnly(args[0]);
  // Looked up first so that an unknown name gives the NotFound message and OUT is not touched.
  if (!storage.FindStream(args[1])) throw std::runtime_error(NotFound(args[1]));
  // The stream is collected in memory, so OUT is written only after the whole stream has been
  // read.
  TMemoryStream64 out;
  storage.ReadStream(args[1], out);
  kxtool::WriteFileAtomic(args[2], out.Memory(), static_cast<std::size_t>(out.Size()));
  return 0;
}

int Put(const kxtool::Args& args) {
  if (args.size() != 3) throw kxtool::UsageError("storage put needs FILE, NAME and IN");
  kxtool::RequireFile(args[2]);
  if (args[1].empty()) throw kxtool::UsageError("NAME must not be empty");
  // IN is opened before the container is copied, so an input that cannot be opened costs no copy
  // of a large container.
  TFileStream64 in(args[2], fmOpenRead | fmShareDenyNone);
  kxtool::Progress progress("Writing");
  ModifyContainer(args[0], [&](TSingleStorage& storage) {
    ShowProgress(storage, progress);
    storage.WriteStream(in, args[1]);
  });
  return 0;
}

int Delete(const kxtool::Args& args) {
  if (args.size() != 2) throw kxtool::UsageError("storage delete needs FILE and NAME");
  kxtool::RequireFile(args[0]);
  ModifyContainer(args[0], [&](TSingleStorage& storage) {
    // Throwing inside the callback makes ModifyContainer discard its copy, so a wrong name leaves
    // FILE unchanged.
    if (!storage.FindStream(args[1])) throw std::runtime_error(NotFound(args[1]));
    storage.DeleteStream(args[1]);
  });
  return 0;
}

int Pack(const kxtool::Args& args) {
  if (args.size() != 1) throw kxtool::UsageError("storage pack needs FILE");
  kxtool::RequireFile(args[0]);
  kxtool::Progress progress("Packing");
  ModifyContainer(args[0], [&](TSingleStorage& storage) {
    ShowProgress(storage, progress);
    storage.Pack();
  });
  return 0;
}

int Storage(const kxtool::Args& input) {
  if (input.empty()) throw kxtool::UsageError("storage needs a command");
  const kxtool::Args args(input.begin() + 1, input.end());
  // The command word is read from input, because args starts one place later and holds only the
  // command's own arguments.
  const std::string& cmd = input[0];
  if (cmd == "list") return List(args);
  if (cmd == "extract") return Extract(args);
  if (cmd == "put") return Put(args);
  if (cmd == "delete") return Delete(args);
  if (cmd == "pack") return Pack(args);
  throw kxtool::UsageError("unknown storage command \"" + cmd + "\"");
}

const kxtool::Registrar storageGroup{"storage", kUsage, &Storage};

}  // namespace
