// ruv2tep: converts the data of RUV 2.0 into the data of TEP 2.5.
#include <malloc.h>

#include "convert/run.h"
#include "support/command_line.h"

namespace {

// These names are plain text, separate from the lists the run works from; renaming a table means
// changing both.
constexpr support::ProgramInfo kProgram{
    "ruv2tep", "Converts the RUV 2.0 tables in the current directory into TEP 2.5 tables.",
    "Start it without arguments in the directory that holds RUVSETUP.DBF,\n"
    "ACCOUNTS.DBF, BUDGET.DBF, CHECKS.DBF, SUBACCTS.DBF, BALANCES.DBF and\n"
    "LEDGER.DBF. It asks before it starts, writes TEPSETUP, TEPACCTS, TEPBUDGT,\n"
    "TEPCHECK, TEPSUBAC, TEPBALNC, TEPLEDGR and the log RUV2TEP.LOG, and deletes\n"
    "the old program files. The old tables stay as they are. A damaged table is\n"
    "refused before anything is written; a failed or stopped run can simply be\n"
    "started again. Exit codes: man ruv2tep.\n"};

}  // namespace

int main(int argc, char** argv) {
  support::HandleStandardArguments(argc, argv, kProgram);
  // Memory one table's conversion gives back is kept for the next one's
  // buffers, which are as large: handed back to the host (C's default for
  // blocks of a few hundred kilobytes), each was taken again page by page,
  // about a tenth of a church-sized run's time.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  convert::StartConverter();
  convert::ConversionRun();
}
