// The follower sets, the probabilistic stage that reads through them, and
// the expander over the bytes it gives.
#include "unzip/methods/reduce.h"

#include <array>
#include <cstdint>

namespace unzip::methods {

namespace {

constexpr unsigned kMaxFollowers = 32;
constexpr std::uint8_t kDle = 144;

// Bits of an index into a set of `count` followers: enough for count - 1,
// and at least one (a set of one byte still takes a bit).
unsigned IndexBits(unsigned count) {
  unsigned bits = 1;
  while ((1u << bits) < count) ++bits;
  return bits;
}

// The probabilistic stage: each byte read plainly or as an index into the
// follower set of the byte before it.
class Followers {
 public:
  explicit Followers(BitReader& bits) : bits_(bits) {}

  // The 256 sets, stored from the set of byte 255 down to that of byte 0.
  bool ReadSets() {
    for (unsigned set = 256; set-- > 0;) {
      std::uint32_t count = 0;
      if (!bits_.Read(6, count) || count > kMaxFollowers) return false;
      counts_[set] = static_cast<std::uint8_t>(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t byte = 0;
        if (!bits_.Read(8, byte)) return false;
        sets_[set][i] = static_cast<std::uint8_t>(byte);
      }
    }
    return true;
  }

  bool Next(std::uint8_t& byte) {
    const unsigned count = counts_[last_];
    std::uint32_t value = 0;
    if (count == 0) {
      if (!bits_.Read(8, value)) return false;
    } else {
      std::uint32_t plain = 0;
      if (!bits_.Read(1, plain)) return false;
      if (plain != 0) {
        if (!bits_.Read(8, value)) return false;
      } else {
        if (!bits_.Read(IndexBits(count), value) || value >= count) return false;
        value = sets_[last_][value];
      }
    }
    last_ = static_cast<std::uint8_t>(value);
    byte = last_;
    return true;
  }

 private:
  BitReader& bits_;
  std::array<std::uint8_t, 256> counts_{};
  std::array<std::array<std::uint8_t, kMaxFollowers>, 256> sets_{};
  std::uint8_t last_ = 0;
};

}  // namespace

DecodeStatus Unreduce(unsigned factor, BitReader& bits, OutputWindow& out) {
  Followers followers(bits);
  if (!followers.ReadSets()) return bits.EndStatus();
  // V's lower bits are the length, its upper bits the distance's high byte.
  const unsigned length_bits = 8 - factor;
  const std::uint32_t length_mask = (1u << length_bits) - 1;

  std::uint8_t byte = 0;
  while (out.remaining() > 0) {
    if (!followers.Next(byte)) return bits.EndStatus();
    if (byte != kDle) {
      if (!out.Put(byte)) return out.status();
      continue;
    }
    std::uint8_t v = 0;
    if (!followers.Next(v)) return bits.EndStatus();
    if (v == 0) {
      if (!out.Put(kDle)) return out.status();
      continue;
    }
    std::uint32_t length = v & length_mask;
    if (length == length_mask) {
      if (!followers.Next(byte)) return bits.EndStatus();
      length += byte;
    }
    if (!followers.Next(byte)) return bits.EndStatus();
    const std::uint32_t distance = ((std::uint32_t{v} >> length_bits) << 8) + byte + 1;
    if (!out.Copy(distance, length + 3)) return out.status();
  }
  return DecodeStatus::kDone;
}

}  // namespace unzip::methods
