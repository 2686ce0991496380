// The block codec: the exact bytes of each stage, round trips of the whole
// pipeline, damaged blocks that must be refused without reading or writing
// out of bounds, and the XML framing of compressed blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dtp/storage/sdBlockCodec.h"
#include "dtp/storage/sdCompressedBlocks.h"
#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that run-length control bytes can be written as signed numbers: -126 is stored as
// 130.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

// Encodes into a buffer of the promised bound and trims it to the returned length. Even an empty
// source must give a positive length, since the header is still written.
Bytes Rank(const Bytes& src) {
  Bytes out(static_cast<std::size_t>(RankEncodeBound(static_cast<std::int64_t>(src.size()))));
  const std::int32_t len = RankEncode(src.data(), static_cast<std::int64_t>(src.size()), out.data());
  EXPECT_GT(len, 0);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

Bytes Rle(const Bytes& src) {
  Bytes out(static_cast<std::size_t>(RunLengthEncodeBound(static_cast<std::int64_t>(src.size()))));
  const std::int64_t len = RunLengthEncode(src.data(), src.size(), out.data(), out.size());
  EXPECT_GE(len, 0);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Measures first, then decodes into a buffer of exactly that size, so each use also checks that
// the two functions agree on the length.
Bytes UnRle(const Bytes& s) {
  const std::int64_t n = RunLengthDecodedLength(s.data(), s.size());
  EXPECT_GE(n, 0);
  Bytes out(static_cast<std::size_t>(n));
  EXPECT_EQ(RunLengthDecode(s.data(), s.size(), out.data(), out.size()), n);
  return out;
}

// Takes its source by value because CompressBlock delta-codes it in place; the caller's bytes stay
// as they were.
Bytes Compress(Bytes src) {
  Bytes out;
  EXPECT_GE(CompressBlock(src.data(), static_cast<std::int64_t>(src.size()), out), 0);
  return out;
}

// Fills n bytes with values from 0 to alphabet - 1; an alphabet of 1 gives all zeros. The same
// seed gives the same bytes on every platform, since the output of mt19937 is fixed by the
// standard.
Bytes Seeded(std::size_t n, unsigned seed, int alphabet) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
  return out;
}

TEST(DeltaCoding, DifferencesModulo256AndBack) {
  Bytes v = B({5, 3, 3, 255, 0});
  DeltaEncode(v.data(), v.size());
  // Each byte is the difference from the one before, the first from 0: 3 - 5 wraps to 254, 255 - 3
  // is 252 and 0 - 255 wraps to 1.
  EXPECT_EQ(v, B({5, 254, 0, 252, 1}));
  DeltaDecode(v.data(), v.size());
  EXPECT_EQ(v, B({5, 3, 3, 255, 0}));
}

TEST(DeltaCoding, BlockwiseMatchesTheByteRule) {
  // The lengths lie around multiples of 16, so code that works on 16 bytes at a time meets no
  // whole block, no tail, a tail of one byte and longer tails.
  for (std::size_t n : {15u, 16u, 17u, 33u, 100u}) {
    const Bytes src = Seeded(n, static_cast<unsigned>(n), 256);
    Bytes expected(n);
    std::uint8_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
      expected[i] = static_cast<std::uint8_t>(src[i] - prev);
      prev = src[i];
    }
    Bytes apart(n), inPlace = src;
    DeltaEncode(src.data(), apart.data(), n);
    // In place is the harder case: a source byte is still needed for its successor's difference
    // after its own slot has been overwritten.
    DeltaEncode(inPlace.data(), n);
    EXPECT_EQ(apart, expected) << n;
    EXPECT_EQ(inPlace, expected) << n;
    DeltaDecode(inPlace.data(), n);
    EXPECT_EQ(inPlace, src) << n;
  }
}

TEST(RankCoding, FourZeroBytesGiveThe37ByteBlock) {
  const Bytes block = Rank(Bytes(4, 0));
  ASSERT_EQ(block.size(), 37u);
  // Both offsets count from the start of the block. The header takes 13 bytes and the table H + 1
  // = 20, so the two class bytes lie at 33 and 34, the 4-bit area at 35 and the 1-bit area at 36.
  Bytes expected = B({4, 0, 0, 0, /*off1*/ 36, 0, 0, 0, /*off4*/ 35, 0, 0, 0, /*H*/ 19});
  for (int v = 0; v < 20; ++v) expected.push_back(static_cast<std::uint8_t>(v));  // table, 0 first
  for (int v : {0, 0, /*4-bit*/ 0, /*1-bit*/ 0}) expected.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(block, expected);
}

TEST(RankCoding, AreasHoldRanksByClass) {
  // Counts: 'a' 5 (rank 0), 'b' 2 (rank 1), then 1 each for 18 more values,
  // which take ranks 2 to 19: every class is used and rank 20 is the first unused.
  Bytes src;
  for (int i = 0; i < 5; ++i) src.push_back('a');
  src.push_back('b');
  src.push_back('b');
  for (int c = 'c'; c <= 't'; ++c) src.push_back(static_cast<std::uint8_t>(c));
  const Bytes block = Rank(src);
  // H is 20 here, the number of distinct values, while the four zeros above give 19 although they
  // hold one value: the table does not shrink below 20 entries.
  ASSERT_EQ(block[12], 20);
  EXPECT_EQ(block[13], 'a');
  EXPECT_EQ(block[14], 'b');
  Bytes back(src.size());
  ASSERT_EQ(RankDecode(block.data(), block.size(), back.data(), back.size()), static_cast<std::int32_t>(src.size()));
  EXPECT_EQ(back, src);
}

// Short lengths leave the packed areas partly filled in different ways, and the alphabets lie on
// both sides of the 20-entry minimum table. Length 0 must round trip too.
TEST(RankCoding, RoundTripsEveryLengthUpTo40AndRandomData) {
  for (std::size_t n = 0; n <= 40; ++n) {
    for (int alphabet : {1, 3, 19, 40, 256}) {
      SCOPED_TRACE(std::to_string(n) + " bytes over " + std::to_string(alphabet));
      const Bytes src = Seeded(n, static_cast<unsigned>(n * 7 + static_cast<std::size_t>(alphabet)), alphabet);
      const Bytes block = Rank(src);
      EXPECT_LE(static_cast<std::int64_t>(block.size()), RankEncodeBound(static_cast<std::int64_t>(n)));
      Bytes back(n);
      ASSERT_EQ(RankDecode(block.data(), block.size(), back.data(), back.size()), static_cast<std::int32_t>(n));
      EXPECT_EQ(back, src);
    }
  }
}

struct RleCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

Bytes Repeat(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// A positive control byte k is followed by k literal bytes; a negative one, -k, repeats the next
// byte k + 1 times. A run followed by another value leaves its last copy to the next literal
// group, so XXXXY becomes three copies of X and the literals X, Y. A run that ends the data is
// taken whole, as in ABBB.
TEST(RunLengthCoding, GreedyGroupsAreExact) {
  const int X = 'X', Y = 'Y', A = 'A', Bc = 'B';
  const RleCase cases[] = {
      {"empty", {}, B({0})},
      {"one byte", B({7}), B({1, 7})},
      {"two bytes", B({7, 7}), B({2, 7, 7})},
      {"XXXXY", B({X, X, X, X, Y}), B({-2, X, 2, X, Y})},
      {"AAAB", B({A, A, A, Bc}), B({-1, A, 2, A, Bc})},
      {"ABBB", B({A, Bc, Bc, Bc}), B({1, A, -2, Bc})},
      {"200 equal", Bytes(200, 9), B({-126, 9, -72, 9})},
      // 129 copies would split 127 + 2... 128 must split 126 + 2, never 127 + 1.
      {"128 equal", Bytes(128, 9), B({-125, 9, -1, 9})},
      {"127 equal", Bytes(127, 9), B({-126, 9})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rle(c.input), c.expected);
    EXPECT_EQ(UnRle(c.expected), c.input);
  }
}

TEST(RunLengthCoding, LongLiteralStretchesSplitAt127) {
  Bytes src(300);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i % 2);
  const Bytes s = Rle(src);
  // 127 + 127 + 46 literals with a control byte before each group make 303, which puts the
  // controls at 0, 128 and 256.
  ASSERT_EQ(s.size(), 303u);
  EXPECT_EQ(s[0], 127);
  EXPECT_EQ(s[128], 127);
  EXPECT_EQ(s[256], 46);
  EXPECT_EQ(UnRle(s), src);
}

// Runs of exactly three cost a byte more than they save: the worst case is
// about 4n/3, above the N + N div 127 + 1 that a tighter reading suggests.
TEST(RunLengthCoding, ThreeByteRunsExpandByAThird) {
  const Bytes src = Repeat(B({'A', 'A', 'A', 'B', 'B', 'B'}), 1000);
  const Bytes s = Rle(src);
  // Each run of three becomes two copies and one literal, four bytes in all. The last run ends the
  // data and takes two, so 1999 * 4 + 2 = 7998.
  EXPECT_EQ(s.size(), 7998u);
  EXPECT_LE(static_cast<std::int64_t>(s.size()), RunLengthEncodeBound(6000));
  EXPECT_EQ(UnRle(s), src);
}

TEST(RunLengthCoding, OneRedPixelOutgrowsTheNaiveBound) {
  Bytes pixel = B({0xFF, 0xFF, 0x00, 0x00});  // $FFFF0000 as HCK planes: alpha, red, green, blue
  // Gives 255, 0, 1, 0.
  DeltaEncode(pixel.data(), pixel.size());
  const Bytes ranked = Rank(pixel);
  ASSERT_EQ(ranked.size(), 37u);
  const Bytes s = Rle(ranked);
  // The three zero triples in the rank header break the literals into pieces: seven control bytes
  // plus 34 value bytes make 41.
  EXPECT_EQ(s.size(), 41u);  // N + N div 127 + 1 would be 38
  EXPECT_EQ(UnRle(s), ranked);
}

TEST(RunLengthCoding, BoundHoldsForRunsOfEveryShortLength) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes src;
    const std::size_t n = rng() % 3000;
    // Adds whole runs, so src may end up to four bytes longer than n; the bound below is therefore
    // taken from src.size(). Neighbouring runs can draw the same value and merge into longer ones.
    while (src.size() < n) {
      const std::size_t run = 1 + rng() % 5;
      const auto v = static_cast<std::uint8_t>(rng() % 4);
      src.insert(src.end(), run, v);
    }
    Bytes out(static_cast<std::size_t>(RunLengthEncodeBound(static_cast<std::int64_t>(src.size()))));
    const std::int64_t len = RunLengthEncode(src.data(), src.size(), out.data(), out.size());
    // The encoder gets the bound as its capacity, so a negative result here would mean that the
    // bound is too small.
    ASSERT_GE(len, 0) << "trial " << trial;
    out.resize(static_cast<std::size_t>(len));
    ASSERT_EQ(UnRle(out), src) << "trial " << trial;
  }
}

TEST(RunLengthCoding, InvalidOrOverrunningStreamsAreRefused) {
  Bytes out(10);
  const Bytes overrun = B({-126, 1});  // 127 copies into 10 bytes
  EXPECT_EQ(RunLengthDecode(overrun.data(), overrun.size(), out.data(), out.size()), kCodecCorrupt);
  // Announces five literals but holds two.
  const Bytes cutLiteral = B({5, 1, 2});
  EXPECT_EQ(RunLengthDecodedLength(cutLiteral.data(), cutLiteral.size()), kCodecCorrupt);
  const Bytes cutRepeat = B({-3});
  EXPECT_EQ(RunLengthDecodedLength(cutRepeat.data(), cutRepeat.size()), kCodecCorrupt);
  // By the repeat rule these would mean 128 and 129 copies, more than the 127 a group may hold, so
  // they are refused although a value byte follows.
  for (int h : {-127, -128}) {
    const Bytes bad = B({h, 1});
    EXPECT_EQ(RunLengthDecodedLength(bad.data(), bad.size()), kCodecCorrupt) << h;
  }
  // A zero control is an empty group and may stand anywhere; only the group 1, 5 yields data.
  const Bytes zeros = B({0, 0, 1, 5, 0});
  EXPECT_EQ(UnRle(zeros), B({5}));
}

TEST(CompressBlock, RoundTripsShortAndLargeSources) {
  // Covers sources shorter than a rank header, both sides of the 127-byte group limit and lengths
  // that need more than 16 bits.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 127u, 128u, 1000u, 65537u, 300001u}) {
    for (int alphabet : {1, 2, 50, 256}) {
      SCOPED_TRACE(std::to_string(n) + " bytes over " + std::to_string(alphabet));
      const Bytes src = Seeded(n, static_cast<unsigned>(n + static_cast<std::size_t>(alphabet)), alphabet);
      Bytes work = src;
      Bytes block;
      const std::int32_t len = CompressBlock(work.data(), static_cast<std::int64_t>(n), block);
      ASSERT_GE(len, 0);
      EXPECT_LE(len, CompressBound(static_cast<std::int64_t>(n)));
      Bytes delta = src;
      DeltaEncode(delta.data(), delta.size());
      EXPECT_EQ(work, delta);  // the call delta-codes its source in place
      Bytes back;
      ASSERT_EQ(DecompressBlock(block.data(), block.size(), back, static_cast<std::int64_t>(n)),
                static_cast<std::int64_t>(n));
      EXPECT_EQ(back, src);
    }
  }
}

TEST(CompressBlock, FirstFourBytesGiveTheRunLengthStreamLength) {
  Bytes src(4, 0);
  const Bytes block = Compress(src);
  // 4 zero bytes -> the 37-byte rank block -> its run-length stream.
  const Bytes inner = Rle(Rank(Bytes(4, 0)));
  EXPECT_EQ(block, Rank(inner));
  // The outer rank block starts with the length of its own source, which is the run-length stream.
  // Two bytes are enough to read so short a length.
  EXPECT_EQ(static_cast<std::size_t>(block[0] | block[1] << 8), inner.size());
}

// A block one byte shorter, or with any one byte changed, must either decode
// to something or be refused; never crash or read outside the block.
TEST(CompressBlock, DamagedBlocksAreRefusedOrDecodedSafely) {
  const Bytes src = Seeded(700, 9, 30);
  const Bytes block = Compress(src);
  Bytes back;
  for (std::size_t cut = 0; cut < block.size(); ++cut) {
    Bytes shorter(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
    // No expected length is passed, so a shortened block may decode to any size, but back must
    // then have exactly the size returned.
    const std::int64_t n = DecompressBlock(shorter.data(), shorter.size(), back);
    if (n >= 0) {
      EXPECT_EQ(back.size(), static_cast<std::size_t>(n));
    }
  }
  for (std::size_t i = 0; i < block.size(); ++i) {
    Bytes bad = block;
    // XOR with a nonzero value changes the byte whatever it held.
    bad[i] ^= 0xA5;
    // With 700 given as the expected length, damage that alters the decoded size must end in an
    // error.
    const std::int64_t n = DecompressBlock(bad.data(), bad.size(), back, 700);
    if (n >= 0) {
      EXPECT_EQ(n, 700);
    }
  }
}

TEST(CompressBlock, HeadersThatDoNotFitTheBlockAreRefused) {
  Bytes block = Rank(Bytes(4, 0));
  Bytes out(64);
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  // Each case changes one header byte. Byte 3 is the top byte of N, so 0x80 sets its sign; bytes 4
  // and 8 are the low bytes of the two offsets, and 200 lies beyond the 37-byte block. H = 255
  // would need a table of 256 entries.
  const Case cases[] = {
      {"huge N", 3, 0x7F}, {"negative N", 3, 0x80}, {"1-bit area past end", 4, 200},
      {"4-bit area past end", 8, 200}, {"H below 19", 12, 18}, {"H past end", 12, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = block;
    bad[c.at] = c.value;
    EXPECT_EQ(RankDecode(bad.data(), bad.size(), out.data(), out.size()), kCodecCorrupt);
  }
  // A class-3 byte whose rank lies beyond the stored table.
  Bytes src(4, 0);
  for (int v = 0; v < 20; ++v) src.push_back(static_cast<std::uint8_t>(v + 1));  // ranks 19 and 20 are used, H = 21
  Bytes ok = Rank(src);
  ASSERT_EQ(ok[12], 21);
  // Header 13, table H + 1 = 22, then 24 / 4 + 1 = 7 class bytes: the byte area starts at 42. Its
  // bytes hold the rank less 19, so 5 stands for rank 24 while the table ends at rank 21.
  const std::size_t byteArea = 13 + 22 + src.size() / 4 + 1;
  ok[byteArea] = 5;  // rank 24 > H
  Bytes big(64);
  EXPECT_EQ(RankDecode(ok.data(), ok.size(), big.data(), big.size()), kCodecCorrupt);
  // Capacity smaller than N.
  const Bytes good = Rank(Bytes(40, 1));
  // big has room for 64 bytes; the refusal must come from the capacity passed in, one less than
  // the 40 bytes stored.
  EXPECT_EQ(RankDecode(good.data(), good.size(), big.data(), 39), kCodecCorrupt);
}

TEST(Planes, SplitKeepsTheRestAndJoinInverts) {
  Bytes v;
  for (int i = 0; i < 10; ++i) v.push_back(static_cast<std::uint8_t>(i));
  ASSERT_EQ(SplitPlanes(v.data(), v.size(), 4), 0);
  // Ten bytes hold two whole groups of four. The first bytes of both groups come first (0, 4),
  // then the second ones (1, 5) and so on; 8 and 9 fill no group and stay at the end.
  EXPECT_EQ(v, B({0, 4, 1, 5, 2, 6, 3, 7, 8, 9}));
  ASSERT_EQ(JoinPlanes(v.data(), v.size(), 4), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], i);

  for (int k = 1; k <= 8; ++k) {
    // 103 is prime, so each plane count from 2 to 8 leaves a rest that must survive.
    const Bytes src = Seeded(103, static_cast<unsigned>(k), 256);
    Bytes w = src;
    ASSERT_EQ(SplitPlanes(w.data(), w.size(), k), 0);
    ASSERT_EQ(JoinPlanes(w.data(), w.size(), k), 0);
    EXPECT_EQ(w, src) << k;
  }
  for (int k : {0, 9, -1}) {
    Bytes w = B({1, 2, 3});
    EXPECT_EQ(SplitPlanes(w.data(), w.size(), k), kCodecBadPlaneCount);
    EXPECT_EQ(JoinPlanes(w.data(), w.size(), k), kCodecBadPlaneCount);
    // A bad plane count must be refused before any byte is moved.
    EXPECT_EQ(w, B({1, 2, 3}));
  }
}

TEST(Framing, LengthsLeadAndAreCheckedAgainstTheData) {
  const Bytes src = Seeded(5000, 1, 7);
  const Bytes framed = CompressFramed(src.data(), src.size());
  ASSERT_GT(framed.size(), 8u);
  // The frame starts with two little-endian lengths of four bytes each, source then block. 5000 is
  // 136 + 19 * 256, so two bytes show it in full.
  EXPECT_EQ(framed[0] | framed[1] << 8, 5000);
  EXPECT_EQ(static_cast<std::size_t>(framed[4] | framed[5] << 8 | framed[6] << 16) + 8, framed.size());
  Bytes back;
  std::size_t used = 0;
  ASSERT_EQ(DecompressFramed(framed.data(), framed.size(), back, &used), 5000);
  EXPECT_EQ(back, src);
  // The count of bytes used includes the eight bytes of lengths.
  EXPECT_EQ(used, framed.size());

  Bytes bad = framed;
  // The low byte goes from 136 to 1, so the frame now claims 4865 bytes while the block decodes to
  // 5000.
  bad[0] = 1;  // source length disagrees with the block
  EXPECT_EQ(DecompressFramed(bad.data(), bad.size(), back), kCodecCorrupt);
  bad = framed;
  bad[6] = 0x7F;  // block longer than the data
  EXPECT_EQ(DecompressFramed(bad.data(), bad.size(), back), kCodecCorrupt);
  // Seven bytes cannot hold the two lengths.
  EXPECT_EQ(DecompressFramed(framed.data(), 7, back), kCodecCorrupt);
}

}  // namespace

// ---- compressed blocks inside XML -------------------------------------------------

namespace {

TEST(CompressedBlockXml, WritesTheThreeChildrenAndReadsThemBack) {
  // The defaults are shared by the whole process, so they are reset here lest settings left by
  // another test change the XML.
  XmlDefaults() = TXmlDefaults{};
  TsdXmlDocument doc("R");
  TMemoryStream64 src;
  src.WriteBuffer("\0\0\0\0", 4);
  WriteCompressedBlock(*doc.Root(), "Blk", src);
  EXPECT_EQ(src.Size(), 4);
  Bytes zeros(4, 0);
  const Bytes block = Compress(zeros);
  const TXmlNode* blk = doc.Root()->FindChild("Blk");
  ASSERT_NE(blk, nullptr);
  EXPECT_EQ(blk->ReadInt("SourceSize", 0), 4);
  EXPECT_EQ(blk->ReadInt("CompressedSize", 0), static_cast<int>(block.size()));
  Bytes stored(block.size());
  blk->FindChild("Buffer")->ReadBinary(stored.data(), stored.size());
  EXPECT_EQ(stored, block);

  TMemoryStream64 back;
  // Old content shows that reading replaces the stream and does not append: the size must be 4 and
  // not 7, with the position back at 0.
  back.WriteBuffer("old", 3);
  ReadCompressedBlock(*doc.Root(), "Blk", back);
  ASSERT_EQ(back.Size(), 4);
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(std::memcmp(back.Memory(), "\0\0\0\0", 4), 0);

  TMemoryStream64 empty;
  // An empty stream writes no element at all.
  WriteCompressedBlock(*doc.Root(), "None", empty);
  EXPECT_EQ(doc.Root()->FindChild("None"), nullptr);
  ReadCompressedBlock(*doc.Root(), "None", back);  // absent: untouched
  EXPECT_EQ(back.Size(), 4);
}

TEST(CompressedBlockXml, DamagedElementsAreRefused) {
  XmlDefaults() = TXmlDefaults{};
  TsdXmlDocument doc;
  TMemoryStream64 out;
  // A claims far more bytes than its Buffer holds and must fail before decompression. B has the
  // three bytes it claims, so it gets as far as the decompressor, which cannot find even a whole
  // rank header in them.
  doc.LoadFromText("<R><A><SourceSize>4</SourceSize><CompressedSize>2000000000</CompressedSize><Buffer>AAAA</Buffer></A>"
                   "<B><SourceSize>4</SourceSize><CompressedSize>3</CompressedSize><Buffer>AAAA</Buffer></B>"
                   "<C><SourceSize>4</SourceSize><CompressedSize>3</CompressedSize></C></R>");
  try {
    ReadCompressedBlock(*doc.Root(), "A", out);
    // Reached if nothing was thrown; it fails the test and leaves it at once.
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_STREQ(e.what(), "Missing data in binary stream");
  }
  try {
    ReadCompressedBlock(*doc.Root(), "B", out);
    FAIL();
  } catch (const EStorageError& e) {
    EXPECT_STREQ(e.what(), "Unable to decompress");
  }
  // Puts a byte in the stream so that the size of 0 below shows it was emptied, even though
  // SourceSize says 4.
  out.WriteBuffer("x", 1);
  ReadCompressedBlock(*doc.Root(), "C", out);  // no Buffer: an empty block
  EXPECT_EQ(out.Size(), 0);
}

}  // namespace
