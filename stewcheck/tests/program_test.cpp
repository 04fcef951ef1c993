// The program's calls, in order and with their registers, against a
// scripted run time: each path through the program as a case.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/exit_codes.h"
#include "stewcheck/program.h"

namespace stewcheck {
namespace {

// Drives RunProgram through a scripted run time and compares the calls it makes, as text, with the
// list of statements each case expects. A Case pairs a Script, which decides what the fake calls
// and checks answer, with the statements that should result; kSteps turns those statements into
// registers. The fake records a call before it answers, so a call that ends the program still
// counts. Two further tests read Listing() without running it: one for the layout of the record
// loops, one for operands set in registers their function does not read.
constexpr std::uint16_t kHeaderSegment = 0x1234;

// The registers each statement carries: BX, AL, AH, CL, CH, SI, DI.
struct Expected {
  Function function;
  // The zero defaults are expectations too: a register left out of a kSteps row must be 0 in the
  // call, because Describe prints all of them.
  std::uint8_t al = 0, ah = 0, cl = 0, ch = 0;
  std::uint16_t si = 0, di = 0;
};
using S = Statement;
// Values that travel between statements must agree across rows. The 0x3C that kStoreWorkFileName
// carries in DI comes back in SI at kExportTarget and kImportBegin, and the 0x40 in DI at
// kAcceptName comes back in SI at kUseNamedTable, kStructureTarget and kUseNewTable. Changing one
// of these rows means changing its partners.
const std::map<Statement, Expected> kSteps = {
    {S::kAttach, {Function::kAttach}},
    {S::kClearScreen, {Function::kClearScreen}},
    {S::kSafetyOff, {Function::kSetSafety, 0}},
    {S::kStoreWorkFileName, {Function::kStoreValue, 0x43, 0x46, 0, 0, 0x000, 0x3C}},
    {S::kStoreMeFileName, {Function::kStoreValue, 0x43, 0x46, 0, 0, 0x009, 0x3E}},
    {S::kAcceptName, {Function::kAcceptText, 0x43, 0, 0x46, 0, 0x013, 0x40}},
    {S::kTestNameEmpty, {Function::kTestCondition, 0x58, 0, 0, 0, 0x032}},
    {S::kTestMembrshp, {Function::kTestCondition, 0x58, 0, 0, 0, 0x056}},
    {S::kRefusalLine, {Function::kNewLine}},
    {S::kShowRefusal, {Function::kShowValue, 0x43, 0, 0, 0, 0x072}},
    {S::kTestSystem, {Function::kTestCondition, 0x58, 0, 0, 0, 0x0A4}},
    {S::kTestCodes, {Function::kTestCondition, 0x58, 0, 0, 0, 0x0F1}},
    {S::kUseNamedTable, {Function::kUseTable, 0x46, 0, 0, 0, 0x40}},
    {S::kExportConditions, {Function::kSetConditions}},
    {S::kExportBegin, {Function::kCopyBegin, 0, 0, 0, 3}},
    {S::kExportScope, {Function::kSetScope, 0, 4}},
    {S::kExportTarget, {Function::kCopyTarget, 0x46, 0, 0, 0, 0x3C}},
    {S::kExportStep, {Function::kCopyStep}},
    {S::kExportEnd, {Function::kCopyEnd}},
    {S::kCloseAfterExport, {Function::kCloseDatabases}},
    {S::kUseTemplate, {Function::kUseTable, 0x43, 0, 0, 0, 0x132}},
    {S::kStructureBegin, {Function::kCopyBegin, 0, 0, 0, 0}},
    {S::kStructureTarget, {Function::kCopyTarget, 0x46, 0, 0, 0, 0x40}},
    {S::kStructureEnd, {Function::kCopyEnd}},
    {S::kCloseTemplate, {Function::kCloseDatabases}},
    {S::kUseNewTable, {Function::kUseTable, 0x46, 0, 0, 0, 0x40}},
    {S::kImportConditions, {Function::kSetConditions}},
    {S::kImportBegin, {Function::kAppendBegin, 0x46, 0, 0, 3, 0x3C}},
    {S::kImportStep, {Function::kAppendStep}},
    {S::kImportEnd, {Function::kAppendEnd}},
    {S::kPlaceNewTable, {Function::kCloseDatabases}},
    {S::kDeleteWorkFile, {Function::kRunCommand, 0x43, 0, 0, 0, 0x140}},
    {S::kDeleteWorkTable, {Function::kRunCommand, 0x43, 0, 0, 0, 0x14F}},
    {S::kClearAtEnd, {Function::kClearScreen}},
    {S::kDetach, {Function::kDetach}},
    // The refusals of SYSTEM and CODES show their own constants.
    {S::kShowSystemRefusal, {Function::kShowValue, 0x43, 0, 0, 0, 0x0C0}},
    {S::kShowCodesRefusal, {Function::kShowValue, 0x43, 0, 0, 0, 0x10D}},
    // The memo refusal: the typed name, then its message.
    {S::kShowTypedName, {Function::kShowValue, 0x58, 0, 0, 0, 0x170}},
    {S::kShowMemoRefusal, {Function::kShowValue, 0x43, 0, 0, 0, 0x182}},
    {S::kShowWorkFileWarning, {Function::kShowValue, 0x43, 0, 0, 0, 0x1C5}},
    {S::kShowBusyRefusal, {Function::kShowValue, 0x43, 0, 0, 0, 0x217}},
    {S::kShowTemplateRefusal, {Function::kShowValue, 0x43, 0, 0, 0, 0x277}},
};

// The run time's side of each case.
struct Script {
  // Cases() fills these fields by designated initializers, which must follow the declaration
  // order, so reordering the fields breaks the cases. An answer belongs to a position: {0, 0, 1}
  // lets the first two tests pass and answers true at the third, kTestSystem.
  std::vector<int> tests = {};          // TestCondition's answers in turn (then 0)
  // The step that ends the loop comes on top of this count: 2 records take three CopyStep calls, 0
  // records take one.
  int copy_records = 0;                 // CopyStep calls before the loop ends
  int append_records = 0;               // AppendStep calls before the loop ends
  // Matched by function and not by statement, so the first call of that function ends the run:
  // kUseTable stops at kUseNamedTable, though two later statements use it as well.
  std::optional<Function> end_at = {};  // this function ends the program
  // What the run time reports, not the expected exit code: the default 2 is expected to come out
  // as kRunTimeError, while 1, at the prompt, is expected back unchanged.
  int end_code = 2;                     // with this code (a run-time error number)
  std::uint16_t attach_dx = int53::kAttachAnswer;
  bool vector_empty = false;
  // The own checks.
  bool name_refused = false, memo = false, work_file_left = false, busy = false,
       template_unreadable = false;
  // With 0 the program's own exit code stands, such as kRefused; the case with 74 expects
  // exit_code::kOutput in its place.
  int detach_code = 0;  // what Detach answers
};

struct Case {
  const char* name;
  Script script;
  std::vector<Statement> steps;
  int exit_code;
};

// The statements from `from` to `to` in the listing's order.
std::vector<Statement> Range(Statement from, Statement to) {
  std::vector<Statement> out;
  // Both ends are included, and the walk follows the enumerator values, so a statement added to
  // the enum joins each range that spans it. Moving enumerators changes the expected paths.
  for (int i = int(from); i <= int(to); ++i) out.push_back(Statement(i));
  return out;
}

std::vector<Statement> Join(std::initializer_list<std::vector<Statement>> parts) {
  std::vector<Statement> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<Case> Cases() {
  // The ten calls up to the last name test, with all tests answered 0. It cannot be a single
  // Range, because kRefusalLine and kShowRefusal stand between kTestMembrshp and kTestSystem in
  // the enum and are not called on this path.
  const std::vector<Statement> to_use = Join(
      {{S::kAttach}, Range(S::kClearScreen, S::kTestMembrshp), {S::kTestSystem, S::kTestCodes}});
  // The cases refused by the program's own checks start with the whole of to_use and never reach
  // kUseNamedTable, which fixes the place of those checks: after the name tests and before the
  // table is opened.
  return {
      {"rebuild of two records",
       {.copy_records = 2, .append_records = 2},
       Join({to_use,
             Range(S::kUseNamedTable, S::kExportTarget),
             {S::kExportStep, S::kExportStep, S::kExportStep},
             Range(S::kExportEnd, S::kImportBegin),
             {S::kImportStep, S::kImportStep, S::kImportStep},
             Range(S::kImportEnd, S::kDetach)}),
       kRebuilt},
      {"empty table: the loops end at their first step",
       {},
       Join({to_use, Range(S::kUseNamedTable, S::kExportStep), Range(S::kExportEnd, S::kImportStep),
             Range(S::kImportEnd, S::kDetach)}),
       kRebuilt},
      {"Enter alone",
       {.tests = {1}},
       Join({{S::kAttach}, Range(S::kClearScreen, S::kTestNameEmpty), {S::kDetach}}),
       kNothingTyped},
      {"MEMBRSHP.DBF",
       {.tests = {0, 1}},
       Join({{S::kAttach}, Range(S::kClearScreen, S::kShowRefusal), {S::kDetach}}),
       kRefused},
      {"SYSTEM.DBF",
       {.tests = {0, 0, 1}},
       Join({{S::kAttach},
             Range(S::kClearScreen, S::kTestMembrshp),
             {S::kTestSystem, S::kRefusalLine, S::kShowSystemRefusal, S::kDetach}}),
       kRefused},
      {"CODES.DBF",
       {.tests = {0, 0, 0, 1}},
       Join({to_use, {S::kRefusalLine, S::kShowCodesRefusal, S::kDetach}}),
       kRefused},
      {"a refused table in another form",
       {.name_refused = true},
       Join({to_use, {S::kRefusalLine, S::kShowRefusal, S::kDetach}}),
       kRefused},
      {"a memo table",
       {.memo = true},
       Join({to_use, {S::kRefusalLine, S::kShowTypedName, S::kShowMemoRefusal, S::kDetach}}),
       kRefused},
      {"a work file left",
       {.work_file_left = true},
       Join({to_use, {S::kRefusalLine, S::kShowWorkFileWarning, S::kDetach}}),
       kRefused},
      {"another program in the directory",
       {.busy = true},
       Join({to_use, {S::kRefusalLine, S::kShowBusyRefusal, S::kDetach}}),
       kRefused},
      {"a template that cannot be read",
       {.template_unreadable = true},
       Join({to_use, {S::kRefusalLine, S::kShowTemplateRefusal, S::kDetach}}),
       kRefused},
      {"the screen not written: said at Detach",
       {.tests = {0, 1}, .detach_code = 74},
       Join({{S::kAttach}, Range(S::kClearScreen, S::kShowRefusal), {S::kDetach}}),
       exit_code::kOutput},
      {"a run-time error at USE ends the program without Detach",
       {.end_at = Function::kUseTable},
       Join({to_use, {S::kUseNamedTable}}),
       kRunTimeError},
      {"a run-time error in the import",
       {.end_at = Function::kAppendBegin},
       Join({to_use, Range(S::kUseNamedTable, S::kImportBegin)}),
       kRunTimeError},
      {"Escape at the export's set-up",
       {.end_at = Function::kCopyBegin, .end_code = int53::kExitDone},
       Join({to_use, Range(S::kUseNamedTable, S::kExportBegin)}),
       kEscaped},
      {"input ended at the prompt",
       {.end_at = Function::kAcceptText, .end_code = 1},
       Join({{S::kAttach}, Range(S::kClearScreen, S::kAcceptName)}),
       1},
      {"the run time lost in the export loop",
       {.end_at = Function::kCopyStep, .end_code = int53::kExitRunTimeLost},
       Join({to_use, Range(S::kUseNamedTable, S::kExportStep)}),
       kRunTimeLost},
      {"the vector empty: no call", {.vector_empty = true}, {}, kRunTimeAbsent},
      {"Attach answered with another DX", {.attach_dx = 0}, {S::kAttach}, kRunTimeAbsent},
  };
}

// A call as text, so that a failure shows where the sequences part.
std::string Describe(std::uint16_t bx, std::uint16_t ax, std::uint16_t cx, std::uint16_t si,
                     std::uint16_t di) {
  char text[64];
  // The widths are minimums, so a larger SI or DI is printed in full; even with four digits in
  // each register the text is 39 characters and fits the buffer.
  std::snprintf(text, sizeof text, "BX %04X AX %04X CX %04X SI %03X DI %02X", bx, ax, cx, si, di);
  return text;
}

std::vector<std::string> ExpectedCalls(const std::vector<Statement>& steps) {
  std::vector<std::string> out;
  for (Statement step : steps) {
    const Expected& e = kSteps.at(step);
    // Packs the byte registers as the processor does, high byte first: kStoreWorkFileName has AL
    // 43h and AH 46h, giving AX 4643; kExportBegin has CH 3, giving CX 0300.
    out.push_back("statement " + std::to_string(int(step)) + ": " +
                  Describe(int53::Code(e.function), static_cast<std::uint16_t>(e.ah << 8 | e.al),
                           static_cast<std::uint16_t>(e.ch << 8 | e.cl), e.si, e.di));
  }
  return out;
}

TEST(Program, EachPathMakesItsCallsInOrder) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected = ExpectedCalls(c.steps);
    std::vector<std::string> made;
    std::size_t test_index = 0;
    int copies = 0, appends = 0;
    bool ds_es_ok = true;
    auto call = [&](int53::Registers& r) -> int53::CallOutcome {
      // The label is taken from the expected list by position, so it only tells the reader where a
      // difference lies; the comparison itself rests on the registers. Calls beyond the expected
      // list are labelled "?".
      const std::string step =
          made.size() < c.steps.size() ? std::to_string(int(c.steps[made.size()])) : "?";
      made.push_back("statement " + step + ": " + Describe(r.bx, r.ax, r.cx, r.si, r.di));
      // Gathered over the whole run and checked once at the end, since the segments are not part
      // of the text that Describe makes.
      ds_es_ok = ds_es_ok && r.ds == kHeaderSegment && r.es == kHeaderSegment;
      const Script& s = c.script;
      // Comes after the call is recorded and before the switch, so the ending call appears in the
      // sequence but gets no normal answer.
      if (s.end_at && r.bx == int53::Code(*s.end_at))
        return {int53::Resume::kProgramEnd, s.end_code};
      switch (static_cast<Function>(r.bx)) {
        case Function::kAttach: r.dx = s.attach_dx; break;
        case Function::kTestCondition: {
          const int answer = test_index < s.tests.size() ? s.tests[test_index] : 0;
          ++test_index;
          // The answer goes into AL alone; AH keeps what the program put there.
          r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | answer);
          break;
        }
        case Function::kCopyStep:
          // Compares before it counts: with copy_records 2 the calls see 0, 1 and 2, and the third
          // resumes past the jump that would lead back to the step.
          if (copies++ == s.copy_records) return {int53::Resume::kPastLoopJump, 0};
          break;
        case Function::kAppendStep:
          if (appends++ == s.append_records) return {int53::Resume::kPastLoopJump, 0};
          break;
        case Function::kDetach: return {int53::Resume::kProgramEnd, s.detach_code};
        default: break;
      }
      return {int53::Resume::kNext, 0};
    };
    auto check = [&](Check which) {
      switch (which) {
        case Check::kNameReachesRefusedTable: return c.script.name_refused;
        case Check::kTableHasMemoFields: return c.script.memo;
        case Check::kWorkFileLeft: return c.script.work_file_left;
        case Check::kDirectoryBusy: return c.script.busy;
        case Check::kTemplateUnreadable: return c.script.template_unreadable;
      }
      return false;
    };
    int last_step = 0;
    // The counters, the answers and last_step are created anew for each case, so no case depends
    // on the one before it.
    const int code = RunProgram(c.script.vector_empty, call, check, kHeaderSegment, &last_step);
    EXPECT_EQ(code, c.exit_code);
    // Where the run time ended the program, the listing's number names the
    // statement (what the program then says of the table depends on it).
    if (!c.steps.empty() && c.steps.back() != S::kDetach && c.steps.back() != S::kAttach) {
      // Attach and Detach are left out above because StepOf gives 0 for them, and the empty list
      // is tested first because back() needs an element.
      EXPECT_EQ(last_step, StepOf(c.steps.back()));
    }
    EXPECT_EQ(made, expected);
    EXPECT_TRUE(ds_es_ok);
  }
}

TEST(Program, RecordLoopsAreLaidOutAsTheRunTimeExpects) {
  // set-up routine called, then the step, the jump back to it, and the
  // continuation past that jump.
  const std::vector<Instruction>& code = Listing();
  int loops = 0;
  // Written as i + 2 < size because size() - 2 would wrap around to a huge number for a listing of
  // fewer than two instructions.
  for (std::size_t i = 0; i + 2 < code.size(); ++i) {
    const Instruction& step = code[i];
    // The op is tested as well because function has a meaning only for kInt53; other instructions
    // just hold its default.
    if (step.op != Op::kInt53 ||
        (step.function != Function::kCopyStep && step.function != Function::kAppendStep))
      continue;
    ++loops;
    ASSERT_EQ(code[i - 1].op, Op::kCallRoutine);
    ASSERT_EQ(code[i + 1].op, Op::kJump);
    // The jump must lead to the step itself and not to the routine call before it, or the set-up
    // would run again for each record.
    EXPECT_EQ(code[i + 1].target, i);
    ASSERT_EQ(code[i + 2].op, Op::kJump);
    // Follows the jump over the set-up routine, which is where the runner arrives once the step
    // call returns past its loop jump.
    const Instruction& after = code[code[i + 2].target];
    EXPECT_EQ(after.function,
              step.function == Function::kCopyStep ? Function::kCopyEnd : Function::kAppendEnd);
    EXPECT_EQ(code[code[i - 1].target].function,
              step.function == Function::kCopyStep ? Function::kCopyBegin : Function::kAppendBegin);
  }
  // Guards against an empty pass: without the count, a listing with no step calls would satisfy
  // the test. The two are the export and the import; the structure copy goes from its target to
  // its end with no step.
  EXPECT_EQ(loops, 2);
}

// Works in one direction only: a nonzero operand must belong to a register in the function's row.
// A register that is read may still hold 0, as SI does for kStoreWorkFileName.
TEST(Program, EveryCallCarriesOperandsOnlyInTheRegistersItReads) {
  for (const Instruction& in : Listing()) {
    if (in.op != Op::kInt53) continue;
    const int53::CallRow* row = int53::FindCall(int53::Code(in.function));
    // Has to stop the test on failure, since row is dereferenced just below.
    ASSERT_NE(row, nullptr) << int53::Code(in.function);
    SCOPED_TRACE(std::string(row->name) + " of step " + std::to_string(in.step));
    const Operands& o = in.operands;
    const struct {
      int53::OperandRegister bit;
      // Widened to unsigned so that a failure prints a number; a std::uint8_t would be shown as a
      // character.
      unsigned value;
    } registers[] = {{int53::kAL, o.al}, {int53::kAH, o.ah}, {int53::kCL, o.cl},
                     {int53::kCH, o.ch}, {int53::kSI, o.si}, {int53::kDI, o.di}};
    for (const auto& r : registers) {
      if ((row->operands & r.bit) == 0) { EXPECT_EQ(r.value, 0u) << "register bit " << int{r.bit}; }
    }
  }
}

}  // namespace
}  // namespace stewcheck
