// The conversion run from the banner to the completion message.
#include "convert/run.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "console/screen.h"
#include "convert/areas.h"
#include "convert/buffers.h"
#include "convert/chunk_workers.h"
#include "convert/conversion_log.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "convert/refusals.h"
#include "convert/setup.h"
#include "convert/tables.h"
#include "convert/work_files.h"
#include "dbase/dbase.h"
#include "dbase/engine.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"
#include "support/country.h"
#include "support/errors.h"
#include "support/helpers.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;
using namespace dbase::halting;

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

constexpr const char* kLedgerFile = "TEPLEDGR.DBF";
constexpr const char* kBalancesFile = "TEPBALNC.DBF";
constexpr const char* kLogFile = "RUV2TEP.LOG";

// Every file the run writes; each is written under its work name first.
constexpr const char* kNewFiles[] = {
    "TEPSETUP.DBF", "TEPACCTS.DBF", "TEPACCTS.DBT", "TEPBUDGT.DBF", "TEPBUDGT.DBT", "TEPCHECK.DBF",
    "TEPCHECK.DBT", "TEPSUBAC.DBF", "TEPSUBAC.DBT", kLedgerFile,    kBalancesFile,  kLogFile,
};

// Everything one run holds; it lives until the program ends.
struct Run {
  WorkAreas areas;  // the ten work areas the table commands act on
  RecordBuffers buffers;
  CreateSpace space;
  ConversionLog log;
  CheckedTables checked;
};

struct CopyRow {
  const char* from;
  const char* to;
  const char* message;
  const char* index;
};

constexpr CopyRow kCopies[] = {
    {"ACCOUNTS.DBF", "TEPACCTS", "CONVERTING --->  ACCOUNTS.DBF to TEPACCTS.DBF", "TEPACCTS.IND"},
    {"BUDGET.DBF", "TEPBUDGT", "CONVERTING --->  BUDGET.DBF to TEPBUDGT.DBF", "TEPBUDGT.IND"},
    {"CHECKS.DBF", "TEPCHECK", "CONVERTING --->  CHECKS.DBF to TEPCHECK.DBF", "TEPCHECK.IND"},
    {"SUBACCTS.DBF", "TEPSUBAC", "CONVERTING --->  SUBACCTS.DBF to TEPSUBAC.DBF", "TEPSUBAC.IND"},
};
constexpr const char* kCopySources[4] = {kCopies[0].from, kCopies[1].from, kCopies[2].from,
                                         kCopies[3].from};

// The buffer of copy i: only its size matters, the copy goes byte for
// byte past it.
void* CopyBuffer(RecordBuffers& buffers, int i, std::uint16_t* size) {
  switch (i) {
    case 0: *size = sizeof buffers.accounts; return &buffers.accounts;
    case 1: *size = sizeof buffers.budget; return &buffers.budget;
    case 2: *size = sizeof buffers.checks; return &buffers.checks;
    default: *size = sizeof buffers.sub_accounts; return &buffers.sub_accounts;
  }
}

// What the last placing makes obsolete, erased as part of it (a killed
// run's rerun finishes it): the index files of the two new tables, the old
// program, the converter itself and the old index files.
constexpr const char* kObsoleteAtEnd[] = {
    "TEPLEDGR.IND", "TEPBALNC.IND", "RUV.EXE",      "RUV.OVR",      "RUV.CLR",
    "RUV.MNO",      "RUV.DOC",      "RUV2TEP.EXE",  "ACCOUNTS.IND", "SUBACCTS.IND",
    "BALANCES.IND", "BUDGET.IND",   "LEDGER.IND",   "POST.IND",     "CHECKS.IND",
};

void CloseCurrentArea() { USE("", nullptr, 0); }

std::string DataDirectory() {
  const char drive = dos::CurrentDrive();
  return std::string(1, drive) + ":" + dos::CurrentDir(drive);
}

bool AnswerIsYes() {
  std::string answer = crt::ReadLn().substr(0, 1);
  return console::UpperText(answer) == "Y";
}

bool WantsToContinue() {
  crt::ClrScr();
  for (const char* line : kBanner) crt::WriteLn(line == nullptr ? kRule : std::string(line));
  RefuseBeforeAsking();
  support::Beep();
  crt::Write("Do You Wish to Continue (Y/N) ");
  return AnswerIsYes();
}

// Converting adds the old entries after those already in the new tables:
// a second run would count the books twice, so it is asked first.
void AskBeforeAddingAgain(const CheckedTables& checked) {
  if (checked.ledger_records == 0 && checked.balance_records == 0) return;
  auto records = [](std::int32_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
  };
  std::string line;
  if (checked.ledger_records > 0)
    line = std::string(kLedgerFile) + " holds " + records(checked.ledger_records);
  if (checked.balance_records > 0)
    line += line.empty()
                ? std::string(kBalancesFile) + " holds " + records(checked.balance_records)
                : ", " + std::string(kBalancesFile) + " " + std::to_string(checked.balance_records);
  support::Beep();
  crt::WriteLn(line + ".");  // the question on a line of its own: both fit 80 columns
  crt::Write("Add the old entries to them again (Y/N) ");
  if (AnswerIsYes()) return;
  crt::WriteLn("Nothing was changed.");
  dos::Terminate(exit_code::kDone);  // the user's own stop
}

std::int32_t BuildPeriodsOrRefuse(Run& run, bool created) {
  std::int32_t fiscal = ReadFiscal(run.buffers, created);
  if (BuildPeriodOfMonth(fiscal)) return fiscal;
  // A stored FISCAL outside 1..12 gives no period for any month; converting
  // with it would write wrong periods and scrambled balances.
  Refuse(Refusal::kInvalidFiscal, "File TEPSETUP.DBF has FISCAL = " + std::to_string(fiscal) +
                                      ", not a month from 1 to 12 - Conversion Aborted");
}

// The deletion marks of the table in an area (opened NOUPDATE), counted
// on a worker while the run's thread copies it; the copy holds its records
// byte for byte, marks included, so they are the copy's marks.
constexpr std::size_t kMarksCountedHere = std::size_t(1) << 20;  // bytes of records

struct MarkCount {
  ChunkJob job;
  std::int32_t deleted = 0;
  Status status;
};

void StartCountingMarks(WorkAreas& areas, int area, MarkCount& count) {
  TableView view;
  count.deleted = 0;
  count.status = Describe(areas, area, &view);
  if (count.status.failed()) return;
  const std::size_t length = std::max<std::size_t>(view.record_length, 1);
  const std::int32_t records = view.record_count;
  // A small table's marks are counted here and now, in less time than
  // starting the workers takes; a larger one's by a worker, during its copy.
  if (std::size_t(records) * length > kMarksCountedHere) RunChunkWorkers().Start();
  const WorkAreas& reading = areas;
  count.job.work = [&count, &reading, area, length, records] {
    // Read in batches of about 256 KB, each record's mark looked at.
    const std::int32_t per_batch = std::int32_t(std::max<std::size_t>(1, 262144 / length));
    std::vector<std::uint8_t> batch;
    for (std::int32_t first = 1; count.status.ok() && first <= records; first += per_batch) {
      const std::int32_t n = std::min(per_batch, records - first + 1);
      batch.resize(std::size_t(n) * length);
      std::int32_t done = 0;
      count.status = ReadRecordsAt(reading, area, first, n, batch, &done);
      for (std::size_t at = 0; at < std::size_t(done) * length; at += length)
        if (batch[at] == '*') ++count.deleted;
    }
  };
  RunChunkWorkers().Post(count.job);
}

Status CountedMarks(MarkCount& count) {
  RunChunkWorkers().Wait(count.job);
  return count.status;
}

// The records of a table written, as its header counts them where it now
// lies (beside its memo file).
std::int32_t CountRecords(WorkAreas& areas, const std::string& name) {
  TableView view;
  Status status = Open(areas, kSetupArea, name);
  if (status.ok()) status = Describe(areas, kSetupArea, &view);
  const std::int32_t records = status.ok() ? view.record_count : 0;
  Status closed = Close(areas, kSetupArea);
  if (status.ok()) status = closed;
  if (status.failed()) support::SignalError(status.number, status.text);
  return records;
}

// One copy written under its work name, waiting to be placed.
struct WrittenCopy {
  int index = 0;
  bool memo = false;         // with its memo file
  std::int32_t read = 0;     // records of the source
  std::int32_t deleted = 0;  // deletion marks kept
};

// The setup table just created and the copies written, not yet placed,
// in their order (the setup table first). Each is placed once its commit
// has ended, the last ones while the balances are converted; a run that
// ends before it placed them all (a failure, a refusal, a break) places
// them on its way out, before its work files are tidied, so the tables made
// before it ended are complete. Never destroyed: the exit step may run from
// exit().
struct CopiesToPlace {
  bool setup_waiting = false;
  std::deque<WrittenCopy> waiting;
  bool exit_steps_added = false;
};
CopiesToPlace& Copies() {
  static auto* state = new CopiesToPlace;
  return *state;
}

std::string CopyName(const WrittenCopy& written) {
  return std::string(kCopies[written.index].to) + ".DBF";
}
std::string MemoName(const WrittenCopy& written) {
  return std::string(kCopies[written.index].to) + ".DBT";
}

// Puts the copy in place and removes its index, which no longer fits it.
void PlaceCopyFiles(const WrittenCopy& written) {
  const char* const index[] = {kCopies[written.index].index};
  if (written.memo)
    PlaceFiles({CopyName(written), MemoName(written)}, index);
  else
    PlaceFiles({CopyName(written)}, index);
}

// Places the setup table if it waits, before any copy.
void PlaceSetup() {
  if (!Copies().setup_waiting) return;
  Copies().setup_waiting = false;  // a placing that fails is not tried again
  PlaceFiles({kSetupFile});
}

// Places the next copy waiting and logs it.
void PlaceNextCopy(Run& run) {
  const WrittenCopy written = Copies().waiting.front();
  Copies().waiting.pop_front();  // a placing that fails is not tried again
  PlaceCopyFiles(written);
  // Counted where it now lies, beside its memo file, for the log.
  const std::string to = CopyName(written);
  const std::int32_t records = CountRecords(run.areas, to);
  run.log.Copy(kCopies[written.index].from, to, written.read, records, written.deleted,
               written.memo);
}

// The copies waiting whose commits have ended, in their order.
void PlaceCommittedCopies(Run& run) {
  if (Copies().setup_waiting) {
    if (!Committed(kSetupFile)) return;
    PlaceSetup();
  }
  while (!Copies().waiting.empty()) {
    const WrittenCopy& next = Copies().waiting.front();
    if (!Committed(CopyName(next)) || (next.memo && !Committed(MemoName(next)))) return;
    PlaceNextCopy(run);
  }
}

void PlaceAllCopies(Run& run) {
  PlaceSetup();
  while (!Copies().waiting.empty()) PlaceNextCopy(run);
}

// As an exit step: a failure there must not report again.
void PlaceCopiesOnTheWayOut() {
  if (Copies().waiting.empty() && !Copies().setup_waiting) return;
  support::Errors().halt_on_error = false;
  PlaceSetup();
  while (!Copies().waiting.empty()) {
    const WrittenCopy written = Copies().waiting.front();
    Copies().waiting.pop_front();
    PlaceCopyFiles(written);
  }
}

// As an exit step: a worker counting a copy's marks when the run is
// stopped (a break seen inside the copy) is done before the tables close.
void SettleWorkers() { RunChunkWorkers().SettleAll(); }

void AddPlacingExitSteps() {
  if (Copies().exit_steps_added) return;
  Copies().exit_steps_added = true;
  dos::AddExitStep(PlaceCopiesOnTheWayOut);  // before the work files' tidying
  dos::AddExitStep(SettleWorkers);           // and that before it
}

// Each copy is committed while the next ones are written, and placed, in
// their order, once its commit has ended.
void CopyTables(Run& run) {
  AddPlacingExitSteps();
  // A table command of a copy, as the halting one would run it.
  const auto step = [&](auto command) {
    dos::PollBreak();
    support::Errors().number = 0;
    HaltOnFailure(command());
  };
  for (int i = 0; i < int(std::size(kCopies)); ++i) {
    const CopyRow& copy = kCopies[i];
    const std::string to = std::string(copy.to) + ".DBF";
    const std::string memo_to = std::string(copy.to) + ".DBT";
    std::uint16_t size = 0;
    void* buffer = CopyBuffer(run.buffers, i, &size);
    crt::WriteLn(copy.message);
    step([&] { return dbase::Select(run.areas, kSetupArea); });
    step([&] { return Use(run.areas, std::string(copy.from) + " NOUPDATE", buffer, size); });
    const std::int32_t read = RecCount();
    MarkCount marks;
    step([&] {
      StartCountingMarks(run.areas, kSetupArea, marks);
      const Status copied = dbase::CopyTo(run.areas, WorkName(to));
      const Status counted = CountedMarks(marks);  // before the table closes
      return copied.failed() ? copied : counted;
    });
    CloseCurrentArea();
    StartCommitting(to);
    const bool memo = run.checked.memo[i];
    if (memo) {
      std::string memo_from(copy.from);
      memo_from.back() = 'T';
      CopyFileBytes(memo_from, WorkName(memo_to));
      StartCommitting(memo_to);
    }
    Copies().waiting.push_back(WrittenCopy{i, memo, read, marks.deleted});
    PlaceCommittedCopies(run);
  }
}

// The unit's table under its work name: a copy of the table there is (the
// converted records are added after its own), or a new empty one.
void PrepareUnitTable(Run& run, const char* name, const char* message,
                      void (*create)(CreateSpace&, std::string_view)) {
  if (Present(name)) {
    CopyFileBytes(name, WorkName(name));
    return;
  }
  crt::WriteLn(message);
  create(run.space, WorkName(name));
}

// One unit's conversion: the old table opened for reading in its area and
// the unit's work table in its own, converted from the old area, both
// closed, and the work table's commit started (it goes on while the run
// does the next step).
struct Unit {
  const char* heading;
  ConverterArea old_area;
  const char* old_use;
  ConverterArea new_area;
  const char* new_file;
};
constexpr Unit kBalancesUnit{"CONVERTING --->  BALANCES.DBF to TEPBALNC.DBF", kOldBalancesArea,
                             "BALANCES NOUPDATE", kNewBalancesArea, kBalancesFile};
constexpr Unit kLedgerUnit{"CONVERTING --->  LEDGER.DBF to TEPLEDGR.DBF", kOldLedgerArea,
                           "LEDGER NOUPDATE", kNewLedgerArea, kLedgerFile};

template <typename OldRecord, typename NewRecord>
ConversionCounts ConvertUnit(Run& run, const Unit& unit, std::int32_t there_before,
                             OldRecord& old_buffer, NewRecord& new_buffer,
                             void (*convert)(WorkAreas&, RecordBuffers&, ConversionCounts&)) {
  ConversionCounts counts;
  counts.there_before = there_before;
  crt::WriteLn(unit.heading);
  Select(unit.old_area);
  USE(unit.old_use, &old_buffer, sizeof old_buffer);
  Select(unit.new_area);
  USE(WorkName(unit.new_file), &new_buffer, sizeof new_buffer);
  Select(unit.old_area);
  convert(run.areas, run.buffers, counts);
  Select(unit.new_area);
  CloseCurrentArea();
  StartCommitting(unit.new_file);
  Select(unit.old_area);
  CloseCurrentArea();
  return counts;
}

ConversionCounts BalancesStep(Run& run) {
  ConversionCounts counts = ConvertUnit(run, kBalancesUnit, run.checked.balance_records,
                                        run.buffers.old_balance, run.buffers.new_balance,
                                        ConvertBalances);
  PlaceAllCopies(run);  // committed meanwhile; logged before the balances
  return counts;
}

ConversionCounts LedgerStep(Run& run) {
  return ConvertUnit(run, kLedgerUnit, run.checked.ledger_records, run.buffers.old_ledger,
                     run.buffers.new_ledger, ConvertLedger);
}

// TEPLEDGR, TEPBALNC and the log take this run's records together or not
// at all: a complete TEPBALNC beside a missing TEPLEDGR would have the next
// run add the balances a second time.
void ConvertLedgerAndBalances(Run& run) {
  PrepareUnitTable(run, kLedgerFile, " Creating Ledger Database File", CreateLedgerTable);
  PrepareUnitTable(run, kBalancesFile, " Creating Balances Database File", CreateBalancesTable);
  run.log.Balances(BalancesStep(run));
  run.log.Ledger(LedgerStep(run));
  WriteTextFile(WorkName(kLogFile), run.log.Text(DataDirectory()));
  PlaceFiles({kLedgerFile, kBalancesFile, kLogFile}, kObsoleteAtEnd);
  crt::WriteLn();
  crt::WriteLn("DELETING--->  RUV.EXE, RUV.OVR, RUV.CLR, RUV.MNO, RUV.DOC");
}

void SayComplete() {
  support::Beep();
  crt::WriteLn();
  crt::WriteLn();
  crt::WriteLn("Conversion Complete ... Type TEP to run Program");
}

// The last placing of a killed run was finished at the start: that run's
// conversion is complete, and nothing is left to do or to ask.
bool FinishedEarlierConversion(const std::vector<std::string>& placed) {
  for (const std::string& name : placed)
    if (name == kLogFile) return true;
  return false;
}

}  // namespace

void StartConverter() {
  crt::Start();
  support::StartErrorState();
  support::DetectCountry();
  console::StartConsoleLayer(support::Country());
}

void ConversionRun() {
  // Its buffers are bound to the work areas until the program ends, which
  // it does from inside this function (dos::Terminate), so they outlive
  // the exit steps that close the areas.
  Run run;
  SetDateOrder(run.areas, support::Country().date_order);
  StartTableEngine(run.areas);
  support::SyncBiosClock();
  if (!WantsToContinue()) dos::Terminate(0);
  crt::ClrScr();
  LockDataDirectory();
  if (FinishedEarlierConversion(StartWorkFiles(kNewFiles))) {
    CommitPlacings();
    crt::WriteLn("The conversion of an earlier run that was stopped is now finished.");
    SayComplete();
    dos::Terminate(0);
  }
  run.checked = CheckTablesBeforeWriting(kCopySources);
  AskBeforeAddingAgain(run.checked);
  const bool created = SetupStep(run.buffers, run.space);
  if (created) {
    // Placed once its commit has ended, while the copies are made.
    AddPlacingExitSteps();
    Copies().setup_waiting = true;
  }
  run.log.Setup(created, BuildPeriodsOrRefuse(run, created));
  CheckOldTablesPresent();
  CopyTables(run);
  ConvertLedgerAndBalances(run);
  CommitPlacings();
  SayComplete();
  dos::Terminate(0);
}

}  // namespace convert
