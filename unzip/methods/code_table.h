// A lookup table that decodes prefix codes read least significant bit
// first: Deflate64's Huffman codes and Implode's Shannon-Fano codes alike.
// Each method works out its codes by its own rule and hands them over.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "unzip/methods/bit_reader.h"

namespace unzip::methods {

class CodeTable {
 public:
  // The longest code any method uses.
  static constexpr unsigned kMaxLength = 16;

  // Builds the table from each symbol's code, its first bit the lowest, and
  // length (0: the symbol has no code). False when two codes overlap or a
  // length passes kMaxLength.
  bool Build(std::span<const std::uint16_t> codes, std::span<const std::uint8_t> lengths);
  // Builds Deflate's canonical codes from the lengths alone (shorter codes
  // first, then by symbol). False when the lengths ask for more codes than
  // there are; a code that is not complete is kept, and its unused bit
  // patterns decode as damage.
  bool BuildCanonical(std::span<const std::uint8_t> lengths);

  // The next symbol; -1 when the bits match no code or the data ends.
  int Decode(BitReader& bits) const {
    bits.Fill(longest_);
    std::uint32_t entry = entries_[bits.Peek(root_)];
    if ((entry & kLink) != 0) {
      // A code longer than the root: its further bits index the sub-table.
      entry =
          entries_[(entry >> kValueShift) + (bits.Peek(root_ + (entry & kLengthMask)) >> root_)];
    }
    const unsigned length = entry & kLengthMask;
    if (length == 0 || !bits.Skip(length)) return -1;
    return static_cast<int>(entry >> kValueShift);
  }

 private:
  // Codes up to kRootBits long are looked up in one step; a longer one in a
  // sub-table of its first kRootBits bits, as long as the longest code that
  // shares them. So a table costs about as much to build as its codes, not
  // 2^16 entries for one long code (blocks of a few bytes each build theirs).
  static constexpr unsigned kRootBits = 9;
  // An entry: the length of its code (0: no code) and the symbol above it;
  // or, with kLink, the sub-table's bits beyond the root and its start.
  static constexpr unsigned kLengthBits = 5;
  static constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;
  static constexpr std::uint32_t kLink = 1u << kLengthBits;
  static constexpr unsigned kValueShift = kLengthBits + 1;
  // The most symbols a table takes (as when an entry held 16 bits).
  static constexpr std::size_t kMaxSymbols = std::size_t{1} << (16 - kLengthBits);

  std::vector<std::uint32_t> entries_ = std::vector<std::uint32_t>(1, 0);
  unsigned longest_ = 0;
  unsigned root_ = 0;
};

// The order of `count` bits reversed (the lowest becomes the highest).
std::uint32_t ReverseBits(std::uint32_t value, unsigned count);

}  // namespace unzip::methods
