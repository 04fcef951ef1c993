// The standard arguments every program of the suite takes: --help and
// --version. The programs are started without arguments; anything else is
// refused before the program touches the screen or a file. And the end of
// every program: output that could not be written is an error.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/dos/exit_codes.h"

namespace support {

// --help prints "Usage: NAME ARGUMENTS", the synopsis, and the usage
// lines; every line fits 80 columns.
struct ProgramInfo {
  std::string_view name;       // as typed at the prompt, e.g. "ruv2tep"
  std::string_view synopsis;   // one line: what the program does
  std::string_view usage;      // the lines after the synopsis (may be empty)
  std::string_view arguments = "[--help | --version]";  // of the one usage line
};

constexpr std::size_t kHelpWidth = 80;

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
// A command line the program does not take, as every program says so on
// standard error: "NAME: PROBLEM", the usage line, and where to read more.
std::string UsageErrorText(const ProgramInfo& info, std::string_view problem);
ArgumentsOutcome CheckStandardArguments(std::span<const std::string_view> arguments,
                                        const ProgramInfo& info);

// For main: returns when there are no arguments; otherwise prints what
// CheckStandardArguments gives (naming the program by the last part of
// argv[0]) and ends the program with its code, or with exit_code::kOutput
// and a message on standard error when standard output takes none of it.
// Watches standard output as WatchStandardOutput does.
void HandleStandardArguments(int argc, char** argv, const ProgramInfo& info);

// From here to the program's end: when a write to standard output failed
// (stdio's, the console's plain lines, dollar texts) or the last flush
// fails, the end says so on standard error ("NAME: cannot write to
// standard output: ...") and a program that would have ended with 0 ends
// with exit_code::kOutput. Once per program; main calls it first.
void WatchStandardOutput();

}  // namespace support
