// The string table (each string its prefix's code and one byte more), the
// control codes, and the output of each string.
#include "unzip/methods/shrink.h"

#include <array>
#include <cstdint>

namespace unzip::methods {

namespace {

constexpr unsigned kFirstCodeSize = 9;
constexpr unsigned kLastCodeSize = 13;
constexpr std::uint32_t kCodes = 1u << kLastCodeSize;
constexpr std::uint32_t kControl = 256;  // followed by one of the two below
constexpr std::uint32_t kWiden = 1;
constexpr std::uint32_t kPartialClear = 2;
constexpr std::uint32_t kFirstString = 257;
constexpr std::uint16_t kNone = 0xFFFF;

class StringTable {
 public:
  StringTable() {
    for (std::uint32_t code = 0; code < 256; ++code) in_use_[code] = true;
  }

  bool Known(std::uint32_t code) const { return code < kCodes && in_use_[code]; }
  std::uint32_t next_free() const { return next_free_; }

  // Adds the string `prefix` + `byte` at the lowest free code, if one is left.
  void Add(std::uint16_t prefix, std::uint8_t byte) {
    if (next_free_ >= kCodes) return;
    prefix_[next_free_] = prefix;
    suffix_[next_free_] = byte;
    in_use_[next_free_] = true;
    FindFree(next_free_ + 1);
  }

  // Frees every string no other string uses as its prefix.
  void PartialClear() {
    std::array<bool, kCodes> is_prefix{};
    for (std::uint32_t code = kFirstString; code < kCodes; ++code) {
      if (in_use_[code]) is_prefix[prefix_[code]] = true;
    }
    for (std::uint32_t code = kFirstString; code < kCodes; ++code) {
      if (in_use_[code] && !is_prefix[code]) in_use_[code] = false;
    }
    FindFree(kFirstString);
  }

  // Writes the string of `code` into `text` backwards, ending before its last byte;
  // returns its start, or nullptr when the chain of prefixes never ends (damage).
  const std::uint8_t* Spell(std::uint32_t code, std::array<std::uint8_t, kCodes + 1>& text) const {
    std::size_t start = kCodes;
    while (code >= kFirstString) {
      if (start == 1) return nullptr;
      text[--start] = suffix_[code];
      code = prefix_[code];
    }
    text[--start] = static_cast<std::uint8_t>(code);
    return text.data() + start;
  }

 private:
  void FindFree(std::uint32_t from) {
    next_free_ = from;
    while (next_free_ < kCodes && in_use_[next_free_]) ++next_free_;
  }

  // A freed string keeps its prefix and byte until its code is used again:
  // the first string added after a clear may build on the string read just
  // before it, which the clear may have freed (unzip reads such data so too).
  std::array<std::uint16_t, kCodes> prefix_{};
  std::array<std::uint8_t, kCodes> suffix_{};
  std::array<bool, kCodes> in_use_{};
  std::uint32_t next_free_ = kFirstString;
};

}  // namespace

DecodeStatus Unshrink(BitReader& bits, OutputWindow& out) {
  StringTable table;
  std::array<std::uint8_t, kCodes + 1> text{};
  unsigned code_size = kFirstCodeSize;
  std::uint16_t previous = kNone;

  while (out.remaining() > 0) {
    std::uint32_t code = 0;
    if (!bits.Read(code_size, code)) return bits.EndStatus();
    if (code == kControl) {
      std::uint32_t control = 0;
      if (!bits.Read(code_size, control)) return bits.EndStatus();
      if (control == kWiden && code_size < kLastCodeSize) {
        ++code_size;
      } else if (control == kPartialClear) {
        table.PartialClear();
      } else {
        return DecodeStatus::kDamaged;
      }
      continue;
    }
    // The string ends at kCodes; one spare byte follows for the case below.
    const std::uint8_t* start = nullptr;
    std::uint8_t* end = text.data() + kCodes;
    if (table.Known(code)) {
      start = table.Spell(code, text);
    } else if (code == table.next_free() && previous != kNone) {
      // The string this very code defines: the previous one and its own first byte.
      start = table.Spell(previous, text);
      if (start != nullptr) *end++ = *start;
    } else {
      return DecodeStatus::kDamaged;
    }
    if (start == nullptr) return DecodeStatus::kDamaged;
    const std::uint8_t first = *start;
    for (const std::uint8_t* byte = start; byte != end; ++byte) {
      if (!out.Put(*byte)) return out.status();
    }
    if (previous != kNone) {
      if (table.next_free() == previous) return DecodeStatus::kDamaged;  // would be its own prefix
      table.Add(previous, first);
    }
    previous = static_cast<std::uint16_t>(code);
  }
  return DecodeStatus::kDone;
}

}  // namespace unzip::methods
