// Slot types for record buffers: callers declare a table's buffer as a packed
// struct of these, in field order, after one deletion-flag byte. Each type
// has exactly the size the engine's BufferSize rule gives its field, and all
// are trivial (zero them with `Buffer b{}` or memset).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#pragma pack(push, 1)

// C field of length N (N + 1 bytes): a length byte and N characters.
template <int N>
struct TextSlot {
  static_assert(N >= 0 && N <= 255);
  std::uint8_t length;
  char text[N == 0 ? 1 : N];

  std::string_view View() const {
    std::size_t k = length < N ? length : N;
    return std::string_view(text, k);
  }
  // Stores at most N characters.
  void Set(std::string_view value) {
    std::size_t k = value.size() < std::size_t(N) ? value.size() : std::size_t(N);
    if (k > 0) std::memcpy(text, value.data(), k);
    length = static_cast<std::uint8_t>(k);
  }
};
template <>
struct TextSlot<0> {
  std::uint8_t length;
  std::string_view View() const { return {}; }
  void Set(std::string_view) { length = 0; }
};

// D field (11 bytes): a date text of up to 10 characters.
using DateSlot = TextSlot<10>;

// N field with decimals (6 bytes): the 48-bit real. Byte 0 is the exponent
// biased by 129 (0 means zero), bytes 1..5 a 39-bit fraction, least
// significant byte first, with the sign in the top bit of byte 5.
struct Real48 {
  std::uint8_t bytes[6];

  // Exact: 39 fraction bits fit a double's 52.
  double Value() const {
    if (bytes[0] == 0) return 0.0;
    std::uint64_t fraction = std::uint64_t(bytes[1]) | std::uint64_t(bytes[2]) << 8 |
                             std::uint64_t(bytes[3]) << 16 | std::uint64_t(bytes[4]) << 24 |
                             std::uint64_t(bytes[5] & 0x7F) << 32;
    std::uint64_t bits =
        std::uint64_t(bytes[5] & 0x80) << 56 | std::uint64_t(bytes[0] + 894) << 52 | fraction << 13;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Rounds to the nearest real (ties to even). Values too small for the
  // layout, NaN and zero give zero; values too large give the largest real
  // of their sign.
  static Real48 From(double value) {
    Real48 r{};
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint64_t sign = bits >> 63;
    int exponent = int(bits >> 52 & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    if (exponent == 0) return r;                       // zero or subnormal
    if (exponent == 0x7FF && mantissa != 0) return r;  // NaN
    std::uint64_t fraction = mantissa >> 13;
    std::uint64_t rest = mantissa & 0x1FFF;
    if (exponent != 0x7FF && (rest > 0x1000 || (rest == 0x1000 && (fraction & 1)))) {
      if (++fraction == std::uint64_t(1) << 39) {
        fraction = 0;
        ++exponent;
      }
    }
    int e = exponent - 894;
    if (e < 1) return r;
    if (e > 255 || exponent == 0x7FF) {
      e = 255;
      fraction = (std::uint64_t(1) << 39) - 1;
    }
    r.bytes[0] = static_cast<std::uint8_t>(e);
    for (int i = 0; i < 5; ++i) r.bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    r.bytes[5] = static_cast<std::uint8_t>((r.bytes[5] & 0x7F) | (sign << 7));
    return r;
  }
};

// N field without decimals and M field (4 bytes): signed 32-bit, little-endian.
struct Int32Slot {
  std::uint8_t bytes[4];

  std::int32_t Value() const {
    std::uint32_t u = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                      std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<std::int32_t>(u);
  }
  void Set(std::int32_t value) {
    std::uint32_t u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
};

// L field (1 byte): 1 true, 0 false.
using LogicalSlot = std::uint8_t;

// The deletion flag that opens every buffer: 1 deleted, 0 live.
using DeletionFlag = std::uint8_t;

#pragma pack(pop)

// The bytes of a field's slot in a record buffer (the BufferSize rule): C of
// length n n + 1, D length + 3 (11 for the usual 8), L 1, N with decimals
// 6, N without decimals and M 4, any other type none. constexpr, so a
// caller's packed buffer can be checked against its field list when built.
constexpr int SlotBytes(char type, int length, int decimals) {
  switch (type) {
    case 'C': return length + 1;
    case 'D': return length + 3;
    case 'L': return int(sizeof(LogicalSlot));
    case 'N': return decimals > 0 ? int(sizeof(Real48)) : int(sizeof(Int32Slot));
    case 'M': return int(sizeof(Int32Slot));
    default: return 0;
  }
}

static_assert(sizeof(TextSlot<6>) == 7 && sizeof(TextSlot<255>) == 256);
static_assert(std::is_trivial_v<TextSlot<6>> && std::is_trivial_v<Real48> &&
              std::is_trivial_v<Int32Slot>);
static_assert(sizeof(DateSlot) == 11 && sizeof(Real48) == 6 && sizeof(Int32Slot) == 4);
