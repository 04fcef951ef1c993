// The stored trees, their codes, and the literals and copies they code.
#include "unzip/methods/implode.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "unzip/methods/code_table.h"

namespace unzip::methods {

namespace {

constexpr std::uint16_t kEightKilobyteFlag = 1u << 1;
constexpr std::uint16_t kLiteralTreeFlag = 1u << 2;
constexpr std::size_t kLiteralValues = 256;
constexpr std::size_t kLengthValues = 64;
constexpr std::size_t kDistanceValues = 64;
constexpr unsigned kLongLength = 63;  // a length code followed by 8 more bits

// Reads one tree: a byte giving how many bytes follow, less one; each of
// them gives, in its high half, how many consecutive values (less one) and,
// in its low half, their bit length (less one). Then the codes: the values
// sorted by bit length (stable), walked from the longest down, each code
// the last one plus an increment that is 1 << (16 - length) for the length
// last seen; the codes' bits reversed, so they read first bit lowest.
bool ReadTree(BitReader& bits, std::size_t value_count, CodeTable& table) {
  std::uint32_t byte_count = 0;
  if (!bits.Read(8, byte_count)) return false;
  ++byte_count;
  std::vector<std::uint8_t> lengths;
  lengths.reserve(value_count);
  for (std::uint32_t i = 0; i < byte_count; ++i) {
    std::uint32_t byte = 0;
    if (!bits.Read(8, byte)) return false;
    const std::size_t run = (byte >> 4) + 1;
    if (run > value_count - lengths.size()) return false;
    lengths.insert(lengths.end(), run, static_cast<std::uint8_t>((byte & 0x0F) + 1));
  }
  if (lengths.size() != value_count) return false;

  std::vector<std::uint16_t> order(value_count);
  std::iota(order.begin(), order.end(), std::uint16_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return lengths[a] < lengths[b]; });
  std::vector<std::uint16_t> codes(value_count);
  std::uint32_t code = 0;
  std::uint32_t increment = 0;
  unsigned last_length = 0;
  for (std::size_t i = value_count; i-- > 0;) {
    const std::uint16_t value = order[i];
    code += increment;
    if (code > 0xFFFF) return false;  // more codes than 16 bits hold
    if (lengths[value] != last_length) {
      last_length = lengths[value];
      increment = 1u << (16 - last_length);
    }
    // The code is the top `length` bits of the 16; read first bit lowest.
    codes[value] = static_cast<std::uint16_t>(ReverseBits(code >> (16 - last_length), last_length));
  }
  return table.Build(codes, lengths);
}

}  // namespace

DecodeStatus Explode(std::uint16_t flags, BitReader& bits, OutputWindow& out) {
  const bool literal_tree = (flags & kLiteralTreeFlag) != 0;
  const unsigned low_distance_bits = (flags & kEightKilobyteFlag) != 0 ? 7 : 6;
  const std::uint32_t minimum_length = literal_tree ? 3 : 2;

  CodeTable literals;
  CodeTable lengths;
  CodeTable distances;
  if (literal_tree && !ReadTree(bits, kLiteralValues, literals)) return bits.EndStatus();
  if (!ReadTree(bits, kLengthValues, lengths) || !ReadTree(bits, kDistanceValues, distances)) {
    return bits.EndStatus();
  }

  while (out.remaining() > 0) {
    std::uint32_t is_literal = 0;
    if (!bits.Read(1, is_literal)) return bits.EndStatus();
    if (is_literal != 0) {
      std::uint32_t byte = 0;
      if (literal_tree) {
        const int symbol = literals.Decode(bits);
        if (symbol < 0) return bits.EndStatus();
        byte = static_cast<std::uint32_t>(symbol);
      } else if (!bits.Read(8, byte)) {
        return bits.EndStatus();
      }
      if (!out.Put(static_cast<std::uint8_t>(byte))) return out.status();
      continue;
    }
    std::uint32_t low_distance = 0;
    if (!bits.Read(low_distance_bits, low_distance)) return bits.EndStatus();
    const int high_distance = distances.Decode(bits);
    if (high_distance < 0) return bits.EndStatus();
    const int length_code = lengths.Decode(bits);
    if (length_code < 0) return bits.EndStatus();
    std::uint32_t length = static_cast<std::uint32_t>(length_code);
    if (length == kLongLength) {
      std::uint32_t more = 0;
      if (!bits.Read(8, more)) return bits.EndStatus();
      length += more;
    }
    length += minimum_length;
    const std::uint32_t distance =
        ((static_cast<std::uint32_t>(high_distance) << low_distance_bits) | low_distance) + 1;
    if (!out.Copy(distance, length)) return out.status();
  }
  return DecodeStatus::kDone;
}

}  // namespace unzip::methods
