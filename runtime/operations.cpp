#include "runtime/operations.h"

#include "runtime/expressions.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"
#include "runtime/tables.h"
#include "runtime/transfers.h"

namespace xbase {
namespace {

using int53::Registers;
using int53::Resume;

Operand First(const Registers& regs) { return {regs.AL(), regs.si}; }

std::string CharacterOf(Session& session, Operand operand) {
  const Value value = FetchOperand(session, operand);
  if (value.kind != Kind::kCharacter) Fail(RunError::kTypeMismatch);
  return value.text;
}

Variable TargetVariable(Session& session, std::uint8_t kind, std::uint16_t reference) {
  if (kind != kVariableOperand) Fail(RunError::kBadReference);
  return FindVariable(session.image, reference);
}

Resume ClearScreen(Session&, Registers&) {
  screen::ClearScreen();
  return Resume::kNext;
}

Resume SetSafety(Session& session, Registers& regs) {
  session.settings.safety = regs.AL() != 0;
  return Resume::kNext;
}

// Ours: the run time's EXACT setting (AL 0 off, otherwise on).
Resume SetExact(Session& session, Registers& regs) {
  session.settings.exact = regs.AL() != 0;
  return Resume::kNext;
}

Resume StoreValue(Session& session, Registers& regs) {
  const Value value = FetchOperand(session, First(regs));
  if (value.kind == Kind::kNone) Fail(RunError::kBadReference);
  StoreVariable(session.image, TargetVariable(session, regs.AH(), regs.di), value);
  return Resume::kNext;
}

Resume AcceptText(Session& session, Registers& regs) {
  const Variable target = TargetVariable(session, regs.CL(), regs.di);
  screen::NewLine();
  if (regs.AL() != kNoOperand) screen::Write(DisplayText(FetchOperand(session, First(regs))));
  StoreVariable(session.image, target, Value::Character(screen::ReadLine()));
  return Resume::kNext;
}

Resume TestCondition(Session& session, Registers& regs) {
  const Value value = FetchOperand(session, First(regs));
  regs.SetAL(value.kind == Kind::kLogical && value.logical ? 1 : 0);
  return Resume::kNext;
}

Resume NewLine(Session&, Registers&) {
  screen::NewLine();
  return Resume::kNext;
}

Resume ShowValue(Session& session, Registers& regs) {
  screen::Write(DisplayText(FetchOperand(session, First(regs))));
  return Resume::kNext;
}

Resume UseTableCall(Session& session, Registers& regs) {
  if (regs.AL() == kNoOperand) {
    CloseArea(session, session.current);
    return Resume::kNext;
  }
  UseTable(session, FileName(CharacterOf(session, First(regs)), ".DBF"));
  return Resume::kNext;
}

Resume SetConditions(Session& session, Registers& regs) {
  session.for_condition = First(regs);
  session.while_condition = {regs.AH(), regs.di};
  return Resume::kNext;
}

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

Resume CopyStepCall(Session& session, Registers&) {
  return CopyStep(session) ? Resume::kPastLoopJump : Resume::kNext;
}

Resume CopyEndCall(Session& session, Registers&) {
  CopyEnd(session);
  session.for_condition = {};
  session.while_condition = {};
  return Resume::kNext;
}

Resume CloseDatabases(Session& session, Registers&) {
  ReleaseTransfers(session);
  CloseAllAreas(session);
  return Resume::kNext;
}

Resume AppendBeginCall(Session& session, Registers& regs) {
  AppendBegin(session, CharacterOf(session, First(regs)), regs.CH(), regs.CL() == 1);
  return Resume::kNext;
}

Resume AppendStepCall(Session& session, Registers&) {
  return AppendStep(session) ? Resume::kPastLoopJump : Resume::kNext;
}

Resume AppendEndCall(Session& session, Registers&) {
  AppendEnd(session);
  session.for_condition = {};
  session.while_condition = {};
  return Resume::kNext;
}

Resume RunCommand(Session& session, Registers& regs) {
  std::string text = CharacterOf(session, First(regs));
  text = text.substr(0, text.find('\r'));
  RunCommandText(text);
  return Resume::kNext;
}

using Handler = Resume (*)(Session&, Registers&);
struct Operation {
  std::uint16_t code;
  Handler handler;
};

constexpr Operation kOperations[] = {
    {0x0001, ClearScreen},     {0x0314, SetSafety},      {0x0018, StoreValue},
    {0x0021, AcceptText},      {0x0026, TestCondition},  {0x0106, NewLine},
    {0x0138, ShowValue},       {0x001E, UseTableCall},   {0x0130, SetConditions},
    {0x0121, CopyBeginCall},   {0x0033, SetScopeCall},   {0x0123, CopyTargetCall},
    {0x011F, CopyStepCall},    {0x0120, CopyEndCall},    {0x000E, CloseDatabases},
    {0x0038, AppendBeginCall}, {0x012E, AppendStepCall}, {0x012F, AppendEndCall},
    {0x002C, RunCommand},      {0x0315, SetExact},
};

}  // namespace

int53::Resume Dispatch(Session& session, int53::Registers& regs) {
  for (const Operation& operation : kOperations) {
    if (operation.code == regs.bx) return operation.handler(session, regs);
  }
  Fail(RunError::kUnknownCall);
}

void ResetForAttach(Session& session) {
  session.settings = Settings{};
  session.for_condition = {};
  session.while_condition = {};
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

}  // namespace xbase
