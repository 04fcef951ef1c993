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
    const std::uint16_t entry = entries_[bits.Peek(longest_)];
    const unsigned length = entry & kLengthMask;
    if (length == 0 || !bits.Skip(length)) return -1;
    return entry >> kLengthBits;
  }

 private:
  // An entry holds the symbol above the code's length; length 0 is no code.
  static constexpr unsigned kLengthBits = 5;
  static constexpr std::uint16_t kLengthMask = (1u << kLengthBits) - 1;

  std::vector<std::uint16_t> entries_ = std::vector<std::uint16_t>(1, 0);
  unsigned longest_ = 0;
};

// The order of `count` bits reversed (the lowest becomes the highest).
std::uint32_t ReverseBits(std::uint32_t value, unsigned count);

}  // namespace unzip::methods
