// The standard arguments every program of the suite takes: --help and
// --version. The programs are started without arguments; anything else is
// refused before the program touches the screen or a file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/exit_codes.h"

namespace support {

struct ProgramInfo {
  std::string_view name;      // as typed at the prompt, e.g. "ruv2tep"
  std::string_view synopsis;  // one line: what the program does
  std::string_view usage;     // the lines after the synopsis (may be empty)
};

// Exit code for an argument the program does not take.
constexpr int kExitUsage = exit_code::kUsage;

// What the arguments ask for: go on with the program (no arguments), or
// end at once with this output and exit code.
struct ArgumentsOutcome {
  bool proceed = true;
  int exit_code = 0;
  std::string output;  // for standard output
  std::string error;   // for standard error
};

std::string SuiteVersion();  // the project's version, e.g. "1.0.0"
ArgumentsOutcome CheckStandardArguments(std::span<const std::string_view> arguments,
                                        const ProgramInfo& info);

// For main: returns when there are no arguments; otherwise prints what
// CheckStandardArguments gives (naming the program by the last part of
// argv[0]) and ends the program with its code.
void HandleStandardArguments(int argc, char** argv, const ProgramInfo& info);

}  // namespace support
