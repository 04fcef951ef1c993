// For the decoders' tests and tools: the first entry of a zip archive, read
// from its local header (the archives here carry their sizes there), and
// the whole entry run through Decode.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "unzip/methods/decoder.h"

namespace unzip::methods::testing {

// Takes a zip archive from disk to decoded bytes: ReadFile loads it, FirstEntry cuts out the first
// entry's facts, CRC-32 and compressed data, and DecodeBytes runs Decode over them in memory.
// Crc32 of the result can then be held against the entry's stored value.
struct ZipEntry {
  EntryFacts facts;
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> data;  // the compressed data
};

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which FirstEntry refuses as too short.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::optional<ZipEntry> FirstEntry(const std::vector<std::uint8_t>& archive) {
  constexpr std::size_t kHeader = 30;
  auto word = [&](std::size_t at) { return std::uint16_t(archive[at] | archive[at + 1] << 8); };
  auto dword = [&](std::size_t at) {
    return std::uint32_t(word(at) | std::uint32_t{word(at + 2)} << 16);
  };
  // The size test must come first: it covers the fixed 30-byte header, whose last field read is at
  // 28.
  if (archive.size() < kHeader || dword(0) != 0x04034B50) return std::nullopt;
  ZipEntry entry;
  entry.facts.flags = word(6);
  entry.facts.method = word(8);
  entry.crc = dword(14);
  entry.facts.compressed_size = dword(18);
  entry.facts.uncompressed_size = dword(22);
  const std::size_t start = kHeader + word(26) + word(28);
  // Flag bit 3 means the sizes follow the data instead of standing in this header, so the data's
  // end would be unknown.
  if ((entry.facts.flags & 8) != 0 || start + entry.facts.compressed_size > archive.size()) {
    return std::nullopt;
  }
  entry.data.assign(
      archive.begin() + static_cast<std::ptrdiff_t>(start),
      archive.begin() + static_cast<std::ptrdiff_t>(start + entry.facts.compressed_size));
  return entry;
}

struct Decoded {
  DecodeStatus status = DecodeStatus::kDone;
  std::vector<std::uint8_t> bytes;
};

// Feeds `data` to Decode in pieces of at most `piece` bytes.
inline Decoded DecodeBytes(const EntryFacts& facts, const std::vector<std::uint8_t>& data,
                           std::size_t piece = 4096) {
  std::size_t next = 0;
  Decoded decoded;
  const ReadCompressed read = [&](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
    // A count of 0 tells Decode the data has ended, so `piece` must be at least 1. The copy is
    // then skipped, as an empty vector's data() may be null.
    const std::size_t count = std::min({size, piece, data.size() - next});
    if (count > 0) std::memcpy(buffer, data.data() + next, count);
    next += count;
    return static_cast<std::ptrdiff_t>(count);
  };
  const WriteDecoded write = [&](const std::uint8_t* bytes, std::size_t size) {
    // Output is kept even when decoding later fails, so callers can check how much was written.
    decoded.bytes.insert(decoded.bytes.end(), bytes, bytes + size);
    return true;
  };
  decoded.status = Decode(facts, read, write);
  return decoded;
}

inline std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace unzip::methods::testing
