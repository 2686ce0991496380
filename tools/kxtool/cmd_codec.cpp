// kxtool codec and planes: the block codec over whole files, in the
// binary-stream framing (source length, compressed length, block).
#include <string>

#include "dtp/storage/sdBlockCodec.h"
#include "tools/kxtool/kxtool.h"

namespace {

const char* const kCodecUsage =
    "  kxtool codec compress IN OUT                            block-codes IN (framed: source length, block length, block)\n"
    "  kxtool codec decompress IN OUT                          the reverse\n";
const char* const kPlanesUsage =
    "  kxtool planes split K IN OUT                            byte planes: bytes p, p+K, ... together (K 1..8)\n"
    "  kxtool planes join K IN OUT                             the reverse\n";

// The group name is already gone from args, so the direction is args[0]. Both directions build the
// whole result in memory before WriteFileAtomic runs, so a codec failure leaves an existing OUT as
// it was.
int Codec(const kxtool::Args& args) {
  if (args.size() != 3 || (args[0] != "compress" && args[0] != "decompress"))
    throw kxtool::UsageError("codec needs compress or decompress, IN and OUT");
  const std::vector<std::uint8_t> in = kxtool::ReadFile(args[1]);
  kxtool::Progress progress(args[0] == "compress" ? "Compressing" : "Decompressing");
  progress.Update(0, 1);
  if (args[0] == "compress") {
    const std::vector<std::uint8_t> framed = CompressFramed(in.data(), in.size());
    // An empty result is the failure signal, since a good frame holds at least its two lengths.
    if (framed.empty()) throw std::runtime_error("Unable to compress");
    progress.Update(1, 1);
    kxtool::WriteFileAtomic(args[2], framed);
    return 0;
  }
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  // A negative result means the input did not decode. The frame must also reach the end of the
  // file: a valid 90-byte frame in a 100-byte file is refused, not written with the last 10 bytes
  // ignored.
  if (DecompressFramed(in.data(), in.size(), out, &used) < 0 || used != in.size())
    throw std::runtime_error("Unable to decompress");
  progress.Update(1, 1);
  kxtool::WriteFileAtomic(args[2], out);
  return 0;
}

int Planes(const kxtool::Args& args) {
  if (args.size() != 4 || (args[0] != "split" && args[0] != "join"))
    throw kxtool::UsageError("planes needs split or join, K, IN and OUT");
  const long long k = kxtool::ParseInt(args[1], "K");
  if (k < 1 || k > 8) throw kxtool::UsageError("K must lie between 1 and 8");
  std::vector<std::uint8_t> bytes = kxtool::ReadFile(args[2]);
  // Both calls rearrange the buffer in place, so OUT is as long as IN. With K = 2, split brings
  // bytes 0, 2, 4 together and likewise 1, 3, 5; join must get the same K to undo it.
  if (args[0] == "split") SplitPlanes(bytes.data(), bytes.size(), static_cast<int>(k));
  else JoinPlanes(bytes.data(), bytes.size(), static_cast<int>(k));
  kxtool::WriteFileAtomic(args[3], bytes);
  return 0;
}

const kxtool::Registrar codecGroup{"codec", kCodecUsage, &Codec};
const kxtool::Registrar planesGroup{"planes", kPlanesUsage, &Planes};

}  // namespace
