// stewcheck's code: its statements as a listing of run-time calls, jumps
// and routine calls, and the runner that steps through it.
//
// Every statement is one interrupt 53h call; the program itself only
// decides where to go next from what TestCondition answers, and, for the
// two checks the run time's functions cannot express (see inspect.h), from
// what it reads in its own blocks. Record commands keep the run time's loop
// layout: a call of the set-up routine, the step call with the jump back to
// it right behind, then a jump over the routine to the end call. The run
// time ends a loop by returning past that jump.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/int53/int53.h"

namespace stewcheck {

// How the program ends, as its exit code. 1 (input ended while the run
// time waited for a key), 64 and 78 are the suite's shared codes
// (platform/dos/exit_codes.h). The user's own stops end with 0, as the job done.
enum ExitCode : int {
  kRebuilt = 0,        // the table was rebuilt
  kNothingTyped = 0,   // Enter alone: nothing opened or changed
  kRefused = 3,        // a refused name, a memo table, a work file left: nothing changed
  kRunTimeAbsent = 4,  // "dBFast/DOS not active": no call made, or Attach unanswered
  kRunTimeError = 5,   // the run time's error report was shown; tables closed
  kEscaped = 0,        // Escape pressed while it worked or waited; tables closed
  kRunTimeLost = 7,    // the run time stopped answering in the middle of the run
};

// The calls, by name (platform/int53/int53.h has their codes).
using int53::Function;

// The checks the program makes on its own (inspect.h).
enum class Check : std::uint8_t {
  kNameReachesRefusedTable,
  kTableHasMemoFields,
  kWorkFileLeft,
  kDirectoryBusy,
  kTemplateUnreadable,
};

// The registers an operation reads, as the listing gives them.
struct Operands {
  std::uint8_t al = 0, ah = 0, cl = 0, ch = 0;
  std::uint16_t si = 0, di = 0;
};

enum class Op : std::uint8_t {
  kInt53,        // one run-time call
  kJumpIfTrue,   // when the last TestCondition or Check answered true
  kJumpIfFalse,  // otherwise
  kJump,
  kCallRoutine,
  kReturn,  // from a routine
  kCheck,   // the program's own check; answers like TestCondition
  kEnd,     // QUIT or RETURN from the main procedure: straight to Detach
};

// The listing's statements by name: each call of the listing carries one,
// and the code and the tests name statements by these, never by number
// (the listing numbers its calls itself, in order, from 1; StepOf). The
// main path's statements come in the listing's order; a refusal's calls
// share the line before its message (kRefusalLine). Attach, made before the
// listing runs, and Detach, made at its every end, are named here too.
enum class Statement : std::uint8_t {
  kAttach,
  kClearScreen,
  kSafetyOff,
  kStoreWorkFileName,
  kStoreMeFileName,
  kAcceptName,
  kTestNameEmpty,
  kTestMembrshp,
  kRefusalLine,
  kShowRefusal,
  kTestSystem,
  kTestCodes,
  kUseNamedTable,  // the first statement that opens the table
  kExportConditions,
  kExportBegin,
  kExportScope,
  kExportTarget,
  kExportStep,
  kExportEnd,
  kCloseAfterExport,
  kUseTemplate,
  kStructureBegin,
  kStructureTarget,
  kStructureEnd,
  kCloseTemplate,
  kUseNewTable,
  kImportConditions,
  kImportBegin,
  kImportStep,
  kImportEnd,
  kPlaceNewTable,  // CLOSE DATABASES after APPEND FROM: the rebuilt table put in place
  kDeleteWorkFile,
  kDeleteWorkTable,
  kClearAtEnd,
  kDetach,
  // The refusals' own messages.
  kShowSystemRefusal,
  kShowCodesRefusal,
  kShowTypedName,
  kShowMemoRefusal,
  kShowWorkFileWarning,
  kShowBusyRefusal,
  kShowTemplateRefusal,
};

struct Instruction {
  Op op = Op::kInt53;
  int step = 0;  // kInt53: the call's number in the listing, from 1
  Statement statement = Statement::kClearScreen;  // kInt53
  Function function = Function::kClearScreen;
  Operands operands = {};
  std::size_t target = 0;  // jumps and routine calls: instruction index
  Check check = Check::kNameReachesRefusedTable;
  ExitCode exit_code = kRebuilt;  // kEnd
};

const std::vector<Instruction>& Listing();
// The listing's number of the first call of a statement; 0 when the
// listing has none (Attach, Detach).
int StepOf(Statement statement);

// The registers of one call: BX the function, DS and ES the header block.
int53::Registers RegistersFor(Function function, const Operands& operands,
                              std::uint16_t header_segment);

using Int53Call = std::function<int53::CallOutcome(int53::Registers&)>;
using CheckCall = std::function<bool(Check)>;

// Runs the listing from its first statement up to and including Detach;
// returns the exit code. `call` makes one interrupt 53h call. *last_step
// (when given) is the listing's number of the last call made, the one at
// which the program ended when the run time ended it.
int RunListing(const Int53Call& call, const CheckCall& check, std::uint16_t header_segment,
               int* last_step = nullptr);

// The whole program after the image is laid: Attach only when the vector
// is not empty and, when the run time answers FD03h, the listing. Returns
// kRunTimeAbsent (the caller prints the absence message) or the exit code.
int RunProgram(bool vector_empty, const Int53Call& call, const CheckCall& check,
               std::uint16_t header_segment, int* last_step = nullptr);

}  // namespace stewcheck
