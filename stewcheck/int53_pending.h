// Temporary: the agreed shape of platform/int53.h until it lands.
#pragma once

#include <cstdint>

namespace int53 {
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  std::uint8_t AL() const { return static_cast<std::uint8_t>(ax & 0xFF); }
};
enum class Resume { kNext, kPastLoopJump, kProgramEnd };
struct CallOutcome {
  Resume resume;
  int exit_code;
};
}  // namespace int53
