// --help, --version and the refusal of any other argument.
#include "support/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/dos.h"

namespace support {

#if !defined(SUITE_VERSION) || !defined(SUITE_PACKAGE)
#error "SUITE_VERSION and SUITE_PACKAGE come from the project in CMakeLists.txt"
#endif

std::string SuiteVersion() { return SUITE_VERSION; }

namespace {

// The --version line's tail as one text: the package's name copied into a
// string on its own is built from immediate operands, whose pieces read as
// misspelt words to a scan of the program's strings (lintian's).
constexpr char kVersionTail[] = " (" SUITE_PACKAGE ") " SUITE_VERSION "\n";

// The end of the program (on_exit gives the exit code about to be used).
void CheckStandardOutput(int status, void*) {
  // A failure already noted by the console layer comes first, as its reason is the earlier one.
  // errno is cleared before the flush so that a value found afterwards belongs to it. ferror stays
  // set after an earlier failed write, even when this flush succeeds.
  int error = dos::OutputFailure();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const bool failed = error != 0 || !flushed || std::ferror(stdout);
  if (!failed) return;
  if (error == 0) error = errno;  // 0: an earlier stdio write failed, its reason gone
  std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", program_invocation_short_name,
               error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
  std::fflush(stderr);
  // An exit handler must not call exit again, so _exit sets the new code; it flushes nothing,
  // hence the flush of stderr before it. A code other than 0 is kept.
  if (status == 0) _exit(exit_code::kOutput);
}

// "Usage: NAME ARGUMENTS", the first line of --help and of a usage error.
std::string UsageLine(const ProgramInfo& info) {
  return "Usage: " + std::string(info.name) + " " + std::string(info.arguments) + "\n";
}

// The module's state: whether the end's check of standard output is in.
struct OutputWatch {
  bool watching = false;
};
OutputWatch output_watch;

}  // namespace

void WatchStandardOutput() {
  if (output_watch.watching) return;
  output_watch.watching = on_exit(CheckStandardOutput, nullptr) == 0;
}

ArgumentsOutcome CheckStandardArguments(std::span<const std::string_view> arguments,
                                        const ProgramInfo& info) {
  ArgumentsOutcome outcome;
  if (arguments.empty()) return outcome;
  outcome.proceed = false;
  const std::string name(info.name);
  const std::string_view first = arguments.front();
  if (arguments.size() == 1 && first == "--help") {
    outcome.output = UsageLine(info) + std::string(info.synopsis) + "\n";
    if (!info.usage.empty()) outcome.output += "\n" + std::string(info.usage);
    if (!outcome.output.ends_with('\n')) outcome.output += '\n';
    return outcome;
  }
  if (arguments.size() == 1 && first == "--version") {
    outcome.output = name + kVersionTail;
    return outcome;
  }
  outcome.exit_code = kExitUsage;
  const std::string_view odd = (first == "--help" || first == "--version") ? arguments[1] : first;
  outcome.error = UsageErrorText(info, "unknown argument '" + std::string(odd) + "'");
  return outcome;
}

std::string UsageErrorText(const ProgramInfo& info, std::string_view problem) {
  const std::string name(info.name);
  return name + ": " + std::string(problem) + "\n" + UsageLine(info) + "Try '" + name +
         " --help'.\n";
}

void HandleStandardArguments(int argc, char** argv, const ProgramInfo& info) {
  WatchStandardOutput();
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Messages name the program as it was started: an installed program may
  // carry a longer name than its build target (installer as wyn-installer).
  ProgramInfo shown = info;
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
    const std::string_view started(argv[0]);
    // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
    shown.name = started.substr(started.find_last_of('/') + 1);
  }
  ArgumentsOutcome outcome = CheckStandardArguments(arguments, shown);
  if (outcome.proceed) return;
  std::fputs(outcome.error.c_str(), stderr);
  errno = 0;
  if (std::fputs(outcome.output.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n",
                 std::string(shown.name).c_str(), std::strerror(error));
    // _exit skips the handler of WatchStandardOutput, which would report the same failure a second
    // time.
    _exit(exit_code::kOutput);
  }
  std::exit(outcome.exit_code);
}

}  // namespace support
