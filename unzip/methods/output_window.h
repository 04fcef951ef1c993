// The decoded bytes of one entry: a 64 KiB window of the latest output,
// which copies read back from, written to the caller's writer each time it
// fills. The entry's declared size bounds the output: a byte beyond it is
// damage, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unzip/methods/decoder.h"

namespace unzip::methods {

class OutputWindow {
 public:
  // The largest distance a copy may reach back.
  static constexpr std::uint32_t kSize = 64 * 1024;

  OutputWindow(const WriteDecoded& write, std::uint64_t limit);

  // False once the output is stopped; status() says why.
  bool Put(std::uint8_t byte) {
    if (produced_ == limit_) return Stop(DecodeStatus::kDamaged);
    window_[position_++] = byte;
    ++produced_;
    if (position_ == kSize) return Flush();
    return true;
  }
  // Repeats `length` bytes from `distance` (1 to kSize) back. Bytes before
  // the start of the output read as zeros.
  bool Copy(std::uint32_t distance, std::uint32_t length);
  // Writes what the window still holds.
  bool Finish() { return Flush(); }

  std::uint64_t produced() const { return produced_; }
  std::uint64_t remaining() const { return limit_ - produced_; }
  DecodeStatus status() const { return status_; }

 private:
  bool Flush();
  bool Stop(DecodeStatus status) {
    status_ = status;
    return false;
  }

  const WriteDecoded& write_;
  const std::uint64_t limit_;
  std::vector<std::uint8_t> window_;
  std::uint32_t position_ = 0;  // where the next byte goes; bytes before it are unwritten
  std::uint64_t produced_ = 0;
  DecodeStatus status_ = DecodeStatus::kDone;
};

}  // namespace unzip::methods
