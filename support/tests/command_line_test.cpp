// The standard arguments: what each gives and that only none lets a program run.
#include <gtest/gtest.h>

#include <vector>

#include "support/command_line.h"

namespace {

// Checks what CheckStandardArguments returns for lists of arguments: whether the program may
// proceed, the exit code, the output and the error text. One test walks a table of argument lists,
// the other takes a program description without closing text. The strings here are repeated in the
// table's expected help text, so the two must change together.
const support::ProgramInfo kInfo{"demo", "Demonstrates the standard arguments.",
                                 "Start it in the directory that holds the data.\n"};

TEST(CommandLine, EachArgumentListGivesItsOutcome) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool proceed;
    int exit_code;
    std::string output;
    std::string error_start;
  };
  // A standard argument counts only when it stands alone: after "--help" or "--version" the second
  // argument is the one named in the error, even if it is "--help" itself. An empty argument is
  // refused, unlike an empty list.
  const Case cases[] = {
      {{}, true, 0, "", ""},
      {{"--help"},
       false,
       0,
       "Usage: demo [--help | --version]\nDemonstrates the standard arguments.\n\n"
       "Start it in the directory that holds the data.\n",
       ""},
      {{"--version"}, false, 0, "demo (" SUITE_PACKAGE ") " SUITE_VERSION "\n", ""},
      {{"-h"}, false, support::kExitUsage, "", "demo: unknown argument '-h'"},
      {{"LEDGER.DBF"}, false, support::kExitUsage, "", "demo: unknown argument 'LEDGER.DBF'"},
      {{"--help", "x"}, false, support::kExitUsage, "", "demo: unknown argument 'x'"},
      {{"--version", "--help"}, false, support::kExitUsage, "", "demo: unknown argument '--help'"},
      {{""}, false, support::kExitUsage, "", "demo: unknown argument ''"},
  };
  for (const Case& c : cases) {
    support::ArgumentsOutcome got = support::CheckStandardArguments(c.arguments, kInfo);
    // front() must not be called on an empty vector, hence the substitute label.
    std::string shown = c.arguments.empty() ? "(none)" : std::string(c.arguments.front());
    EXPECT_EQ(got.proceed, c.proceed) << shown;
    EXPECT_EQ(got.exit_code, c.exit_code) << shown;
    EXPECT_EQ(got.output, c.output) << shown;
    EXPECT_TRUE(got.error.starts_with(c.error_start)) << shown << ": " << got.error;
    // Every string starts with an empty one, so the check above passes whenever no error is
    // expected; this one catches an unexpected text.
    EXPECT_EQ(got.error.empty(), c.error_start.empty()) << shown;
  }
}

// The blank line before the closing text must disappear with it, leaving one line end.
TEST(CommandLine, UsageWithoutTextStillEndsInALineEnd) {
  support::ProgramInfo bare{"bare", "Does one thing.", ""};
  std::vector<std::string_view> help{"--help"};
  EXPECT_EQ(support::CheckStandardArguments(help, bare).output,
            "Usage: bare [--help | --version]\nDoes one thing.\n");
}

}  // namespace
