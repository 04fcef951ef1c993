// The checks before the first write, and how a refusal ends the run.
#include "convert/refusals.h"

#include <string>

#include "dbase/engine.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "support/errors.h"
#include "support/helpers.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;

namespace {

constexpr const char* kAborted = " - Conversion Aborted";

// The old tables every run needs, in the order they are looked for.
constexpr const char* kRequiredTables[] = {
    "ACCOUNTS.DBF", "BALANCES.DBF", "BUDGET.DBF", "CHECKS.DBF", "SUBACCTS.DBF", "LEDGER.DBF",
};
// The tables the run reads or adds to besides those: checked when present.
constexpr const char* kNewTablesRead[] = {"TEPSETUP.DBF", "TEPLEDGR.DBF", "TEPBALNC.DBF"};
// Replaced together at the end of the run: one of them read-only would
// leave the others placed alone.
constexpr const char* kUnitFiles[] = {"TEPLEDGR.DBF", "TEPBALNC.DBF", "RUV2TEP.LOG"};

std::string DataDirectory() {
  const char drive = dos::CurrentDrive();
  return std::string(1, drive) + ":" + dos::CurrentDir(drive);
}

[[noreturn]] void CannotOpen(std::string_view name, dos::Word error) {
  Refuse(Refusal::kCannotOpen, "File " + std::string(name) + " cannot be opened (" +
                                   support::ErrorMessage(error) + ")" + kAborted);
}

// Refuses a table that is there but cannot be read or is damaged; gives
// its check (kMissing, kForeign and kSound go on).
TableFileCheck CheckOne(std::string_view name) {
  TableFileCheck check = CheckTableFile(name);
  if (check.verdict == TableFileCheck::Verdict::kUnreadable) CannotOpen(name, check.status.number);
  if (check.verdict == TableFileCheck::Verdict::kDamaged) {
    // What is wrong on a line of its own: with its figures it would not fit
    // beside the name in 80 columns.
    crt::WriteLn("File " + std::string(name) + " is damaged" + kAborted);
    Refuse(Refusal::kDamagedTable, "  " + check.problem);
  }
  return check;
}

// A memo table's .DBT goes with its copy; without it the copy could not be
// opened by anyone.
void CheckMemoFile(std::string_view table) {
  const std::string memo = std::string(table.substr(0, table.size() - 1)) + "T";
  dos::DirEntry entry;
  dos::Word error = dos::FindEntry(memo, &entry);
  if (error == dos::kFileNotFound)
    Refuse(Refusal::kMissingTable, "File " + memo + " not Found - Conversion Aborted");
  dos::FileHandle file = dos::kNoFile;
  if (error == dos::kOk && entry.directory) error = dos::kAccessDenied;
  if (error == dos::kOk) error = dos::OpenFileForReading(memo, &file);
  if (file != dos::kNoFile) dos::CloseFile(file);
  if (error != dos::kOk) CannotOpen(memo, error);
}

}  // namespace

void Refuse(Refusal why, std::string_view line) {
  crt::WriteLn(line);
  dos::Terminate(static_cast<int>(why));
}

bool Present(std::string_view name) {
  dos::DirEntry entry;
  return dos::FindEntry(name, &entry) == dos::kOk;
}

void LockDataDirectory() {
  dos::FileHandle lock = dos::kNoFile;  // held until the program ends
  dos::Word error = dos::LockDirectory("", &lock);
  if (error == dos::kLockViolation)
    Refuse(Refusal::kAlreadyRunning,
           "A conversion is already running in " + DataDirectory() + kAborted);
  if (error != dos::kOk)
    Refuse(Refusal::kCannotOpen, "The directory " + DataDirectory() + " cannot be locked (" +
                                     support::ErrorMessage(error) + ")" + kAborted);
}

void RefuseBeforeAsking() {
  if (!Present("RUVSETUP.DBF")) {
    crt::WriteLn("File RUVSETUP.DBF not found .....");
    // Each sentence on lines of its own: a long folder name breaks no word.
    crt::WriteLn("There are no RUV 2.0 tables in " + DataDirectory() + ".");
    crt::WriteLn("Start ruv2tep in the folder that holds them (RUVSETUP.DBF, LEDGER.DBF, ...).");
    support::Beep();
    dos::Terminate(static_cast<int>(Refusal::kMissingTable));
  }
  bool writable = true;
  if (dos::DirectoryWritable(".", &writable) == dos::kOk && !writable) {
    crt::WriteLn("The folder " + DataDirectory() + " is read-only.");
    crt::WriteLn("The conversion cannot write its new tables there: make the folder writable,");
    Refuse(Refusal::kCannotOpen, "or copy the tables to a folder you can write, then run again.");
  }
}

CheckedTables CheckTablesBeforeWriting(const char* const (&copies)[4]) {
  CheckedTables found;
  if (CheckOne("RUVSETUP.DBF").verdict == TableFileCheck::Verdict::kMissing) {
    crt::WriteLn("File RUVSETUP.DBF not found .....");
    support::Beep();
    dos::Terminate(static_cast<int>(Refusal::kMissingTable));
  }
  for (const char* name : kRequiredTables) {
    TableFileCheck check = CheckOne(name);
    for (int i = 0; i < 4; ++i) {
      if (std::string_view(copies[i]) != name || !check.memo) continue;
      found.memo[i] = true;
      CheckMemoFile(name);
    }
  }
  for (const char* name : kNewTablesRead) {
    TableFileCheck check = CheckOne(name);
    if (std::string_view(name) == "TEPLEDGR.DBF") found.ledger_records = check.records;
    if (std::string_view(name) == "TEPBALNC.DBF") found.balance_records = check.records;
  }
  for (const char* name : kUnitFiles) {
    dos::DirEntry entry;
    if (dos::FindEntry(name, &entry) == dos::kOk && (entry.read_only || entry.directory))
      Refuse(Refusal::kCannotOpen,
             "File " + std::string(name) + " is read-only and cannot be replaced" + kAborted);
  }
  return found;
}

void CheckOldTablesPresent() {
  for (const char* name : kRequiredTables)
    if (!Present(name))
      Refuse(Refusal::kMissingTable,
             std::string("File ") + name + " not Found - Conversion Aborted");
}

}  // namespace convert
