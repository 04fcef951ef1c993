// The converter's refusals: the checks that end a run before it writes
// anything, each with its line and its exit code.
#pragma once

#include <cstdint>
#include <string_view>

namespace convert {

// The exit codes of the run's own ends besides 0 (done, or the user's own
// stop: not Y at the first question or to adding the entries again). A report ends with its error number instead, a
// terminating signal with 128 + the signal; see also platform/dos/exit_codes.h.
enum class Refusal : int {
  kDamagedTable = 65,    // a table's header disagrees with itself or the file size
  kMissingTable = 66,    // an old table (or its memo file) is not there
  kInvalidFiscal = 67,   // TEPSETUP.DBF holds no month 1..12 in FISCAL
  kAlreadyRunning = 75,  // another conversion holds the data directory
  kCannotOpen = 77,      // a table exists but cannot be read (or replaced)
};

// Writes the line and ends the program with the refusal's code.
[[noreturn]] void Refuse(Refusal why, std::string_view line);

// True when the file is there (whether or not it can be opened).
bool Present(std::string_view name);

// What can be known before the first question is said then, in words,
// and ends the run: no RUVSETUP.DBF in the folder (66, after the line
// "File RUVSETUP.DBF not found .....") or a folder that cannot be written
// (77), so that nobody answers questions for a run that cannot be done.
void RefuseBeforeAsking();

// Holds the data directory for the whole run, or refuses.
void LockDataDirectory();

// What the checks found that the run goes on with.
struct CheckedTables {
  std::int32_t ledger_records = 0;   // TEPLEDGR.DBF, when present
  std::int32_t balance_records = 0;  // TEPBALNC.DBF, when present
  bool memo[4] = {false};            // the four straight copies' sources (83h)
};

// Before anything is written: every table of the run that is present must
// be readable and sound, a memo table's .DBT must be there, and the files
// the run replaces as one unit must not be read-only. RUVSETUP.DBF missing
// is refused here; the other old tables are looked for after the setup
// step (CheckOldTablesPresent).
CheckedTables CheckTablesBeforeWriting(const char* const (&copies)[4]);
void CheckOldTablesPresent();

}  // namespace convert
