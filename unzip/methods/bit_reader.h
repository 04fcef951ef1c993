// The compressed data of one entry as a stream of bits, least significant
// bit first within each byte, as every method decoded here reads it. The
// data comes from the caller's reader in pieces; only one piece is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unzip/methods/decoder.h"

namespace unzip::methods {

class BitReader {
 public:
  explicit BitReader(const ReadCompressed& read);

  // Makes at least `count` bits (at most 57) available, if the data has them.
  void Fill(unsigned count) {
    if (count_ < count) Refill();
  }
  // The next `count` bits without taking them; past the end they read as 0.
  std::uint32_t Peek(unsigned count) const {
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
  }
  // Takes `count` bits; false when the data holds fewer.
  bool Skip(unsigned count) {
    if (count > count_) return false;
    bits_ >>= count;
    count_ -= count;
    return true;
  }
  // Reads a `count`-bit value (count <= 32); false when the data ends first.
  bool Read(unsigned count, std::uint32_t& value) {
    Fill(count);
    value = Peek(count);
    return Skip(count);
  }
  // Drops the bits up to the next byte boundary.
  void AlignToByte() { Skip(count_ % 8); }
  // Why the data ended early: the reader failed, or the data is short.
  DecodeStatus EndStatus() const {
    return read_failed_ ? DecodeStatus::kReadFailed : DecodeStatus::kDamaged;
  }

 private:
  void Refill();

  const ReadCompressed& read_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;  // the next unread byte of buffer_
  std::size_t end_ = 0;   // the end of the bytes read into buffer_
  bool ended_ = false;    // the reader said 0 or -1
  bool read_failed_ = false;
  std::uint64_t bits_ = 0;  // bits taken from buffer_, not yet used, lowest first
  unsigned count_ = 0;      // how many of them
};

}  // namespace unzip::methods
