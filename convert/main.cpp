// ruv2tep: converts the data of RUV 2.0 into the data of TEP 2.5.
#include "convert/run.h"
#include "support/command_line.h"

namespace {

constexpr support::ProgramInfo kProgram{
    "ruv2tep", "Converts the RUV 2.0 tables in the current directory into TEP 2.5 tables.",
    "Start it without arguments in the directory that holds RUVSETUP.DBF, ACCOUNTS.DBF,\n"
    "BUDGET.DBF, CHECKS.DBF, SUBACCTS.DBF, BALANCES.DBF and LEDGER.DBF. It asks before\n"
    "it starts, writes TEPSETUP, TEPACCTS, TEPBUDGT, TEPCHECK, TEPSUBAC, TEPBALNC,\n"
    "TEPLEDGR and the log RUV2TEP.LOG, and deletes the old program files. The old\n"
    "tables stay as they are. A damaged table is refused before anything is written;\n"
    "a failed or stopped run can simply be started again. Exit codes: man ruv2tep.\n"};

}  // namespace

int main(int argc, char** argv) {
  support::HandleStandardArguments(argc, argv, kProgram);
  convert::StartConverter();
  convert::ConversionRun();
}
