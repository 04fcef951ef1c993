// --help, --version and the refusal of any other argument.
#include "support/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace support {

#ifndef SUITE_VERSION
#error "SUITE_VERSION comes from the project's version in CMakeLists.txt"
#endif

std::string SuiteVersion() { return SUITE_VERSION; }

ArgumentsOutcome CheckStandardArguments(std::span<const std::string_view> arguments,
                                        const ProgramInfo& info) {
  ArgumentsOutcome outcome;
  if (arguments.empty()) return outcome;
  outcome.proceed = false;
  const std::string name(info.name);
  const std::string_view first = arguments.front();
  if (arguments.size() == 1 && first == "--help") {
    outcome.output =
        "Usage: " + name + " [--help | --version]\n" + std::string(info.synopsis) + "\n";
    if (!info.usage.empty()) outcome.output += "\n" + std::string(info.usage);
    if (!outcome.output.ends_with('\n')) outcome.output += '\n';
    return outcome;
  }
  if (arguments.size() == 1 && first == "--version") {
    outcome.output = name + " " + SuiteVersion() + "\n";
    return outcome;
  }
  outcome.exit_code = kExitUsage;
  const std::string_view odd = (first == "--help" || first == "--version") ? arguments[1] : first;
  outcome.error =
      name + ": unknown argument '" + std::string(odd) + "'\nTry '" + name + " --help'.\n";
  return outcome;
}

void HandleStandardArguments(int argc, char** argv, const ProgramInfo& info) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Messages name the program as it was started: an installed program may
  // carry a longer name than its build target (installer as wyn-installer).
  ProgramInfo shown = info;
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
    const std::string_view started(argv[0]);
    shown.name = started.substr(started.find_last_of('/') + 1);
  }
  ArgumentsOutcome outcome = CheckStandardArguments(arguments, shown);
  if (outcome.proceed) return;
  std::fputs(outcome.output.c_str(), stdout);
  std::fputs(outcome.error.c_str(), stderr);
  std::fflush(stdout);
  std::exit(outcome.exit_code);
}

}  // namespace support
