// The starting-month dialogue and TEPSETUP's one record.
#include "convert/setup.h"

#include <string>

#include "console/gets.h"
#include "console/screen.h"
#include "convert/areas.h"
#include "convert/refusals.h"
#include "convert/work_files.h"
#include "dbase/dbase.h"
#include "platform/screen/crt.h"
#include "support/helpers.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;
using namespace dbase::halting;

namespace {


constexpr const char* kDialogueLines[] = {
    "What Month does your Year Begin In?",
    nullptr,
    "Example:  Calendar Year    Jan = 1  (Enter 1)",
    "          Fiscal Year      Jul = 7  (Enter 7)",
    "          October Year     Oct = 10 (Enter 10)",
};

bool IsMonth(std::int32_t month) { return month >= 1 && month <= 12; }

// The month typed; an answer outside 1..12 is refused with a beep and the
// field is edited again, from what was typed, until it holds a month.
std::int32_t AskStartingMonth() {
  crt::ClrScr();
  support::Beep();
  console::Box(1, 1, 80, 10, 1, "");
  int row = 2;
  for (const char* line : kDialogueLines) {
    if (line != nullptr) console::Say(2, row, line);
    ++row;
  }
  std::int32_t month = 1;
  for (;;) {
    // A 2-wide whole-number field carries no range of its own.
    console::SayGet(2, 8, "Input your Starting Month Now (1 - 12): ", &month, 2);
    console::ReadGets();
    if (IsMonth(month)) return month;
    support::Beep();
  }
}

// Fits an old text into a new slot of the same or smaller length.
template <int From, int To>
void CopyText(TextSlot<To>& to, const TextSlot<From>& from) {
  to.Set(from.View());
}

void CreateSetupFile(RecordBuffers& buffers, CreateSpace& space, std::int32_t month) {
  const std::string work = WorkName(kSetupFile);
  crt::WriteLn(" Creating System Setup File");
  CreateSetupTable(space, work);
  OldSetupRecord& old_setup = buffers.old_setup;
  SetupRecord& setup = buffers.setup;
  Select(kOldSetupArea);
  USE("RUVSETUP NOUPDATE", &old_setup, sizeof old_setup);
  Select(kSetupArea);
  USE(work, &setup, sizeof setup);
  ClearRecord();
  CopyText(setup.name, old_setup.name);
  CopyText(setup.addr1, old_setup.addr1);
  CopyText(setup.addr2, old_setup.addr2);
  CopyText(setup.city, old_setup.city);
  CopyText(setup.phone, old_setup.phone);
  CopyText(setup.monitor, old_setup.monitor);
  CopyText(setup.printcode, old_setup.printcode);
  CopyText(setup.pyear, old_setup.pyear);
  CopyText(setup.pmonth, old_setup.pmonth);
  setup.branch.Set(support::Spaces(6));  // TEP's branch is not the old one
  setup.fiscal.Set(month);
  Append();
  USE("", nullptr, 0);
  Select(kOldSetupArea);
  USE("", nullptr, 0);
  StartCommitting(kSetupFile);
}

}  // namespace

bool SetupStep(RecordBuffers& buffers, CreateSpace& space) {
  if (Present(kSetupFile)) return false;
  CreateSetupFile(buffers, space, AskStartingMonth());
  return true;
}

std::int32_t ReadFiscal(RecordBuffers& buffers, bool created) {
  Select(kSetupArea);
  const std::string name = created ? WorkName(kSetupFile) : std::string("TEPSETUP");
  USE(name + " NOUPDATE", &buffers.setup, sizeof buffers.setup);
  USE("", nullptr, 0);
  return buffers.setup.fiscal.Value();
}

}  // namespace convert
