// Opens arbitrary bytes as a storage container; when that succeeds, reads
// every stream, replaces and deletes streams, packs, and reopens the result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dtp/storage/SingleFileStorage.h"
#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMemoryStream64 container;
  if (size) container.WriteBuffer(data, static_cast<std::int64_t>(size));
  TSingleStorage storage;
  storage.OverwriteMode = omSilent;
  try {
    storage.AttachForeignStream(&container);
  } catch (const EDtpError&) {
    // A container that was refused must not leave half-read entries listed, so any remaining
    // stream counts as a failure.
    if (storage.StreamCount() != 0) __builtin_trap();
    return 0;
  }
  try {
    for (int i = 0; i < storage.StreamCount(); ++i) {
      TMemoryStream64 out;
      // The read goes by name while the size check goes by index, so the check also relies on each
      // name leading back to its own entry.
      storage.ReadStream(storage.StreamByIndex(i)->Name(), out);
      if (out.Size() != storage.StreamByIndex(i)->Size()) __builtin_trap();
    }
    TMemoryStream64 src;
    src.WriteBuffer(data, static_cast<std::int64_t>(size < 300 ? size : 300));
    storage.WriteStream(src, "fuzz");
    // When "fuzz" is the sole stream the delete is skipped, so the pack still has older content to
    // move along with "fuzz2".
    if (storage.StreamCount() > 1) storage.DeleteStreamAt(0);
    storage.WriteStream(src, "fuzz2");
    storage.Pack();
    TSingleStorage again;
    // The second storage attaches to the same memory the first one has just packed, so the
    // directory held by `storage` is compared with the one really written.
    again.AttachForeignStream(&container);
    if (again.StreamCount() != storage.StreamCount()) __builtin_trap();
    TMemoryStream64 back;
    again.ReadStream("fuzz2", back);
    if (back.Size() != src.Size()) __builtin_trap();
  } catch (const EDtpError&) {
  }
  return 0;
}
