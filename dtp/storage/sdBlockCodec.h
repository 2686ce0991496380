#pragma once
// The block codec that pictures are stored with: byte delta, frequency-rank
// coding, run-length coding and rank coding again. Blocks written here are
// read by any other implementation of the same format and the other way round.
//
// Stage functions never throw. Decoders check every count, offset and length
// against the bytes actually given before writing or allocating; a damaged
// block gives kCodecCorrupt and nothing else.

#include <cstddef>
#include <cstdint>
#include <vector>

// Results below zero.
inline constexpr std::int32_t kCodecCorrupt = -1;        // damaged or inconsistent input
inline constexpr std::int32_t kCodecTooLarge = -2;       // beyond the format's signed 32-bit sizes
inline constexpr std::int32_t kCodecBadPlaneCount = -4;  // SplitPlanes/JoinPlanes with k outside 1..8

// ---- stages -------------------------------------------------------------------

// Each byte becomes its difference to the byte before (the first to 0), mod 256.
void DeltaEncode(std::uint8_t* bytes, std::size_t n) noexcept;
void DeltaEncode(const std::uint8_t* source, std::uint8_t* dest, std::size_t n) noexcept;
// The running sum mod 256; the inverse of DeltaEncode.
void DeltaDecode(std::uint8_t* bytes, std::size_t n) noexcept;
void DeltaDecode(const std::uint8_t* source, std::uint8_t* dest, std::size_t n) noexcept;

// Largest rank-coded block for n source bytes: N + N div 4 + 272.
std::int64_t RankEncodeBound(std::int64_t n) noexcept;
// Rank-codes n bytes into output, which must hold RankEncodeBound(n) bytes.
// Returns the block length, or kCodecTooLarge when n does not fit the format.
std::int32_t RankEncode(const std::uint8_t* source, std::int64_t n, std::uint8_t* output) noexcept;
// Checks a rank-coded block (header, table, areas) and returns its N, or kCodecCorrupt.
std::int32_t RankDecodedLength(const std::uint8_t* block, std::size_t length) noexcept;
// Decodes a block into output (capacity bytes); returns N, or kCodecCorrupt when
// the block is damaged or N exceeds the capacity.
std::int32_t RankDecode(const std::uint8_t* block, std::size_t length, std::uint8_t* output,
                        std::size_t capacity) noexcept;

// Largest run-length stream for n bytes. Runs of exactly three equal bytes cost
// one byte more than they save, so the worst case is about 4n/3.
std::int64_t RunLengthEncodeBound(std::int64_t n) noexcept;
// Greedy run-length coding; output holds `capacity` bytes. Returns the stream
// length, or kCodecTooLarge when the capacity (RunLengthEncodeBound) is too small.
std::int64_t RunLengthEncode(const std::uint8_t* source, std::size_t n, std::uint8_t* output,
                             std::size_t capacity) noexcept;
// The number of bytes a stream decodes to, or kCodecCorrupt for an invalid group
// (headers -127 and -128, a group cut off by the end).
std::int64_t RunLengthDecodedLength(const std::uint8_t* stream, std::size_t length) noexcept;
// Decodes into output; returns the bytes produced, or kCodecCorrupt when the
// stream is invalid or would overrun the capacity.
std::int64_t RunLengthDecode(const std::uint8_t* stream, std::size_t length, std::uint8_t* output,
                             std::size_t capacity) noexcept;

// ---- the whole pipeline --------------------------------------------------------

// Largest compressed block for n source bytes.
std::int64_t CompressBound(std::int64_t n) noexcept;
// Compresses n bytes into output (resized to the block) and returns the block
// length, or kCodecTooLarge. The source is delta-coded in place by the call.
std::int32_t CompressBlock(std::uint8_t* source, std::int64_t n, std::vector<std::uint8_t>& output);
// Restores the source of a compressed block into output (resized) and returns
// its length, or kCodecCorrupt. With expectedSize >= 0 a block of any other
// source length is refused before the output is allocated.
std::int64_t DecompressBlock(const std::uint8_t* block, std::size_t length, std::vector<std::uint8_t>& output,
                             std::int64_t expectedSize = -1);

// ---- byte planes ---------------------------------------------------------------

// With s = n div k, plane p holds bytes p, p + k, ... of the first s * k bytes;
// the planes follow one another and the last n - s * k bytes stay at the end.
// Returns 0, or kCodecBadPlaneCount (and does nothing) for k outside 1..8.
int SplitPlanes(std::uint8_t* bytes, std::size_t n, int k);
// The inverse of SplitPlanes.
int JoinPlanes(std::uint8_t* bytes, std::size_t n, int k);

// ---- binary-stream framing ------------------------------------------------------
// Signed 32-bit source length, signed 32-bit compressed length, then the block.

inline constexpr std::size_t kFrameHeaderSize = 8;
// Compresses a copy of the source (the source stays as it is) and returns the
// framed bytes; empty when n does not fit the format.
std::vector<std::uint8_t> CompressFramed(const std::uint8_t* source, std::size_t n);
// Reads one frame from the start of data: checks both lengths against the bytes
// there, decompresses into output and returns the source length, or kCodecCorrupt.
// `consumed` receives the frame's length when given.
std::int64_t DecompressFramed(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& output,
                              std::size_t* consumed = nullptr);
