// stewcheck: rebuilds a stewardship table with the field layout of the
// template DEFAULT.HLP, through the resident run time's interrupt 53h.
//
// The start: the image is laid into the memory the run time will share,
// the environment's segment and the blocks' segments go into the header
// block, the vector is read, and Attach is called only when it is not
// empty. Everything after that is the listing of program.cpp.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"
#include "platform/int53/int53.h"
#include "platform/screen/terminal.h"
#include "stewcheck/image.h"
#include "stewcheck/inspect.h"
#include "stewcheck/program.h"
#include "support/command_line.h"

extern char** environ;

namespace {

constexpr support::ProgramInfo kProgram{
    "stewcheck", "Rebuilds a stewardship table with the field layout of DEFAULT.HLP.",
    "Start it without arguments in the directory that holds the table and the\n"
    "template DEFAULT.HLP, with the run time xbase-runtime started once before.\n"
    "It asks for the table's name; Enter alone ends it. MEMBRSHP.DBF, SYSTEM.DBF,\n"
    "CODES.DBF, tables with memo fields, DEFAULT.HLP, its own work files, and any\n"
    "run while ME.XYZ is left or another program works in the directory are\n"
    "refused, as is a template that would not take every field back whole. The\n"
    "table is replaced only by a whole rebuilt one; the last line says what was\n"
    "done.\n"
    "Exit codes: 0 rebuilt (or stopped: Enter alone, Escape), 3 refused, 4 run\n"
    "time not active, 5 run-time error, 7 run time lost during the run.\n"};

constexpr std::uint8_t kRunTimeVector = 0x53;
constexpr int kPageRows = 25;

void Say(const std::string& line) { dos::WriteDollarText(line + "\n"); }

std::string Capitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// 1234567 as "1,234,567".
std::string Grouped(std::uint32_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// The table was replaced while the program ran: the run time puts only a
// whole rebuilt table in its place, so it is then the rebuilt one.
bool Replaced(const std::optional<stewcheck::TableState>& before,
              const std::optional<stewcheck::TableState>& now) {
  return before && now &&
         (before->identity.device != now->identity.device ||
          before->identity.file != now->identity.file);
}

// After a run that reached the table: one line that says what became of
// it, and what to do when the work file is left.
void SayWhatWasDone(const std::string& typed, const std::optional<stewcheck::TableState>& before,
                    bool run_time_lost) {
  const std::string table = Capitals(stewcheck::TableAsOpened(typed));
  const std::optional<stewcheck::TableState> now = stewcheck::StateOfTable(typed);
  const bool rebuilt = Replaced(before, now);
  const bool left = stewcheck::WorkFileLeft();
  if (run_time_lost) Say("dBFast/DOS ended during the run.");
  if (rebuilt) {
    Say(table + " rebuilt: " + Grouped(now->records) + " records, with the fields of " +
        "DEFAULT.HLP.");
  } else if (before) {
    Say(table + " is unchanged.");
  } else {
    Say("Nothing was changed.");
  }
  const std::string start = run_time_lost ? "start xbase-runtime, " : "";
  if (left)
    Say("ME.XYZ holds only a copy: delete it, " + start + "then run again.");
  else if (run_time_lost)
    Say("Start xbase-runtime, then run again.");
}

void SayWaiting(int53::AttachWait wait) {
  Say(wait == int53::AttachWait::kBusy
          ? "Waiting for dBFast/DOS, which serves another program... (Escape ends the wait)"
          : "dBFast/DOS does not answer: its process is stopped. (Escape ends the wait)");
}

// The run time ended in the middle of the run: the terminal it drove is
// given back, and the user told what became of the table.
void SayRunTimeLost(const std::string& typed, int step,
                    const std::optional<stewcheck::TableState>& before) {
  terminal::GiveBackAfterLoss(kPageRows);
  if (step < stewcheck::StepOf(stewcheck::Statement::kUseNamedTable)) {
    Say("dBFast/DOS ended during the run; nothing was changed.");
    return;
  }
  SayWhatWasDone(typed, before, true);
}

}  // namespace

int main(int argc, char** argv) {
  support::HandleStandardArguments(argc, argv, kProgram);
  using namespace stewcheck;
  if (std::string problem; !dos::WorkingDirectoryOnDrive(&problem)) {
    std::fprintf(stderr, "stewcheck: %s\n", problem.c_str());
    return exit_code::kNoDrive;
  }
  // The work file and the rebuilt table are made in this folder: one that
  // cannot be written in is said before the name is asked for.
  if (bool writable = true; dos::DirectoryWritable(".", &writable) == dos::kOk && !writable) {
    const char drive = dos::CurrentDrive();
    Say("The folder " + std::string(1, drive) + ":" + dos::CurrentDir(drive) + " is read-only.");
    Say("stewcheck cannot write its work file there: make the folder writable,");
    Say("or copy the tables to a folder you can write, then run again.");
    Say("Nothing was changed.");
    return kRefused;
  }

  const std::vector<std::uint8_t> environment = EnvironmentBlock(environ);
  const Layout layout = LayoutFor(environment.size());
  int53::ProgramMemory memory(layout.size);
  const std::span<std::uint8_t> image(memory.Base(), memory.Size());
  LayImage(image, layout, environment);
  const std::uint16_t header_segment = memory.Segment(layout.header);

  const dos::InterruptVector vector = dos::GetInterruptVector(kRunTimeVector);
  const auto call = [&](int53::Registers& regs) { return int53::Interrupt53(memory, regs); };
  // The table as it is at the last of the checks, just before the run
  // time opens it: compared with what it is after the run.
  std::optional<TableState> before;
  const auto check = [&](Check which) {
    // A name the program cannot read back is not let through.
    const std::optional<std::string> typed = CharacterValue(image, layout, kFName);
    if (!typed) return true;
    before = StateOfTable(*typed);
    switch (which) {
      case Check::kNameReachesRefusedTable: return ReachesRefusedTable(*typed);
      case Check::kTableHasMemoFields: return TableHasMemoFields(*typed);
      case Check::kWorkFileLeft: return WorkFileLeft();
      case Check::kDirectoryBusy: return DirectoryBusy();
      case Check::kTemplateUnreadable: return TemplateUnreadable();
    }
    return true;
  };
  terminal::KeepModes();
  int53::SetAttachWaitNotice(SayWaiting);
  int step = 0;
  int exit_code = RunProgram(vector.segment == vector.offset, call, check, header_segment, &step);
  const std::string typed = CharacterValue(image, layout, kFName).value_or("");
  switch (exit_code) {
    case kRunTimeLost: SayRunTimeLost(typed, step, before); break;
    case kRunTimeAbsent:
      dos::WriteDollarText(AbsenceMessage(image, layout));
      dos::WriteDollarText(
          "\nStart the run time once with xbase-runtime, then run stewcheck again.\n");
      break;
    case exit_code::kOutput:
      // The run time could not write the program's screen; the end says so
      // once (support/command_line.h), with stewcheck's own failure if any.
      if (dos::OutputFailure() == 0)
        std::fprintf(stderr, "stewcheck: cannot write to standard output (the program's screen)\n");
      break;
    default:
      // Enter alone and the refusals end before the table is opened: the
      // program said why, or there was nothing to say.
      if (step >= StepOf(Statement::kUseNamedTable)) SayWhatWasDone(typed, before, false);
      break;
  }
  return exit_code;
}
