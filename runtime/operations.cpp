/*
 * Carries out the calls a program makes: the function code in BX is looked up in a constant table
 * and the matching handler runs. Handlers read their arguments from the registers, evaluate
 * operands against the session and leave the work to the screen, table and transfer functions.
 * Results travel back in the registers and in the returned Resume; failures are thrown. Some calls
 * only prepare later ones: conditions set by one call stay in the session until a transfer's end
 * call clears them. ResetForAttach puts the session into its starting state and needs the image to
 * be set already.
 */
#include "runtime/operations.h"

#include <iterator>

#include "runtime/expressions.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"
#include "runtime/tables.h"
#include "runtime/transfers.h"
#include "runtime/work_tables.h"

namespace runtime {
namespace {

using int53::Registers;
using int53::Resume;

// The main operand travels as a pair, its kind in AL and its reference in SI. Handlers with a
// second operand take that one from AH or CL with DI.
Operand First(const Registers& regs) { return {regs.AL(), regs.si}; }

// Nothing is converted: a value of another kind, such as a number, ends in kTypeMismatch.
std::string CharacterOf(Session& session, Operand operand) {
  const Value value = FetchOperand(session, operand);
  if (value.kind != Kind::kCharacter) Fail(RunError::kTypeMismatch);
  return value.text;
}

// Only a variable can be stored into, so a constant or an expression record as the target is a bad
// reference.
Variable TargetVariable(Session& session, std::uint8_t kind, std::uint16_t reference) {
  if (kind != kVariableOperand) Fail(RunError::kBadReference);
  return FindVariable(session.image, reference);
}

Resume ClearScreen(Session&, Registers&) {
  screen::ClearScreen();
  return Resume::kNext;
}

// Any nonzero AL switches the setting on, not just 1.
Resume SetSafety(Session& session, Registers& regs) {
  session.settings.safety = regs.AL() != 0;
  return Resume::kNext;
}

// Ours: the run time's EXACT setting (AL 0 off, otherwise on).
Resume SetExact(Session& session, Registers& regs) {
  session.settings.exact = regs.AL() != 0;
  return Resume::kNext;
}

// The source (AL, SI) is evaluated before the target (AH, DI) is looked up, and an operand without
// a value fails before anything is stored.
Resume StoreValue(Session& session, Registers& regs) {
  const Value value = FetchOperand(session, First(regs));
  if (value.kind == Kind::kNone) Fail(RunError::kBadReference);
  StoreVariable(session.image, TargetVariable(session, regs.AH(), regs.di), value);
  return Resume::kNext;
}

// The target is resolved first, so a bad one fails before the user is prompted or types anything.
// Without a prompt operand the new line is still written. The answer is stored as characters
// whatever was typed: 12 becomes the text "12".
Resume AcceptText(Session& session, Registers& regs) {
  const Variable target = TargetVariable(session, regs.CL(), regs.di);
  screen::NewLine();
  if (regs.AL() != kNoOperand) screen::Write(DisplayText(FetchOperand(session, First(regs))));
  StoreVariable(session.image, target, Value::Character(screen::ReadLine(session.keyboard)));
  return Resume::kNext;
}

// The answer goes back in AL: 1 for a logical true, 0 for everything else. A value that is not
// logical counts as false here and raises no type error.
Resume TestCondition(Session& session, Registers& regs) {
  const Value value = FetchOperand(session, First(regs));
  regs.SetAL(value.kind == Kind::kLogical && value.logical ? 1 : 0);
  return Resume::kNext;
}

Resume NewLine(Session&, Registers&) {
  screen::NewLine();
  return Resume::kNext;
}

// No line end is added, so the next output continues on the same line.
Resume ShowValue(Session& session, Registers& regs) {
  screen::Write(DisplayText(FetchOperand(session, First(regs))));
  return Resume::kNext;
}

// Without an operand the call closes the current work area instead of opening a table.
Resume UseTableCall(Session& session, Registers& regs) {
  if (regs.AL() == kNoOperand) {
    CloseWorkArea(session, session.current);
    return Resume::kNext;
  }
  UseTable(session, FileName(CharacterOf(session, First(regs)), ".DBF"));
  return Resume::kNext;
}

// The FOR and WHILE conditions hold for the one transfer after them; a
// transfer's end and a new program forget them.
void ForgetConditions(Session& session) {
  session.for_condition = {};
  session.while_condition = {};
}

// FOR comes in AL and SI, WHILE in AH and DI. The operands themselves are kept, not their values;
// nothing is evaluated at this call.
Resume SetConditions(Session& session, Registers& regs) {
  session.for_condition = First(regs);
  session.while_condition = {regs.AH(), regs.di};
  return Resume::kNext;
}

// A record command's step and end (COPY TO's, APPEND FROM's): the step is
// called again until it has ended the loop, then it returns past the jump
// back; the end forgets the conditions.
template <bool (*step)(Session&)>
Resume LoopStepCall(Session& session, Registers&) {
  return step(session) ? Resume::kPastLoopJump : Resume::kNext;
}
// The function is a template argument, so each instantiation is a plain function that fits the
// Handler type in the table.
template <void (*end)(Session&)>
Resume LoopEndCall(Session& session, Registers&) {
  end(session);
  ForgetConditions(session);
  return Resume::kNext;
}

// The AH flag holds only for exactly 1; a 2 counts as false, unlike the on/off settings, where any
// nonzero value is on.
Resume CopyBeginCall(Session& session, Registers& regs) {
  CopyBegin(session, regs.AL(), regs.AH() == 1, regs.CH());
  return Resume::kNext;
}

Resume SetScopeCall(Session& session, Registers& regs) {
  SetScope(session, regs.AH(), First(regs));
  return Resume::kNext;
}

Resume CopyTargetCall(Session& session, Registers& regs) {
  CopyTarget(session, CharacterOf(session, First(regs)));
  return Resume::kNext;
}

// Transfers are released first, so that no area is closed while a transfer is still held.
Resume CloseDatabases(Session& session, Registers&) {
  ReleaseTransfers(session);
  CloseAllAreas(session);
  return Resume::kNext;
}

Resume AppendBeginCall(Session& session, Registers& regs) {
  AppendBegin(session, CharacterOf(session, First(regs)), regs.CH(), regs.CL() == 1);
  return Resume::kNext;
}

// The command ends at the first carriage return: "DIR\rX" runs "DIR". Without one, find gives npos
// and substr keeps the whole text.
Resume RunCommand(Session& session, Registers& regs) {
  std::string text = CharacterOf(session, First(regs));
  text = text.substr(0, text.find('\r'));
  RunCommandText(text);
  return Resume::kNext;
}

using Handler = Resume (*)(Session&, Registers&);
struct Served {
  int53::Function function;
  Handler handler;
};

// Attach and Detach are the serving loop's; every other call of the set
// has its handler here.
using F = int53::Function;
constexpr Served kServed[] = {
    {F::kClearScreen, ClearScreen},
    {F::kSetSafety, SetSafety},
    {F::kStoreValue, StoreValue},
    {F::kAcceptText, AcceptText},
    {F::kTestCondition, TestCondition},
    {F::kNewLine, NewLine},
    {F::kShowValue, ShowValue},
    {F::kUseTable, UseTableCall},
    {F::kSetConditions, SetConditions},
    {F::kCopyBegin, CopyBeginCall},
    {F::kSetScope, SetScopeCall},
    {F::kCopyTarget, CopyTargetCall},
    {F::kCopyStep, LoopStepCall<CopyStep>},
    {F::kCopyEnd, LoopEndCall<CopyEnd>},
    {F::kCloseDatabases, CloseDatabases},
    {F::kAppendBegin, AppendBeginCall},
    {F::kAppendStep, LoopStepCall<AppendStep>},
    {F::kAppendEnd, LoopEndCall<AppendEnd>},
    {F::kRunCommand, RunCommand},
    {F::kSetExact, SetExact},
};

// Evaluated at compile time: a call without a handler, or with two, stops the build.
constexpr bool EveryCallServed() {
  for (const int53::CallRow& row : int53::kCalls) {
    if (row.function == F::kAttach || row.function == F::kDetach) continue;
    int handlers = 0;
    for (const Served& served : kServed) handlers += served.function == row.function;
    if (handlers != 1) return false;
  }
  // The loop above cannot notice a handler whose function has no row in kCalls; comparing the
  // sizes does. The 2 stands for Attach and Detach: 20 handlers here need 22 rows there.
  return std::size(kServed) + 2 == std::size(int53::kCalls);
}
static_assert(EveryCallServed(),
              "each call of int53::kCalls but Attach and Detach has one handler");

}  // namespace

// The registers are passed by reference, so a handler's change, such as the AL of TestCondition,
// reaches the caller. A code without a table entry, Attach and Detach included, ends in
// kUnknownCall.
int53::Resume Dispatch(Session& session, int53::Registers& regs) {
  for (const Served& served : kServed) {
    if (int53::Code(served.function) == regs.bx) return served.handler(session, regs);
  }
  Fail(RunError::kUnknownCall);
}

// Clearing the header word comes last and can throw when the header lies outside the memory;
// settings and conditions are already reset by then.
void ResetForAttach(Session& session) {
  RemoveLeftWorkFiles();  // in the program's directory, of run times that ended
  session.settings = Settings{};
  ForgetConditions(session);
  session.image.SetHeaderWord(kRunTimeWord, 0);
}

std::string ReportText(const Session& session, RunError error, const std::string& name) {
  int program = 0, procedure = 0, line = 0;
  try {
    procedure = session.image.Byte(session.image.HeaderSegment(), kProcedureNumber);
    program = session.image.Byte(session.image.HeaderSegment(), kProgramNumber);
    line = session.image.HeaderWord(kLineNumber);
  } catch (const RunTimeFailure&) {
    // a header outside the memory: the numbers stay 0
  }
  return "** Runtime Error ** Program " + std::to_string(program) + " Line " +
         std::to_string(line) + " Procedure " + std::to_string(procedure) + "\n" +
         std::string(RunErrorMessage(error)) + name;
}

}  // namespace runtime
