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

#include "platform/dos.h"
#include "platform/exit_codes.h"
#include "platform/int53.h"
#include "platform/terminal.h"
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
    "CODES.DBF, tables with memo fields, DEFAULT.HLP, and any run while ME.XYZ is\n"
    "left from an earlier one are refused. The table is replaced only by a whole\n"
    "rebuilt one.\n"
    "Exit codes: 0 rebuilt (or stopped: Enter alone, Escape), 3 refused, 4 run\n"
    "time not active, 5 run-time error, 7 run time lost during the run.\n"};

constexpr std::uint8_t kRunTimeVector = 0x53;
constexpr int kPageRows = 25;
// The listing's step that puts the rebuilt table in place (CLOSE DATABASES
// after APPEND FROM): before it the table is as it was, after it rebuilt.
constexpr int kPlacingStep = 30;
constexpr int kFirstTableStep = 12;  // USE of the named table

void Say(const std::string& line) { dos::WriteDollarText(line + "\n"); }

void SayWaiting(int53::AttachWait wait) {
  Say(wait == int53::AttachWait::kBusy
          ? "Waiting for dBFast/DOS, which serves another program... (Escape ends the wait)"
          : "dBFast/DOS does not answer: its process is stopped. (Escape ends the wait)");
}

// The run time ended in the middle of the run: the terminal it drove is
// given back, and the user told what became of the table.
void SayRunTimeLost(const std::string& typed, int step) {
  terminal::GiveBackAfterLoss(kPageRows);
  if (step < kFirstTableStep) {
    Say("dBFast/DOS ended during the run; nothing was changed.");
    return;
  }
  const std::string table = stewcheck::TableAsOpened(typed);
  const bool rebuilt =
      step > kPlacingStep || (step == kPlacingStep && stewcheck::HasTemplateLayout(typed));
  Say("dBFast/DOS ended during the run: " + table +
      (rebuilt ? " is rebuilt, with every record." : " is unchanged."));
  if (stewcheck::WorkFileLeft())
    Say("ME.XYZ holds only a copy: delete it, start xbase-runtime, then run again.");
  else
    Say("Start xbase-runtime, then run again.");
}

}  // namespace

int main(int argc, char** argv) {
  support::HandleStandardArguments(argc, argv, kProgram);
  using namespace stewcheck;
  if (std::string problem; !dos::WorkingDirectoryOnDrive(&problem)) {
    std::fprintf(stderr, "stewcheck: %s\n", problem.c_str());
    return exit_code::kNoDrive;
  }

  const std::vector<std::uint8_t> environment = EnvironmentBlock(environ);
  const Layout layout = LayoutFor(environment.size());
  int53::ProgramMemory memory(layout.size);
  const std::span<std::uint8_t> image(memory.Base(), memory.Size());
  LayImage(image, layout, environment);
  const std::uint16_t header_segment = memory.Segment(layout.header);

  const dos::InterruptVector vector = dos::GetInterruptVector(kRunTimeVector);
  const auto call = [&](int53::Registers& regs) { return int53::Interrupt53(memory, regs); };
  const auto check = [&](Check which) {
    if (which == Check::kWorkFileLeft) return WorkFileLeft();
    // A name the program cannot read back is not let through.
    const std::optional<std::string> typed = CharacterValue(image, layout, kFName);
    if (!typed) return true;
    return which == Check::kNameReachesRefusedTable ? ReachesRefusedTable(*typed)
                                                    : TableHasMemoFields(*typed);
  };
  terminal::KeepModes();
  int53::SetAttachWaitNotice(SayWaiting);
  int step = 0;
  const int exit_code =
      RunProgram(vector.segment == vector.offset, call, check, header_segment, &step);
  if (exit_code == kRunTimeLost) SayRunTimeLost(CharacterValue(image, layout, kFName).value_or(""), step);
  if (exit_code == kRunTimeAbsent) {
    dos::WriteDollarText(AbsenceMessage(image, layout));
    dos::WriteDollarText("\nStart the run time once with xbase-runtime, then run stewcheck again.\n");
  }
  return exit_code;
}
