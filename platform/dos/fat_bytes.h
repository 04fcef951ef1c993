// Little-endian fields of a FAT volume's boot sector, FATs and directory
// entries, read and written in place; shared by the layout and the volume.
#pragma once

#include <cstdint>

namespace fat {

inline std::uint32_t Get16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }
inline std::uint32_t Get32(const std::uint8_t* at) {
  return Get16(at) | (static_cast<std::uint32_t>(Get16(at + 2)) << 16);
}
inline void Put16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

}  // namespace fat
