#include "convert/run.h"

#include <string>

#include "console/screen.h"
#include "convert/buffers.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "convert/setup.h"
#include "convert/tables.h"
#include "dbase/dbase.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "support/country.h"
#include "support/errors.h"
#include "support/helpers.h"

namespace {

const std::string kRule(74, '-');

constexpr const char* kBanner[] = {
    nullptr,
    "Orrindel Software",
    "RUV 2.0 --> TEP 2.5 Conversion",
    "",
    "This program will convert all files from RUV 2.0 to TEP 2.5",
    "",
    nullptr,
    "",
};

// The old tables every run needs, in the order they are looked for.
constexpr const char* kRequiredTables[] = {
    "ACCOUNTS.DBF", "BALANCES.DBF", "BUDGET.DBF", "CHECKS.DBF", "SUBACCTS.DBF", "LEDGER.DBF",
};

AccountsRecord Accounts;
BudgetRecord Budget;
ChecksRecord Checks;
SubAccountsRecord SubAccounts;

struct StraightCopy {
  const char* from;
  const char* to;
  const char* message;
  void* buffer;
  std::uint16_t size;
  const char* index;
};

const StraightCopy kCopies[] = {
    {"ACCOUNTS", "TEPACCTS", "CONVERTING --->  ACCOUNTS.DBF to TEPACCTS.DBF", &Accounts,
     sizeof Accounts, "TEPACCTS.IND"},
    {"BUDGET", "TEPBUDGT", "CONVERTING --->  BUDGET.DBF to TEPBUDGT.DBF", &Budget, sizeof Budget,
     "TEPBUDGT.IND"},
    {"CHECKS", "TEPCHECK", "CONVERTING --->  CHECKS.DBF to TEPCHECK.DBF", &Checks, sizeof Checks,
     "TEPCHECK.IND"},
    {"SUBACCTS", "TEPSUBAC", "CONVERTING --->  SUBACCTS.DBF to TEPSUBAC.DBF", &SubAccounts,
     sizeof SubAccounts, "TEPSUBAC.IND"},
};

// The old program, the converter itself and the old index files.
constexpr const char* kOldProgramFiles[] = {
    "RUV.EXE", "RUV.OVR", "RUV.CLR", "RUV.MNO", "RUV.DOC",
};
constexpr const char* kOwnProgram = "RUV2TEP.EXE";
constexpr const char* kOldIndexFiles[] = {
    "ACCOUNTS.IND", "SUBACCTS.IND", "BALANCES.IND", "BUDGET.IND",
    "LEDGER.IND",   "POST.IND",     "CHECKS.IND",
};

void EraseIfPresent(const char* name) {
  if (FileExists(name)) EraseFile(name);
}

void CloseArea() { USE("", nullptr, 0); }

bool WantsToContinue() {
  crt::ClrScr();
  for (const char* line : kBanner) crt::WriteLn(line == nullptr ? kRule : std::string(line));
  Beep();
  crt::Write("Do You Wish to Continue (Y/N) ");
  std::string answer = crt::ReadLn().substr(0, 1);
  return UpperText(answer) == "Y";
}

void BuildPeriodsOrRefuse() {
  std::int32_t fiscal = ReadFiscal();
  if (BuildPeriodOfMonth(fiscal)) return;
  // A stored FISCAL outside 1..12 gives no period for any month; converting
  // with it would write wrong periods and scrambled balances.
  crt::WriteLn("File TEPSETUP.DBF has FISCAL = " + std::to_string(fiscal) +
               ", not a month from 1 to 12 - Conversion Aborted");
  dos::Terminate(0);
}

void CheckOldTables() {
  for (const char* name : kRequiredTables) {
    if (FileExists(name)) continue;
    crt::WriteLn(std::string("File ") + name + " not Found - Conversion Aborted");
    dos::Terminate(0);
  }
}

void CopyTables() {
  for (const StraightCopy& copy : kCopies) {
    crt::WriteLn(copy.message);
    USE(copy.from, copy.buffer, copy.size);
    CopyTo(copy.to);
    CloseArea();
    EraseIfPresent(copy.index);
  }
}

void CreateMissingTables() {
  if (!FileExists("TEPLEDGR.DBF")) {
    crt::WriteLn(" Creating Ledger Database File");
    CreateLedgerTable();
    EraseIfPresent("TEPLEDGR.IND");
  }
  if (!FileExists("TEPBALNC.DBF")) {
    crt::WriteLn(" Creating Balances Database File");
    CreateBalancesTable();
    EraseIfPresent("TEPBALNC.IND");
  }
}

void BalancesStep() {
  crt::WriteLn("CONVERTING --->  BALANCES.DBF to TEPBALNC.DBF");
  Select(1);
  USE("BALANCES", &OldBalance, sizeof OldBalance);
  Select(2);
  USE("TEPBALNC", &NewBalance, sizeof NewBalance);
  Select(1);
  ConvertBalances();
  Select(2);
  CloseArea();
  Select(1);
  CloseArea();
  EraseIfPresent("TEPBALNC.IND");
}

void LedgerStep() {
  crt::WriteLn("CONVERTING --->  LEDGER.DBF to TEPLEDGR.DBF");
  Select(5);
  USE("LEDGER", &OldLedger, sizeof OldLedger);
  GoTop();
  Select(6);
  USE("TEPLEDGR", &NewLedger, sizeof NewLedger);
  Select(5);
  ConvertLedger();
  Select(5);
  CloseArea();
  Select(6);
  CloseArea();
  EraseIfPresent("TEPLEDGR.IND");
}

void DeleteObsoleteFiles() {
  crt::WriteLn();
  crt::WriteLn("DELETING--->  RUV.EXE, RUV.OVR, RUV.CLR, RUV.MNO, RUV.DOC");
  for (const char* name : kOldProgramFiles) EraseIfPresent(name);
  EraseIfPresent(kOwnProgram);
  for (const char* name : kOldIndexFiles) EraseIfPresent(name);
}

}  // namespace

void StartConverter() {
  crt::Start();
  StartErrorState();
  DetectCountry();
  StartConsoleLayer();
  StartTableEngine();
  SyncBiosClock();
}

void ConversionRun() {
  if (!WantsToContinue()) dos::Terminate(0);
  crt::ClrScr();
  if (!FileExists("RuvSetup.DBF")) {
    crt::WriteLn("File RUVSETUP.DBF not found .....");
    Beep();
    dos::Terminate(0);
  }
  SetupStep();
  BuildPeriodsOrRefuse();
  CheckOldTables();
  CopyTables();
  CreateMissingTables();
  BalancesStep();
  LedgerStep();
  DeleteObsoleteFiles();
  Beep();
  crt::WriteLn();
  crt::WriteLn();
  crt::WriteLn("Conversion Complete ... Type TEP to run Program");
  dos::Terminate(0);
}
