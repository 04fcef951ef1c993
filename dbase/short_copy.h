// Copies and blank fills of field texts. Fields are mostly a few bytes long,
// where a library call costs more than the bytes: they are moved in
// overlapping words (16-byte chunks from 16 bytes on).
#pragma once

#include <cstdint>
#include <cstring>

namespace dbase {

inline void CopyShort(void* to, const void* from, std::size_t count) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  struct Chunk {
    unsigned char bytes[16];
  };
  if (count >= 16) {
    // Chunks from the front, the last one ending at the end.
    Chunk chunk;
    for (std::size_t at = 0; at + 16 < count; at += 16) {
      std::memcpy(&chunk, in + at, 16);
      std::memcpy(out + at, &chunk, 16);
    }
    std::memcpy(&chunk, in + count - 16, 16);
    std::memcpy(out + count - 16, &chunk, 16);
  } else if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + count - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + count - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + count - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
  }
}

inline void FillBlanks(void* to, std::size_t count) {
  auto* out = static_cast<unsigned char*>(to);
  if (count >= 8) {
    if (count > 16) {
      std::memset(out, ' ', count);
      return;
    }
    const std::uint64_t blanks = 0x2020202020202020ULL;
    std::memcpy(out, &blanks, 8);
    std::memcpy(out + count - 8, &blanks, 8);
  } else if (count >= 4) {
    const std::uint32_t blanks = 0x20202020U;
    std::memcpy(out, &blanks, 4);
    std::memcpy(out + count - 4, &blanks, 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = ' ';
  }
}

}  // namespace dbase
