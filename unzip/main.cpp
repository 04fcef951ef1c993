// The archive tool the installer starts as PKUNZIP.EXE.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "unzip/command_line.h"
#include "unzip/extract.h"
#include "support/command_line.h"

namespace {

// Turns the command line into one request, runs it and returns the outcome as the exit code. The
// drive check precedes parsing, so a missing drive is reported even when the arguments are wrong
// too.
const support::ProgramInfo kProgram{
    "pkunzip", "Extracts the files of a zip archive, as the installer's PKUNZIP.EXE.",
    unzip::kUsageText, unzip::kUsageArguments};

}  // namespace

int main(int argc, char** argv) {
  support::WatchStandardOutput();
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Only a lone word counts here; with anything beside it, "--help" goes to ParseCommandLine like
  // other words.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "--version")) {
    support::HandleStandardArguments(argc, argv, kProgram);
  }
  std::string problem;
  // A working directory on no drive would have the files land elsewhere.
  if (!dos::WorkingDirectoryOnDrive(&problem)) {
    std::fprintf(stderr, "pkunzip: %s\n", problem.c_str());
    return static_cast<int>(unzip::Outcome::kNoDrive);
  }
  unzip::Request request;
  if (!unzip::ParseCommandLine(words, &request, &problem)) {
    std::fputs(support::UsageErrorText(kProgram, problem).c_str(), stderr);
    return static_cast<int>(unzip::Outcome::kUsage);
  }
  // Outcome's numeric values are the exit codes, so renumbering them changes what the starting
  // program sees.
  return static_cast<int>(unzip::Extract(request));
}
