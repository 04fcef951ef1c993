// The listing of stewcheck and its runner.
#include "stewcheck/program.h"

#include <stdexcept>

#include "platform/exit_codes.h"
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

  void Call(int step, Function function, Operands operands = {}) {
    Instruction in;
    in.op = Op::kInt53;
    in.step = step;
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
};

Operands Source(std::uint8_t kind, std::uint16_t reference) {
  return {.al = kind, .si = reference};
}

// IF test: the refusal at the start of the next row, then RETURN. The
// listing numbers the refusal's calls 8 and 9 after step 7 and counts them
// to steps 10 and 11 after those.
void RefuseWhen(Assembler& a, int step, Constant test, Constant refusal) {
  const auto next = a.NewLabel();
  a.Call(step, Function::kTestCondition, Source(kExpressionOperand, test));
  a.Jump(Op::kJumpIfFalse, next);
  a.Call(step == 7 ? 8 : step, Function::kNewLine);
  a.Call(step == 7 ? 9 : step, Function::kShowValue, Source(kConstantOperand, refusal));
  a.End(kRefused);
  a.Bind(next);
}

// A record command as the run time expects it: a call of the set-up
// routine, the step call with the near jump back to it right behind, then
// the jump over the routine to the end call. The run time repeats the step
// until it returns past the jump.
struct LoopCall {
  int step;
  Function function;
};
template <typename SetUpCalls>
void RecordLoop(Assembler& a, LoopCall step, LoopCall end, SetUpCalls set_up_calls) {
  const auto set_up = a.NewLabel(), again = a.NewLabel(), finish = a.NewLabel();
  a.Jump(Op::kCallRoutine, set_up);
  a.Bind(again);
  a.Call(step.step, step.function);
  a.Jump(Op::kJump, again);
  a.Jump(Op::kJump, finish);
  a.Bind(set_up);
  set_up_calls();
  a.Return();
  a.Bind(finish);
  a.Call(end.step, end.function);
}

std::vector<Instruction> Assemble() {
  Assembler a;
  const Operands use_named{.al = kVariableOperand, .ah = kNoOperand, .cl = 0, .si = kFName};
  const Operands no_conditions{.al = kNoOperand, .ah = kNoOperand};

  a.Call(1, Function::kClearScreen);
  a.Call(2, Function::kSetSafety, {.al = 0});
  a.Call(3, Function::kStoreValue,
         {.al = kConstantOperand, .ah = kVariableOperand, .si = kWorkFileName, .di = kWrkFile});
  a.Call(4, Function::kStoreValue,
         {.al = kConstantOperand, .ah = kVariableOperand, .si = kMeFileName, .di = kMeFile});
  a.Call(5, Function::kAcceptText,
         {.al = kConstantOperand, .cl = kVariableOperand, .si = kPrompt, .di = kFName});
  const auto quit = a.NewLabel();
  a.Call(6, Function::kTestCondition, Source(kExpressionOperand, kNameIsEmpty));
  a.Jump(Op::kJumpIfTrue, quit);
  RefuseWhen(a, 7, kIsMembrshp, kRefusal);
  RefuseWhen(a, 10, kIsSystem, kRefusalSystem);
  RefuseWhen(a, 11, kIsCodes, kRefusalCodes);

  // The refused tables reached in another form, memo tables and a work file
  // left behind: refused before anything is opened.
  const auto not_refused = a.NewLabel();
  a.CheckOwn(Check::kNameReachesRefusedTable);
  a.Jump(Op::kJumpIfFalse, not_refused);
  a.Call(0, Function::kNewLine);
  a.Call(0, Function::kShowValue, Source(kConstantOperand, kRefusal));
  a.End(kRefused);
  a.Bind(not_refused);
  const auto no_memo = a.NewLabel();
  a.CheckOwn(Check::kTableHasMemoFields);
  a.Jump(Op::kJumpIfFalse, no_memo);
  a.Call(0, Function::kNewLine);
  a.Call(0, Function::kShowValue, Source(kExpressionOperand, kTypedName));
  a.Call(0, Function::kShowValue, Source(kConstantOperand, kMemoRefusal));
  a.End(kRefused);
  a.Bind(no_memo);
  // A work file that a failed run left may hold the only copy of a table's
  // records (the table is replaced before they are read back): never
  // overwrite it.
  const auto no_work_file = a.NewLabel();
  a.CheckOwn(Check::kWorkFileLeft);
  a.Jump(Op::kJumpIfFalse, no_work_file);
  a.Call(0, Function::kNewLine);
  a.Call(0, Function::kShowValue, Source(kConstantOperand, kWorkFileWarning));
  a.End(kRefused);
  a.Bind(no_work_file);
  // Another program rebuilding in this directory, and a template that is
  // there but cannot be read as a file: refused before the export, which
  // would otherwise leave a work file behind.
  for (const auto& [check, refusal] :
       {std::pair{Check::kDirectoryBusy, kBusyRefusal},
        std::pair{Check::kTemplateUnreadable, kTemplateRefusal}}) {
    const auto fine = a.NewLabel();
    a.CheckOwn(check);
    a.Jump(Op::kJumpIfFalse, fine);
    a.Call(0, Function::kNewLine);
    a.Call(0, Function::kShowValue, Source(kConstantOperand, refusal));
    a.End(kRefused);
    a.Bind(fine);
  }

  // COPY TO the work file SDF.
  a.Call(12, Function::kUseTable, use_named);
  a.Call(13, Function::kSetConditions, no_conditions);
  RecordLoop(a, {17, Function::kCopyStep}, {18, Function::kCopyEnd}, [&] {
    a.Call(14, Function::kCopyBegin, {.al = 0, .ah = 0, .ch = 3});
    a.Call(15, Function::kSetScope, {.ah = 4});
    a.Call(16, Function::kCopyTarget, Source(kVariableOperand, kWrkFile));
  });
  a.Call(19, Function::kCloseDatabases);

  // COPY STRUCTURE of the template TO the named table.
  a.Call(20, Function::kUseTable,
         {.al = kConstantOperand, .ah = kNoOperand, .cl = 0, .si = kTemplate});
  a.Call(21, Function::kCopyBegin, {.al = 0, .ah = 0, .ch = 0});
  a.Call(22, Function::kCopyTarget, Source(kVariableOperand, kFName));
  a.Call(23, Function::kCopyEnd);
  a.Call(24, Function::kCloseDatabases);

  // APPEND FROM the work file SDF.
  a.Call(25, Function::kUseTable, use_named);
  a.Call(26, Function::kSetConditions, no_conditions);
  RecordLoop(a, {28, Function::kAppendStep}, {29, Function::kAppendEnd}, [&] {
    a.Call(27, Function::kAppendBegin, {.al = kVariableOperand, .cl = 0, .ch = 3, .si = kWrkFile});
  });
  a.Call(30, Function::kCloseDatabases);

  a.Call(31, Function::kRunCommand, Source(kConstantOperand, kDelWorkFile));
  a.Call(32, Function::kRunCommand, Source(kConstantOperand, kDelWorkTable));
  a.Call(33, Function::kClearScreen);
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
        if (last_step != nullptr && in.step != 0) *last_step = in.step;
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
