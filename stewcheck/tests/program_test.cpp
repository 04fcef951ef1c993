// The program's calls, in order and with their registers, against a
// scripted run time: each path through the program as a case.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "stewcheck/program.h"

namespace stewcheck {
namespace {

constexpr std::uint16_t kHeaderSegment = 0x1234;

// The registers each statement carries: BX, AL, AH, CL, CH, SI, DI.
struct Expected {
  std::uint16_t bx;
  std::uint8_t al = 0, ah = 0, cl = 0, ch = 0;
  std::uint16_t si = 0, di = 0;
};
const std::map<int, Expected> kSteps = {
    {0, {0xFF00}},
    {1, {0x0001}},
    {2, {0x0314, 0}},
    {3, {0x0018, 0x43, 0x46, 0, 0, 0x000, 0x3C}},
    {4, {0x0018, 0x43, 0x46, 0, 0, 0x009, 0x3E}},
    {5, {0x0021, 0x43, 0, 0x46, 0, 0x013, 0x40}},
    {6, {0x0026, 0x58, 0, 0, 0, 0x032}},
    {7, {0x0026, 0x58, 0, 0, 0, 0x056}},
    {8, {0x0106}},
    {9, {0x0138, 0x43, 0, 0, 0, 0x072}},
    {10, {0x0026, 0x58, 0, 0, 0, 0x0A4}},
    {11, {0x0026, 0x58, 0, 0, 0, 0x0F1}},
    {12, {0x001E, 0x46, 0, 0, 0, 0x40}},
    {13, {0x0130}},
    {14, {0x0121, 0, 0, 0, 3}},
    {15, {0x0033, 0, 4}},
    {16, {0x0123, 0x46, 0, 0, 0, 0x3C}},
    {17, {0x011F}},
    {18, {0x0120}},
    {19, {0x000E}},
    {20, {0x001E, 0x43, 0, 0, 0, 0x132}},
    {21, {0x0121, 0, 0, 0, 0}},
    {22, {0x0123, 0x46, 0, 0, 0, 0x40}},
    {23, {0x0120}},
    {24, {0x000E}},
    {25, {0x001E, 0x46, 0, 0, 0, 0x40}},
    {26, {0x0130}},
    {27, {0x0038, 0x46, 0, 0, 3, 0x3C}},
    {28, {0x012E}},
    {29, {0x012F}},
    {30, {0x000E}},
    {31, {0x002C, 0x43, 0, 0, 0, 0x140}},
    {32, {0x002C, 0x43, 0, 0, 0, 0x14F}},
    {33, {0x0001}},
    {34, {0xFE00}},
    // The refusals after steps 10 and 11 show their own constants.
    {100, {0x0138, 0x43, 0, 0, 0, 0x0C0}},
    {101, {0x0138, 0x43, 0, 0, 0, 0x10D}},
    // The memo refusal: the typed name, then its message.
    {102, {0x0138, 0x58, 0, 0, 0, 0x170}},
    {103, {0x0138, 0x43, 0, 0, 0, 0x182}},
    {104, {0x0138, 0x43, 0, 0, 0, 0x1C5}},
};

// The run time's side of each case.
struct Script {
  std::vector<int> tests = {};               // TestCondition's answers in turn (then 0)
  int copy_records = 0;                      // CopyStep calls before the loop ends
  int append_records = 0;                    // AppendStep calls before the loop ends
  std::optional<std::uint16_t> end_at = {};  // this function ends the program
  int end_code = 2;                          // with this code (a run-time error number)
  std::uint16_t attach_dx = 0xFD03;
  bool vector_empty = false;
  bool name_refused = false, memo = false, work_file_left = false;  // the own checks
};

struct Case {
  const char* name;
  Script script;
  std::vector<int> steps;
  int exit_code;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<Case> Cases() {
  const std::vector<int> to_use = Join({{0}, Range(1, 7), {10, 11}});
  return {
      {"rebuild of two records",
       {.copy_records = 2, .append_records = 2},
       Join({to_use, Range(12, 16), {17, 17, 17}, Range(18, 27), {28, 28, 28}, Range(29, 34)}),
       kRebuilt},
      {"empty table: the loops end at their first step",
       {},
       Join({to_use, Range(12, 17), Range(18, 28), Range(29, 34)}),
       kRebuilt},
      {"Enter alone", {.tests = {1}}, Join({{0}, Range(1, 6), {34}}), kNothingTyped},
      {"MEMBRSHP.DBF", {.tests = {0, 1}}, Join({{0}, Range(1, 9), {34}}), kRefused},
      {"SYSTEM.DBF", {.tests = {0, 0, 1}}, Join({{0}, Range(1, 7), {10, 8, 100, 34}}), kRefused},
      {"CODES.DBF", {.tests = {0, 0, 0, 1}}, Join({to_use, {8, 101, 34}}), kRefused},
      {"a refused table in another form",
       {.name_refused = true},
       Join({to_use, {8, 9, 34}}),
       kRefused},
      {"a memo table", {.memo = true}, Join({to_use, {8, 102, 103, 34}}), kRefused},
      {"a work file left", {.work_file_left = true}, Join({to_use, {8, 104, 34}}), kRefused},
      {"a run-time error at USE ends the program without Detach",
       {.end_at = 0x001E},
       Join({to_use, {12}}),
       kRunTimeError},
      {"a run-time error in the import",
       {.end_at = 0x0038},
       Join({to_use, Range(12, 27)}),
       kRunTimeError},
      {"Escape at the export's set-up",
       {.end_at = 0x0121, .end_code = int53::kExitDone},
       Join({to_use, Range(12, 14)}),
       kEscaped},
      {"input ended at the prompt", {.end_at = 0x0021, .end_code = 1}, Join({{0}, Range(1, 5)}), 1},
      {"the run time lost in the export loop",
       {.end_at = 0x011F, .end_code = int53::kExitRunTimeLost},
       Join({to_use, Range(12, 17)}),
       kRunTimeLost},
      {"the vector empty: no call", {.vector_empty = true}, {}, kRunTimeAbsent},
      {"Attach answered with another DX", {.attach_dx = 0}, {0}, kRunTimeAbsent},
  };
}

// A call as text, so that a failure shows where the sequences part.
std::string Describe(std::uint16_t bx, std::uint16_t ax, std::uint16_t cx, std::uint16_t si,
                     std::uint16_t di) {
  char text[64];
  std::snprintf(text, sizeof text, "BX %04X AX %04X CX %04X SI %03X DI %02X", bx, ax, cx, si, di);
  return text;
}

std::vector<std::string> ExpectedCalls(const std::vector<int>& steps) {
  std::vector<std::string> out;
  for (int step : steps) {
    const Expected& e = kSteps.at(step);
    out.push_back("step " + std::to_string(step) + ": " +
                  Describe(e.bx, static_cast<std::uint16_t>(e.ah << 8 | e.al),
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
      const std::string step =
          made.size() < c.steps.size() ? std::to_string(c.steps[made.size()]) : "?";
      made.push_back("step " + step + ": " + Describe(r.bx, r.ax, r.cx, r.si, r.di));
      ds_es_ok = ds_es_ok && r.ds == kHeaderSegment && r.es == kHeaderSegment;
      const Script& s = c.script;
      if (s.end_at && r.bx == *s.end_at) return {int53::Resume::kProgramEnd, s.end_code};
      switch (r.bx) {
        case 0xFF00: r.dx = s.attach_dx; break;
        case 0x0026: {
          const int answer = test_index < s.tests.size() ? s.tests[test_index] : 0;
          ++test_index;
          r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | answer);
          break;
        }
        case 0x011F:
          if (copies++ == s.copy_records) return {int53::Resume::kPastLoopJump, 0};
          break;
        case 0x012E:
          if (appends++ == s.append_records) return {int53::Resume::kPastLoopJump, 0};
          break;
        case 0xFE00: return {int53::Resume::kProgramEnd, 0};
      }
      return {int53::Resume::kNext, 0};
    };
    auto check = [&](Check which) {
      switch (which) {
        case Check::kNameReachesRefusedTable: return c.script.name_refused;
        case Check::kTableHasMemoFields: return c.script.memo;
        case Check::kWorkFileLeft: return c.script.work_file_left;
      }
      return false;
    };
    const int code = RunProgram(c.script.vector_empty, call, check, kHeaderSegment);
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(made, expected);
    EXPECT_TRUE(ds_es_ok);
  }
}

TEST(Program, RecordLoopsAreLaidOutAsTheRunTimeExpects) {
  // set-up routine called, then the step, the jump back to it, and the
  // continuation past that jump.
  const std::vector<Instruction>& code = Listing();
  int loops = 0;
  for (std::size_t i = 0; i + 2 < code.size(); ++i) {
    const Instruction& step = code[i];
    if (step.op != Op::kInt53 || (step.function != kCopyStep && step.function != kAppendStep))
      continue;
    ++loops;
    ASSERT_EQ(code[i - 1].op, Op::kCallRoutine);
    ASSERT_EQ(code[i + 1].op, Op::kJump);
    EXPECT_EQ(code[i + 1].target, i);
    ASSERT_EQ(code[i + 2].op, Op::kJump);
    const Instruction& after = code[code[i + 2].target];
    EXPECT_EQ(after.function, step.function == kCopyStep ? kCopyEnd : kAppendEnd);
    EXPECT_EQ(code[code[i - 1].target].function,
              step.function == kCopyStep ? kCopyBegin : kAppendBegin);
  }
  EXPECT_EQ(loops, 2);
}

}  // namespace
}  // namespace stewcheck
