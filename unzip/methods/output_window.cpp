// Copies within the window and its hand-over to the writer.
#include "unzip/methods/output_window.h"

#include <algorithm>

namespace unzip::methods {

OutputWindow::OutputWindow(const WriteDecoded& write, std::uint64_t limit)
    : write_(write), limit_(limit), window_(kSize, 0) {}

bool OutputWindow::Copy(std::uint32_t distance, std::uint32_t length) {
  if (distance == 0 || distance > kSize) return Stop(DecodeStatus::kDamaged);
  if (length > remaining()) return Stop(DecodeStatus::kDamaged);
  constexpr std::uint32_t kMask = kSize - 1;
  while (length > 0) {
    // Copy in runs that neither wrap the window nor pass its end.
    const std::uint32_t from = (position_ - distance) & kMask;
    std::uint32_t run = std::min({length, kSize - position_, kSize - from});
    if (distance < run) run = distance;  // an overlapping copy repeats what it writes
    std::copy_n(window_.begin() + from, run, window_.begin() + position_);
    position_ += run;
    produced_ += run;
    length -= run;
    if (position_ == kSize && !Flush()) return false;
  }
  return true;
}

bool OutputWindow::Flush() {
  if (status_ != DecodeStatus::kDone) return false;
  if (position_ > 0 && !write_(window_.data(), position_)) {
    return Stop(DecodeStatus::kWriteStopped);
  }
  if (position_ == kSize) position_ = 0;
  return true;
}

}  // namespace unzip::methods
