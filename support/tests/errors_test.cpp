// The error table, the halting report and the run time's failure path.
#include <gtest/gtest.h>

#include "platform/dos/tests/child.h"
#include "support/errors.h"

namespace {

// ErrorMessage is tried on both sides of its ranges: 1000 and 1099 share one text, while 999 and
// 1100, just outside, have none.
TEST(ErrorTable, MessagesFamiliesAndGaps) {
  const struct {
    std::uint16_t number;
    const char* message;
  } cases[] = {
      {1, "Invalid DOS function code"},
      {2, "File not found"},
      {17, "Cannot rename across drives"},
      {100, "Disk read error"},
      {106, "Invalid numeric format"},
      {150, "Disk write-protected"},
      {162, "Hardware failure"},
      {200, "Division by zero error"},
      {209, "Overlay file read error"},
      {210, "Not a dBASE data file"},
      {215, "No database in use"},
      {225, "Exclusive Use() required"},
      {239, "Missing colon in time"},
      {252, "Unable to initialize serial port for print spooling"},
      {254, "Vellum internal error"},
      {1000, "Memo file error"},
      {1099, "Memo file error"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::ErrorMessage(c.number), c.message) << c.number;
  // Each gap must give the fallback text and not a neighbour's: 99 lies just below 100, which has
  // a message, and 65535 is the largest number the 16-bit parameter can carry.
  for (int gap : {7, 9, 13, 18, 99, 107, 149, 163, 199, 226, 238, 255, 999, 1100, 65535}) {
    EXPECT_EQ(support::ErrorMessage(static_cast<std::uint16_t>(gap)), "Undefined error") << gap;
  }
}

// The error state is shared by the whole process, so the test starts it afresh before it looks at
// it and again at its end.
TEST(ErrorState, SignalWithoutHaltingKeepsNumberAndCutText) {
  support::StartErrorState();
  EXPECT_EQ(support::Errors().number, 0);
  EXPECT_TRUE(support::Errors().halt_on_error);
  // With halting on, SignalError would end the test process itself; with it off, the call returns
  // and leaves the number and text to be read.
  support::Errors().halt_on_error = false;
  // The text is 45 characters over the limit: 300 go in and the first 255 are kept.
  support::SignalError(212, std::string(300, 'x'));
  EXPECT_EQ(support::Errors().number, 212);
  EXPECT_EQ(support::Errors().text.size(), 255u);
  // Taking the text also empties it, so the second take finds nothing.
  EXPECT_EQ(support::TakeErrorText(), std::string(255, 'x'));
  EXPECT_EQ(support::Errors().text, "");
  EXPECT_EQ(support::TakeErrorText(), "");
  // Number 0 means that no error is pending.
  support::Errors().number = 0;
  support::ReportError();  // nothing to report: returns
  // Starting the state again turns halting back on, so later tests in this process do not inherit
  // the false set above.
  support::StartErrorState();
  EXPECT_TRUE(support::Errors().halt_on_error);
}

// Without shortening, a long path would push the file name and the operation in brackets past the
// 255 characters kept. The cut is therefore made inside the path, marked by three dots, and both
// ends of the text survive.
TEST(ErrorState, ALongPathIsShortenedInItsMiddle) {
  // This path alone has 3 + 120 + 1 + 120 = 244 characters, so the first case comes to 279 and the
  // second to 306.
  const std::string deep = "C:\\" + std::string(120, 'A') + "\\" + std::string(120, 'B');
  struct Case {
    std::string text;
    std::string start, end;
  };
  const Case cases[] = {
      {"File:  " + deep + "\\TEPLEDGR.DBF [PutDbfRecord]", "File:  C:\\AAAA",
       "...\\TEPLEDGR.DBF [PutDbfRecord]"},
      {"Error renaming " + deep + "\\TEPLEDGR.D$F to C:\\X\\TEPLEDGR.DBF [PlaceFiles]",
       "Error renaming C:\\AAAA", "...\\TEPLEDGR.D$F to C:\\X\\TEPLEDGR.DBF [PlaceFiles]"},
      {std::string(300, 'x'), std::string(255, 'x'), ""},  // no path: cut at the end
  };
  for (const Case& c : cases) {
    std::string fitted = support::FitErrorText(c.text);
    EXPECT_EQ(fitted.size(), 255u) << c.text;
    EXPECT_TRUE(fitted.starts_with(c.start)) << fitted;
    EXPECT_TRUE(fitted.ends_with(c.end)) << fitted;
  }
  // A text that already fits comes back unchanged, without dots.
  EXPECT_EQ(support::FitErrorText("File:  C:\\TEPLEDGR.DBF [PutDbfRecord]"),
            "File:  C:\\TEPLEDGR.DBF [PutDbfRecord]");
}

// The exit code is the low byte of the error number: 1000 - 3 * 256 = 232 and 1100 - 4 * 256 = 76.
// In the line itself the number is padded to three places, and a fourth digit simply widens it.
TEST(Report, FourLinesExitCodeAndExitSteps) {
  const struct {
    const char* number;
    const char* line;
    int exit_code;
  } cases[] = {
      {"2", "Error #   2 (File not found)", 2},
      {"7", "Error #   7 (Undefined error)", 7},
      {"215", "Error # 215 (No database in use)", 215},
      {"1000", "Error # 1000 (Memo file error)", 232},
      {"1001", "Error # 1001 (Memo file error)", 233},
      {"1099", "Error # 1099 (Memo file error)", 75},
      {"1100", "Error # 1100 (Undefined error)", 76},
  };
  for (const auto& c : cases) {
    // The report ends the process, so it runs in a child. The output has no "went on", which shows
    // that SignalError did not return, and the exit steps print last added first.
    ChildResult child = RunChild({SUPPORT_PROBE, "report", c.number, "No database in use [SKIP]"});
    EXPECT_EQ(child.out, std::string("\nProgram halted.\n") + c.line +
                             "\nNo database in use [SKIP]\ntwo\none\n")
        << c.number;
    EXPECT_EQ(child.exit_code, c.exit_code) << c.number;
  }
  ChildResult empty = RunChild({SUPPORT_PROBE, "report", "2"});  // no context: an empty fourth line
  EXPECT_EQ(empty.out, "\nProgram halted.\nError #   2 (File not found)\n\ntwo\none\n");
  // The probe stores "inner" and then "[USE]"; only the later text is reported, with the number
  // set before it.
  ChildResult staged = RunChild({SUPPORT_PROBE, "staged", "213"});  // the text written last
  EXPECT_EQ(staged.out,
            "\nProgram halted.\nError # 213 (End of file found unexpectedly)\n[USE]\ntwo\none\n");
  EXPECT_EQ(staged.exit_code, 213);
  // With number 0 SignalError returns, so the probe runs on to its normal end; the exit steps
  // still run and the exit code is 0.
  ChildResult zero = RunChild({SUPPORT_PROBE, "report", "0"});
  EXPECT_EQ(zero.out, "went on\nend\ntwo\none\n");
  EXPECT_EQ(zero.exit_code, 0);
}

// Here the exit steps print before the failure line, whereas the report above comes before their
// output.
TEST(HaltWithFailureLine, LineOnStandardOutputAfterTheSteps) {
  ChildResult given = RunChild({SUPPORT_PROBE, "runerror", "101"});
  EXPECT_EQ(given.out,
            "two\none\nRuntime error 101 at 1A2B:00C0.\r\n"
            "The disk is full or cannot be written (error 101).\r\n");
  EXPECT_EQ(given.exit_code, 101);
  ChildResult other = RunChild({SUPPORT_PROBE, "runerror", "106"});  // no words: no step's
  EXPECT_EQ(other.out, "two\none\nRuntime error 106 at 1A2B:00C0.\r\n");

  // "two\none\nRuntime error NNN at XXXX:XXXX.\r\n", the location in capital
  // hex (the words of a file step's number may follow).
  const auto number_of = [](const std::string& out) -> std::string {
    const std::string head = "two\none\nRuntime error ";
    // The 19 characters after the head are three digits, " at ", four hex digits, a colon, four
    // more and ".\r\n" (3 + 4 + 4 + 1 + 4 + 3). The length is checked first, so the fixed
    // positions below exist.
    if (out.size() < head.size() + 19 || out.compare(0, head.size(), head) != 0) return {};
    const std::string tail = out.substr(head.size(), 19);
    const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (int i : {0, 1, 2})
      if (tail[i] < '0' || tail[i] > '9') return {};
    if (tail.compare(3, 4, " at ") != 0 || tail[11] != ':' || tail.compare(16, 3, ".\r\n") != 0)
      return {};
    for (int i : {7, 8, 9, 10, 12, 13, 14, 15})
      if (!is_hex(tail[i])) return {};
    return tail.substr(0, 3);
  };
  struct Case {
    const char* mode;
    const char* number;
  };
  // Each mode fails in its own way: a missing file, a thrown bad_alloc, an index past the end of a
  // vector and a text that is no number.
  std::vector<Case> cases = {
      {"check", "002"}, {"bad_alloc", "203"}, {"range", "201"}, {"number", "106"}};
#if !defined(__SANITIZE_ADDRESS__)
  cases.push_back({"divide", "200"});  // UBSan stops a division by zero before the host does
#endif
  for (const Case& c : cases) {
    ChildResult child = RunChild({SUPPORT_PROBE, c.mode, "1"});
    EXPECT_EQ(number_of(child.out), c.number) << c.mode << ": " << child.out;
    // The line shows three digits but the exit code is the plain number: "002" is 2.
    EXPECT_EQ(child.exit_code, std::stoi(c.number)) << c.mode;
  }
}

}  // namespace
