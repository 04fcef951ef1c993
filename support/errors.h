// The shared error state, the error table and the halting report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// The error state, in one place; StartErrorState gives it its start-up
// values.
struct ErrorState {
  std::uint16_t number = 0;   // 0 means none
  std::string text;           // context of the last error, at most 255 characters
  bool halt_on_error = true;  // always on in this system
};
ErrorState& Errors();

void StartErrorState();  // start-up: number 0, empty text, halting on; StartFailureLineChecks
void SignalError(std::uint16_t number, std::string_view text);
// The text cut to 255 characters; one that holds a path loses characters
// from the path's middle instead ("C:\CHURCH\...\TEPLEDGR.DBF"), so the
// file's name and the operation after it stay.
std::string FitErrorText(std::string_view text);
void ReportError();  // no return for a non-zero Errors().number
std::string TakeErrorText();
std::string ErrorMessage(std::uint16_t number);
std::string ErrorLine(std::uint16_t number);  // "Error # " n (at least three wide) " (" message ")"

// The run time's own failure path for conditions no step checks:
// "Runtime error NNN at XXXX:XXXX." on standard output, exit code NNN;
// for a failed file step a user can act on (a full disk, a link leading
// out of the drive, access denied) a line of words follows, "The disk is
// full or cannot be written (error 101).".
// The exit steps run first; the exit code is the number's low eight bits.
// The conditions that take this path are listed in run_error.cpp.
[[noreturn]] void HaltWithFailureLine(std::uint16_t number, std::uint16_t segment,
                                      std::uint16_t offset);
[[noreturn]] void HaltWithFailureLine(
    std::uint16_t number);  // at the caller's place in the program
void CheckResult(
    std::uint16_t result);      // a DOS step no one else checks: HaltWithFailureLine when it failed
void StartFailureLineChecks();  // terminate handler (uncaught exceptions), SIGFPE

}  // namespace support
