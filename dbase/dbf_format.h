// The stored form of a table's header, as opening a table and the table
// check both read it: the little-endian words, the header sizes, and where
// the two header forms keep their descriptors.
#pragma once

#include <cstdint>

namespace dbase::dbf_format {

constexpr std::uint32_t kMaxHeader = 4129;  // 128 fields
constexpr std::uint32_t kDbase2Header = 521;

inline std::uint32_t Word16(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8); }
inline std::uint32_t Word32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Where the descriptors start, how long each is, and where in one its
// length and decimals stand.
struct DescriptorLayout {
  std::uint32_t first_descriptor, descriptor_size, length_at, decimals_at;
};
constexpr DescriptorLayout kDbase3{32, 32, 16, 17};
constexpr DescriptorLayout kDbase2{8, 16, 12, 15};

}  // namespace dbase::dbf_format
