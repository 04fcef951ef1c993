// Filling the lookup table: a code of length L fills every entry whose
// lowest L bits are the code.
#include "unzip/methods/code_table.h"

#include <algorithm>
#include <array>

namespace unzip::methods {

std::uint32_t ReverseBits(std::uint32_t value, unsigned count) {
  std::uint32_t reversed = 0;
  for (unsigned i = 0; i < count; ++i) {
    reversed = (reversed << 1) | (value & 1);
    value >>= 1;
  }
  return reversed;
}

bool CodeTable::Build(std::span<const std::uint16_t> codes, std::span<const std::uint8_t> lengths) {
  if (codes.size() != lengths.size() || lengths.size() >= (1u << (16 - kLengthBits))) return false;
  const unsigned longest = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
  if (longest > kMaxLength) return false;
  longest_ = longest;
  entries_.assign(std::size_t{1} << longest, 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const std::uint32_t code = codes[symbol] & ((1u << length) - 1);
    const auto entry = static_cast<std::uint16_t>((symbol << kLengthBits) | length);
    for (std::uint32_t index = code; index < entries_.size(); index += 1u << length) {
      if (entries_[index] != 0) return false;  // another code is a prefix of this one
      entries_[index] = entry;
    }
  }
  return true;
}

bool CodeTable::BuildCanonical(std::span<const std::uint8_t> lengths) {
  constexpr unsigned kDeflateLongest = 15;
  std::array<std::uint16_t, kDeflateLongest + 1> per_length{};
  for (const std::uint8_t length : lengths) {
    if (length > kDeflateLongest) return false;
    ++per_length[length];
  }
  per_length[0] = 0;
  // The first code of each length, and whether the lengths over-fill the code space.
  std::array<std::uint32_t, kDeflateLongest + 2> next{};
  std::uint32_t code = 0;
  for (unsigned length = 1; length <= kDeflateLongest; ++length) {
    code = (code + per_length[length - 1]) << 1;
    next[length] = code;
    if (next[length] + per_length[length] > (1u << length)) return false;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    codes[symbol] = static_cast<std::uint16_t>(ReverseBits(next[length]++, length));
  }
  return Build(codes, lengths);
}

}  // namespace unzip::methods
