// The exit codes every program of the suite shares. After an error report a
// program ends with the error number instead (its low eight bits), and after
// a terminating signal with 128 + the signal; a program's own refusals have
// their codes beside its main routine.
#pragma once

namespace exit_code {

constexpr int kDone = 0;      // the job was done, or the user chose to stop
constexpr int kConsole = 1;   // input ended at a key wait
constexpr int kUsage = 64;    // an argument the program does not take
constexpr int kOutput = 74;   // standard output could not be written
constexpr int kNoDrive = 78;  // the working directory lies on no drive
// An MS-DOS program that has no stand-in here was to be run (the code its
// run ends with, as a shell's "cannot execute").
constexpr int kDosProgram = 126;

}  // namespace exit_code
