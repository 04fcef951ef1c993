// The compression methods of the DOS archivers that no library decodes:
// Shrink (1), Reduce (2-5), Implode (6) and Deflate64 (9). One entry's data
// is pulled from a reader and pushed to a writer in pieces, so memory stays
// bounded whatever the entry's size. Each method is a module of its own
// behind this one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace unzip::methods {

// What the archive says of the entry, as far as a decoder needs it.
struct EntryFacts {
  std::uint16_t method = 0;             // the entry's compression method
  std::uint16_t flags = 0;              // the general purpose bit flag (Implode reads bits 1, 2)
  std::uint64_t uncompressed_size = 0;  // the declared size: Reduce and Implode stop there
  std::uint64_t compressed_size = 0;
};

// Fills up to `size` bytes of the entry's compressed data; 0 at its end,
// -1 when the archive cannot be read.
using ReadCompressed = std::function<std::ptrdiff_t(std::uint8_t* buffer, std::size_t size)>;
// Takes decoded bytes; false stops the decoding (a failed write, a bound).
using WriteDecoded = std::function<bool(const std::uint8_t* data, std::size_t size)>;

enum class DecodeStatus {
  kDone,          // every byte of the entry decoded and written
  kDamaged,       // the data breaks the method's rules or ends early
  kReadFailed,    // the reader said -1
  kWriteStopped,  // the writer said false
  kUnsupported,   // not one of the methods here
};

// Whether the method is one of those decoded here.
bool Decodes(std::uint16_t method);

// Decodes one entry. The CRC-32 check is the caller's.
DecodeStatus Decode(const EntryFacts& entry, const ReadCompressed& read,
                    const WriteDecoded& write);

}  // namespace unzip::methods
