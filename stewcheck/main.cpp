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
#include "stewcheck/image.h"
#include "stewcheck/inspect.h"
#include "stewcheck/program.h"
#include "support/command_line.h"

extern char** environ;

namespace {

constexpr support::ProgramInfo kProgram{
    "stewcheck", "Rebuilds a stewardship table with the field layout of DEFAULT.HLP.",
    "Start it without arguments in the directory that holds the table and the template\n"
    "DEFAULT.HLP, with the run time xbase-runtime started once before. It asks for the\n"
    "table's name; Enter alone ends it. MEMBRSHP.DBF, SYSTEM.DBF, CODES.DBF, tables\n"
    "with memo fields, and any run while ME.XYZ is left from an earlier one are refused.\n"
    "Exit codes: 0 rebuilt, 2 nothing typed, 3 refused, 4 run time not active,\n"
    "5 run-time error, 6 Escape, 7 run time lost during the run.\n"};

constexpr std::uint8_t kRunTimeVector = 0x53;

}  // namespace

int main(int argc, char** argv) {
  support::HandleStandardArguments(argc, argv, kProgram);
  using namespace stewcheck;
  if (std::string problem; !dos::WorkingDirectoryOnDrive(&problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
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
  const int exit_code = RunProgram(vector.segment == vector.offset, call, check, header_segment);
  if (exit_code == kRunTimeAbsent) {
    dos::WriteDollarText(AbsenceMessage(image, layout));
    dos::WriteDollarText("\nStart the run time once with xbase-runtime, then run stewcheck again.\n");
  }
  return exit_code;
}
