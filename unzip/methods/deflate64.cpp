// Stored, fixed and dynamic blocks, one after the other.
#include "unzip/methods/deflate64.h"

#include <array>
#include <cstdint>

#include "unzip/methods/code_table.h"

namespace unzip::methods {

namespace {

// Decodes a chain of blocks into the output window until one is marked last. A block either
// carries raw bytes or sets up two code tables, one for literals and lengths and one for
// distances, which a shared loop then decodes from. Coded blocks rebuild the tables, while the
// window carries over, so a copy can reach into earlier blocks. The first step that fails ends the
// run with its status.
struct Base {
  std::uint16_t base;
  std::uint8_t extra;
};

// Length codes 257-285.
constexpr std::array<Base, 29> kLengths = {{
    {3, 0},  {4, 0},  {5, 0},  {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},  {11, 1}, {13, 1},
    {15, 1}, {17, 1}, {19, 2}, {23, 2},  {27, 2},  {31, 2},  {35, 3},  {43, 3},  {51, 3}, {59, 3},
    {67, 4}, {83, 4}, {99, 4}, {115, 4}, {131, 5}, {163, 5}, {195, 5}, {227, 5}, {3, 16},
}};

// Distance codes 0-31; 30 and 31 reach into the second 32 KiB.
constexpr std::array<Base, 32> kDistances = {{
    {1, 0},      {2, 0},      {3, 0},      {4, 0},      {5, 1},     {7, 1},     {9, 2},
    {13, 2},     {17, 3},     {25, 3},     {33, 4},     {49, 4},    {65, 5},    {97, 5},
    {129, 6},    {193, 6},    {257, 7},    {385, 7},    {513, 8},   {769, 8},   {1025, 9},
    {1537, 9},   {2049, 10},  {3073, 10},  {4097, 11},  {6145, 11}, {8193, 12}, {12289, 12},
    {16385, 13}, {24577, 13}, {32769, 14}, {49153, 14},
}};

// The order in which a dynamic block gives the code length code's lengths.
constexpr std::array<std::uint8_t, 19> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLiteralCodes = 288;  // 286 and 287 have lengths but never occur
constexpr unsigned kDistanceCodes = 32;

class Inflater {
 public:
  Inflater(BitReader& bits, OutputWindow& out) : bits_(bits), out_(out) {}

  // A last block that comes too soon still gives kDone here; Decode then compares the output with
  // the declared size.
  DecodeStatus Run() {
    bool last = false;
    while (!last) {
      std::uint32_t header = 0;
      if (!bits_.Read(3, header)) return bits_.EndStatus();
      // The lowest bit marks the last block and the two above it give the type: a header of 5
      // (binary 101) is a last, dynamic block.
      last = (header & 1) != 0;
      DecodeStatus status = DecodeStatus::kDone;
      switch (header >> 1) {
        case 0: status = Stored(); break;
        case 1: status = Fixed(); break;
        case 2: status = Dynamic(); break;
        default: return DecodeStatus::kDamaged;
      }
      if (status != DecodeStatus::kDone) return status;
    }
    return DecodeStatus::kDone;
  }

 private:
  DecodeStatus Stored() {
    // Drops only the rest of the header's byte. Whole bytes already in the bit store remain, so
    // the stored data must be read through bits_ too.
    bits_.AlignToByte();
    std::uint32_t length = 0;
    std::uint32_t complement = 0;
    if (!bits_.Read(16, length) || !bits_.Read(16, complement)) return bits_.EndStatus();
    // The second value is the first with its bits flipped: a length of 5 comes with 0xFFFA.
    if ((length ^ complement) != 0xFFFF) return DecodeStatus::kDamaged;
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint32_t byte = 0;
      if (!bits_.Read(8, byte)) return bits_.EndStatus();
      if (!out_.Put(static_cast<std::uint8_t>(byte))) return out_.status();
    }
    return DecodeStatus::kDone;
  }

  DecodeStatus Fixed() {
    std::array<std::uint8_t, kLiteralCodes> literal{};
    for (unsigned symbol = 0; symbol < kLiteralCodes; ++symbol) {
      // Canonical codes depend on how many symbols share a length, so 286 and 287 count too:
      // without them the first 9-bit code would be 396 instead of 400.
      literal[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    std::array<std::uint8_t, kDistanceCodes> distance{};
    distance.fill(5);
    if (!literals_.BuildCanonical(literal) || !distances_.BuildCanonical(distance)) {
      return DecodeStatus::kDamaged;
    }
    return Codes();
  }

  DecodeStatus Dynamic() {
    std::uint32_t literal_count = 0;
    std::uint32_t distance_count = 0;
    std::uint32_t length_count = 0;
    if (!bits_.Read(5, literal_count) || !bits_.Read(5, distance_count) ||
        !bits_.Read(4, length_count)) {
      return bits_.EndStatus();
    }
    // At most 31 + 257 = 288 literal codes and 31 + 1 = 32 distance codes, which is just what the
    // lengths array below holds.
    literal_count += 257;
    distance_count += 1;
    length_count += 4;
    std::array<std::uint8_t, kLengthOrder.size()> length_lengths{};
    for (std::uint32_t i = 0; i < length_count; ++i) {
      std::uint32_t length = 0;
      if (!bits_.Read(3, length)) return bits_.EndStatus();
      // Lengths the block doesn't send stay 0, so those symbols get no code.
      length_lengths[kLengthOrder[i]] = static_cast<std::uint8_t>(length);
    }
    CodeTable length_code;
    if (!length_code.BuildCanonical(length_lengths)) return DecodeStatus::kDamaged;

    // Both codes' lengths come as one sequence; a repeat may cross from one to the other.
    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
    const std::uint32_t total = literal_count + distance_count;
    std::uint32_t filled = 0;
    while (filled < total) {
      const int symbol = length_code.Decode(bits_);
      if (symbol < 0) return bits_.EndStatus();
      if (symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::uint32_t repeat = 0;
      bool read = true;
      if (symbol == 16) {
        // Symbol 16 repeats the length before it, so it can't come first.
        if (filled == 0) return DecodeStatus::kDamaged;
        value = lengths[filled - 1];
        read = bits_.Read(2, repeat);
        repeat += 3;
      } else if (symbol == 17) {
        read = bits_.Read(3, repeat);
        repeat += 3;
      } else {
        read = bits_.Read(7, repeat);
        repeat += 11;
      }
      if (!read) return bits_.EndStatus();
      // Tested before the fill, since one repeat can ask for up to 127 + 11 = 138 lengths.
      if (repeat > total - filled) return DecodeStatus::kDamaged;
      for (std::uint32_t i = 0; i < repeat; ++i) lengths[filled++] = value;
    }
    // Without an end code the block could never finish.
    if (lengths[kEndOfBlock] == 0) return DecodeStatus::kDamaged;
    const std::span<const std::uint8_t> all(lengths.data(), total);
    // Distance lengths may all be 0, as in a block of literals alone: the table still builds, and
    // only a copy would fail to decode.
    if (!literals_.BuildCanonical(all.first(literal_count)) ||
        !distances_.BuildCanonical(all.subspan(literal_count))) {
      return DecodeStatus::kDamaged;
    }
    return Codes();
  }

  // The literals and copies of one block, up to its end code.
  DecodeStatus Codes() {
    for (;;) {
      const int symbol = literals_.Decode(bits_);
      // Decode gives -1 for an unmatched code as well as for ended data; EndStatus calls both
      // damage unless the reader failed.
      if (symbol < 0) return bits_.EndStatus();
      if (symbol < 256) {
        if (!out_.Put(static_cast<std::uint8_t>(symbol))) return out_.status();
        continue;
      }
      if (symbol == kEndOfBlock) return DecodeStatus::kDone;
      const unsigned length_code = static_cast<unsigned>(symbol) - 257;
      // Stops 286 and 287, which would index past kLengths.
      if (length_code >= kLengths.size()) return DecodeStatus::kDamaged;
      std::uint32_t length = 0;
      // Code 269 has base 19 and 2 extra bits, so extra bits of 3 give length 22. With no extra
      // bits, Read takes nothing and yields 0.
      if (!bits_.Read(kLengths[length_code].extra, length)) return bits_.EndStatus();
      length += kLengths[length_code].base;
      const int distance_code = distances_.Decode(bits_);
      if (distance_code < 0) return bits_.EndStatus();
      // The index stays in range: neither block type builds more than 32 distance codes, the size
      // of kDistances.
      const Base& base = kDistances[static_cast<unsigned>(distance_code)];
      std::uint32_t distance = 0;
      if (!bits_.Read(base.extra, distance)) return bits_.EndStatus();
      distance += base.base;
      // Copy checks the distance only against the window's size, and the window starts out zeroed,
      // so a copy from before the output would pass as zeros.
      if (distance > out_.produced()) return DecodeStatus::kDamaged;  // before the start
      if (!out_.Copy(distance, length)) return out_.status();
    }
  }

  BitReader& bits_;
  OutputWindow& out_;
  CodeTable literals_;
  CodeTable distances_;
};

}  // namespace

DecodeStatus Inflate64(BitReader& bits, OutputWindow& out) { return Inflater(bits, out).Run(); }

}  // namespace unzip::methods
