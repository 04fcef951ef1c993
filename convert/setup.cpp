#include "convert/setup.h"

#include "console/gets.h"
#include "console/screen.h"
#include "convert/tables.h"
#include "dbase/dbase.h"
#include "platform/crt.h"
#include "support/helpers.h"

OldSetupRecord OldSetup;
SetupRecord Setup;
std::int32_t StartingMonth = 1;

namespace {

constexpr const char* kDialogueLines[] = {
    "What Month does your Year Begin In?",
    nullptr,
    "Example:  Calendar Year    Jan = 1  (Enter 1)",
    "          Fiscal Year      Jul = 7  (Enter 7)",
    "          October Year     Oct = 10 (Enter 10)",
};

void AskStartingMonth() {
  crt::ClrScr();
  Beep();
  Box(1, 1, 80, 10, 1, "");
  int row = 2;
  for (const char* line : kDialogueLines) {
    if (line != nullptr) Say(2, row, line);
    ++row;
  }
  StartingMonth = 1;
  // Type 10: signed 32-bit. A 2-wide field carries no range of its own, so
  // the month is checked when the record is written.
  SayGet(2, 8, "Input your Starting Month Now (1 - 12): ", &StartingMonth, 10, 2, 0);
  ReadGets();
}

// Fits an old text into a new slot of the same or smaller length.
template <int From, int To>
void CopyText(TextSlot<To>& to, const TextSlot<From>& from) {
  to.Set(from.View());
}

void CreateSetupFile() {
  crt::WriteLn(" Creating System Setup File");
  CreateSetupTable();
  Select(4);
  USE("RUVSETUP", &OldSetup, sizeof OldSetup);
  Select(3);
  USE("TEPSETUP", &Setup, sizeof Setup);
  ClearRecord();
  CopyText(Setup.name, OldSetup.name);
  CopyText(Setup.addr1, OldSetup.addr1);
  CopyText(Setup.addr2, OldSetup.addr2);
  CopyText(Setup.city, OldSetup.city);
  CopyText(Setup.phone, OldSetup.phone);
  CopyText(Setup.monitor, OldSetup.monitor);
  CopyText(Setup.printcode, OldSetup.printcode);
  CopyText(Setup.pyear, OldSetup.pyear);
  CopyText(Setup.pmonth, OldSetup.pmonth);
  Setup.branch.Set(Spaces(6));  // TEP's branch is not the old one
  if (StartingMonth < 1 || StartingMonth > 12) StartingMonth = 1;
  Setup.fiscal.Set(StartingMonth);
  Append();
  USE("", nullptr, 0);
  Select(4);
  USE("", nullptr, 0);
}

}  // namespace

void SetupStep() {
  if (!FileExists("TEPSETUP.DBF")) AskStartingMonth();
  if (!FileExists("TEPSETUP.DBF")) CreateSetupFile();
}

std::int32_t ReadFiscal() {
  Select(3);
  USE("TEPSETUP", &Setup, sizeof Setup);
  USE("", nullptr, 0);
  return Setup.fiscal.Value();
}
