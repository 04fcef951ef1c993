// The run time's errors: what a failing call shows in the error report and
// the exit code the program then ends with. The table is data, in
// run_errors.cpp; the README lists it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

enum class RunError : std::uint8_t {
  kNoFileName = 2,
  kFileNotFound,
  kNotATable,
  kCannotCreate,
  kCannotWrite,
  kCannotRead,
  kNoLines,
  kNotCharacter,
  kValueAreaFull,
  kBadReference,
  kUnknownCall,
  kNoTable,
  kTypeMismatch,
  kNoVariable,
  kNotSupported,
  kTooManyFields,
  kDamagedTable,   // the table check found its header and file at odds
  kRecordsDiffer,  // an import read back another number of records than its export wrote
  kDirectoryBusy,  // another program holds the directory's lock
  kLayoutLoses,    // a rebuild's new layout would not take a field back whole
  kNotOurExport,   // the export read back is another file than the one written
  kNoInterpreter,  // RUN: the command interpreter could not be started
};

// The report's message for the error; a file name, where there is one,
// follows it directly.
std::string_view RunErrorMessage(RunError error);
inline int RunErrorExitCode(RunError error) { return static_cast<int>(error); }

// Thrown by any step of a call: the call does not come back to the program.
struct RunTimeFailure {
  RunError error;
  std::string name;  // the file concerned, or empty
};

// Thrown when the program ends without a report: Escape, or the program
// gone (its connection closed while the call ran).
struct ProgramEnds {
  int exit_code;
  bool gone = false;
};

[[noreturn]] inline void Fail(RunError error, std::string name = {}) {
  throw RunTimeFailure{error, std::move(name)};
}

// A write about `name` that failed with the DOS error `code`: a full disk
// (101, which the host's "no space" and "quota" become) is said on the
// report's next row, with what that leaves.
[[noreturn]] void FailWriting(RunError error, std::string name, std::uint16_t code);

}  // namespace runtime
