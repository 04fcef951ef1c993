// The listing of stewcheck and its runner.
#include "stewcheck/program.h"

#include <initializer_list>
#include <stdexcept>

#include "platform/dos/exit_codes.h"
#include "stewcheck/image.h"

namespace stewcheck {
namespace {

// Builds the listing; labels are resolved when it is done.
class Assembler {
 public:
  using Label = std::size_t;

  Label NewLabel() {
    bound_.push_back(kUnbound);
    return bound_.size() - 1;
  }
  void Bind(Label label) { bound_[label] = code_.size(); }

  // One call; the listing numbers its calls in order.
  void Call(Statement statement, Function function, Operands operands = {}) {
    Instruction in;
    in.op = Op::kInt53;
    in.step = ++calls_;
    in.statement = statement;
    in.function = function;
    in.operands = operands;
    code_.push_back(in);
  }
  void Jump(Op op, Label label) {
    Instruction in;
    in.op = op;
    in.target = label;
    code_.push_back(in);
  }
  void Return() { code_.push_back(Instruction{.op = Op::kReturn}); }
  void CheckOwn(Check check) { code_.push_back(Instruction{.op = Op::kCheck, .check = check}); }
  void End(ExitCode code) { code_.push_back(Instruction{.op = Op::kEnd, .exit_code = code}); }

  std::vector<Instruction> Take() {
    for (Instruction& in : code_) {
      if (in.op == Op::kJump || in.op == Op::kJumpIfTrue || in.op == Op::kJumpIfFalse ||
          in.op == Op::kCallRoutine) {
        if (bound_.at(in.target) == kUnbound) throw std::logic_error("unbound label");
        in.target = bound_[in.target];
      }
    }
    return std::move(code_);
  }

 private:
  static constexpr std::size_t kUnbound = ~std::size_t{0};
  std::vector<Instruction> code_;
  std::vector<std::size_t> bound_;
  int calls_ = 0;
};

Operands Source(std::uint8_t kind, std::uint16_t reference) {
  return {.al = kind, .si = reference};
}

// A refusal: at the start of the next row, its values one after another,
// then the end.
struct Shown {
  Statement statement;
  Operands value;
};
void Refuse(Assembler& a, std::initializer_list<Shown> shown) {
  a.Call(Statement::kRefusalLine, Function::kNewLine);
  for (const Shown& each : shown) a.Call(each.statement, Function::kShowValue, each.value);
  a.End(kRefused);
}

// IF test: the refusal, then RETURN.
void RefuseWhen(Assembler& a, Statement test_statement, Constant test, Statement shown,
                Constant refusal) {
  const auto next = a.NewLabel();
  a.Call(test_statement, Function::kTestCondition, Source(kExpressionOperand, test));
  a.Jump(Op::kJumpIfFalse, next);
  Refuse(a, {{shown, Source(kConstantOperand, refusal)}});
  a.Bind(next);
}

// One of the program's own checks: when it holds, the refusal.
void RefuseWhenOwn(Assembler& a, Check check, std::initializer_list<Shown> shown) {
  const auto next = a.NewLabel();
  a.CheckOwn(check);
  a.Jump(Op::kJumpIfFalse, next);
  Refuse(a, shown);
  a.Bind(next);
}

// A record command as the run time expects it: a call of the set-up
// routine, the step call with the near jump back to it right behind, then
// the jump over the routine to the end call. The run time repeats the step
// until it returns past the jump.
struct LoopCall {
  Statement statement;
  Function function;
};
template <typename SetUpCalls>
void RecordLoop(Assembler& a, LoopCall step, LoopCall end, SetUpCalls set_up_calls) {
  const auto set_up = a.NewLabel(), again = a.NewLabel(), finish = a.NewLabel();
  a.Jump(Op::kCallRoutine, set_up);
  a.Bind(again);
  a.Call(step.statement, step.function);
  a.Jump(Op::kJump, again);
  a.Jump(Op::kJump, finish);
  a.Bind(set_up);
  set_up_calls();
  a.Return();
  a.Bind(finish);
  a.Call(end.statement, end.function);
}

std::vector<Instruction> Assemble() {
  Assembler a;
  const Operands use_named{.al = kVariableOperand, .ah = kNoOperand, .cl = 0, .si = kFName};
  const Operands no_conditions{.al = kNoOperand, .ah = kNoOperand};

  using S = Statement;
  a.Call(S::kClearScreen, Function::kClearScreen);
  a.Call(S::kSafetyOff, Function::kSetSafety, {.al = 0});
  a.Call(S::kStoreWorkFileName, Function::kStoreValue,
         {.al = kConstantOperand, .ah = kVariableOperand, .si = kWorkFileName, .di = kWrkFile});
  a.Call(S::kStoreMeFileName, Function::kStoreValue,
         {.al = kConstantOperand, .ah = kVariableOperand, .si = kMeFileName, .di = kMeFile});
  a.Call(S::kAcceptName, Function::kAcceptText,
         {.al = kConstantOperand, .cl = kVariableOperand, .si = kPrompt, .di = kFName});
  const auto quit = a.NewLabel();
  a.Call(S::kTestNameEmpty, Function::kTestCondition, Source(kExpressionOperand, kNameIsEmpty));
  a.Jump(Op::kJumpIfTrue, quit);
  RefuseWhen(a, S::kTestMembrshp, kIsMembrshp, S::kShowRefusal, kRefusal);
  RefuseWhen(a, S::kTestSystem, kIsSystem, S::kShowSystemRefusal, kRefusalSystem);
  RefuseWhen(a, S::kTestCodes, kIsCodes, S::kShowCodesRefusal, kRefusalCodes);

  // The refused tables reached in another form, memo tables and a work file
  // left behind: refused before anything is opened.
  RefuseWhenOwn(a, Check::kNameReachesRefusedTable,
                {{S::kShowRefusal, Source(kConstantOperand, kRefusal)}});
  RefuseWhenOwn(a, Check::kTableHasMemoFields,
                {{S::kShowTypedName, Source(kExpressionOperand, kTypedName)},
                 {S::kShowMemoRefusal, Source(kConstantOperand, kMemoRefusal)}});
  // A work file that a failed run left may hold the only copy of a table's
  // records (the table is replaced before they are read back): never
  // overwrite it.
  RefuseWhenOwn(a, Check::kWorkFileLeft,
                {{S::kShowWorkFileWarning, Source(kConstantOperand, kWorkFileWarning)}});
  // Another program rebuilding in this directory, and a template that is
  // there but cannot be read as a file: refused before the export, which
  // would otherwise leave a work file behind.
  RefuseWhenOwn(a, Check::kDirectoryBusy,
                {{S::kShowBusyRefusal, Source(kConstantOperand, kBusyRefusal)}});
  RefuseWhenOwn(a, Check::kTemplateUnreadable,
                {{S::kShowTemplateRefusal, Source(kConstantOperand, kTemplateRefusal)}});

  // COPY TO the work file SDF.
  a.Call(S::kUseNamedTable, Function::kUseTable, use_named);
  a.Call(S::kExportConditions, Function::kSetConditions, no_conditions);
  RecordLoop(a, {S::kExportStep, Function::kCopyStep}, {S::kExportEnd, Function::kCopyEnd}, [&] {
    a.Call(S::kExportBegin, Function::kCopyBegin, {.al = 0, .ah = 0, .ch = 3});
    a.Call(S::kExportScope, Function::kSetScope, {.ah = 4});
    a.Call(S::kExportTarget, Function::kCopyTarget, Source(kVariableOperand, kWrkFile));
  });
  a.Call(S::kCloseAfterExport, Function::kCloseDatabases);

  // COPY STRUCTURE of the template TO the named table.
  a.Call(S::kUseTemplate, Function::kUseTable,
         {.al = kConstantOperand, .ah = kNoOperand, .cl = 0, .si = kTemplate});
  a.Call(S::kStructureBegin, Function::kCopyBegin, {.al = 0, .ah = 0, .ch = 0});
  a.Call(S::kStructureTarget, Function::kCopyTarget, Source(kVariableOperand, kFName));
  a.Call(S::kStructureEnd, Function::kCopyEnd);
  a.Call(S::kCloseTemplate, Function::kCloseDatabases);

  // APPEND FROM the work file SDF.
  a.Call(S::kUseNewTable, Function::kUseTable, use_named);
  a.Call(S::kImportConditions, Function::kSetConditions, no_conditions);
  RecordLoop(a, {S::kImportStep, Function::kAppendStep}, {S::kImportEnd, Function::kAppendEnd},
             [&] {
               a.Call(S::kImportBegin, Function::kAppendBegin,
                      {.al = kVariableOperand, .cl = 0, .ch = 3, .si = kWrkFile});
             });
  a.Call(S::kPlaceNewTable, Function::kCloseDatabases);

  a.Call(S::kDeleteWorkFile, Function::kRunCommand, Source(kConstantOperand, kDelWorkFile));
  a.Call(S::kDeleteWorkTable, Function::kRunCommand, Source(kConstantOperand, kDelWorkTable));
  a.Call(S::kClearAtEnd, Function::kClearScreen);
  a.End(kRebuilt);

  a.Bind(quit);
  a.End(kNothingTyped);
  return a.Take();
}

// The run time ended the program at a call other than Detach.
int EndedByRunTime(int run_time_code) {
  switch (run_time_code) {
    case int53::kExitDone: return kEscaped;
    case int53::kExitRunTimeLost: return kRunTimeLost;
    case exit_code::kConsole: return exit_code::kConsole;  // input ended at a key wait
    default: return kRunTimeError;
  }
}

bool IsJumpBackTo(const std::vector<Instruction>& code, std::size_t at, std::size_t call) {
  return at < code.size() && code[at].op == Op::kJump && code[at].target == call;
}

}  // namespace

const std::vector<Instruction>& Listing() {
  static const std::vector<Instruction> listing = Assemble();
  return listing;
}

int StepOf(Statement statement) {
  for (const Instruction& in : Listing())
    if (in.op == Op::kInt53 && in.statement == statement) return in.step;
  return 0;
}

int53::Registers RegistersFor(Function function, const Operands& operands,
                              std::uint16_t header_segment) {
  int53::Registers regs{};
  regs.ax = static_cast<std::uint16_t>(operands.ah << 8 | operands.al);
  regs.bx = int53::Code(function);
  regs.cx = static_cast<std::uint16_t>(operands.ch << 8 | operands.cl);
  regs.si = operands.si;
  regs.di = operands.di;
  regs.ds = header_segment;
  regs.es = header_segment;
  return regs;
}

int RunListing(const Int53Call& call, const CheckCall& check, std::uint16_t header_segment,
               int* last_step) {
  const std::vector<Instruction>& code = Listing();
  std::vector<std::size_t> returns;
  bool answer = false;
  std::size_t at = 0;
  for (;;) {
    const Instruction& in = code.at(at);
    switch (in.op) {
      case Op::kInt53: {
        int53::Registers regs = RegistersFor(in.function, in.operands, header_segment);
        if (last_step != nullptr) *last_step = in.step;
        const int53::CallOutcome outcome = call(regs);
        if (outcome.resume == int53::Resume::kProgramEnd) return EndedByRunTime(outcome.exit_code);
        if (in.function == Function::kTestCondition) answer = regs.AL() == 1;
        // The end of a record loop comes back past the jump that repeats the step.
        const bool past_jump =
            outcome.resume == int53::Resume::kPastLoopJump && IsJumpBackTo(code, at + 1, at);
        at += past_jump ? 2 : 1;
        break;
      }
      case Op::kJumpIfTrue: at = answer ? in.target : at + 1; break;
      case Op::kJumpIfFalse: at = answer ? at + 1 : in.target; break;
      case Op::kJump: at = in.target; break;
      case Op::kCallRoutine:
        returns.push_back(at + 1);
        at = in.target;
        break;
      case Op::kReturn:
        at = returns.at(returns.size() - 1);
        returns.pop_back();
        break;
      case Op::kCheck:
        answer = check(in.check);
        ++at;
        break;
      case Op::kEnd: {
        int53::Registers regs = RegistersFor(Function::kDetach, {}, header_segment);
        const int53::CallOutcome outcome = call(regs);
        // What the program showed did not reach its output.
        if (outcome.resume == int53::Resume::kProgramEnd && outcome.exit_code == exit_code::kOutput)
          return exit_code::kOutput;
        return in.exit_code;
      }
    }
  }
}

int RunProgram(bool vector_empty, const Int53Call& call, const CheckCall& check,
               std::uint16_t header_segment, int* last_step) {
  if (vector_empty) return kRunTimeAbsent;
  int53::Registers regs = RegistersFor(Function::kAttach, {}, header_segment);
  regs.dx = 0;
  const int53::CallOutcome outcome = call(regs);
  if (outcome.resume == int53::Resume::kProgramEnd && outcome.exit_code == int53::kExitWaitEnded)
    return kEscaped;  // while the Attach waited for a run time busy or stopped
  if (outcome.resume == int53::Resume::kProgramEnd || regs.dx != int53::kAttachAnswer) {
    return kRunTimeAbsent;
  }
  return RunListing(call, check, header_segment, last_step);
}

}  // namespace stewcheck
