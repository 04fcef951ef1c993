// Filling the lookup table: its root entries, then the sub-tables of the
// codes longer than the root.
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
  if (codes.size() != lengths.size() || lengths.size() >= kMaxSymbols) return false;
  const unsigned longest = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
  if (longest > kMaxLength) return false;
  longest_ = longest;
  root_ = std::min(longest, kRootBits);
  const std::uint32_t root_mask = (1u << root_) - 1;
  auto code_of = [&](std::size_t symbol) {
    return static_cast<std::uint32_t>(codes[symbol]) & ((1u << lengths[symbol]) - 1);
  };
  // Each sub-table as long as the longest code under its root entry.
  std::vector<std::uint8_t> beyond(std::size_t{1} << root_, 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] <= root_) continue;
    std::uint8_t& bits = beyond[code_of(symbol) & root_mask];
    bits = std::max<std::uint8_t>(bits, static_cast<std::uint8_t>(lengths[symbol] - root_));
  }
  entries_.assign(beyond.size(), 0);
  for (std::size_t index = 0; index < beyond.size(); ++index) {
    if (beyond[index] == 0) continue;
    entries_[index] =
        static_cast<std::uint32_t>(entries_.size() << kValueShift) | kLink | beyond[index];
    entries_.resize(entries_.size() + (std::size_t{1} << beyond[index]), 0);
  }
  // A code of length L fills every entry whose lowest L bits are the code;
  // an entry already taken (a link included) means one code is a prefix of another.
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const std::uint32_t code = code_of(symbol);
    const auto entry = static_cast<std::uint32_t>((symbol << kValueShift) | length);
    std::size_t start = 0, end = beyond.size(), index = code, step = std::size_t{1} << length;
    if (length > root_) {
      const std::uint32_t link = entries_[code & root_mask];
      start = link >> kValueShift;
      end = start + (std::size_t{1} << (link & kLengthMask));
      index = start + (code >> root_);
      step = std::size_t{1} << (length - root_);
    }
    for (; index < end; index += step) {
      if (entries_[index] != 0) return false;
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
