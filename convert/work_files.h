// New tables written under work names and put in place whole.
//
// Each new file is written under its work name, the name with the middle
// letter of its extension turned into "$" (TEPLEDGR.D$F, TEPACCTS.D$T), and
// renamed over its real name once it is complete, so no failed or killed
// run leaves part of a file under a real name. Files that belong together
// (a table and its memo file; the ledger, the balances and the log) are
// placed as one group: when all are complete and on the disk, the placing
// mark RUV2TEP.JNL names them and the files the placing makes obsolete,
// then each is renamed, the obsolete files are erased and the mark removed.
// The next run finishes a placing whose mark it finds, erasures included,
// and removes every other work file it finds.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace convert {

std::string WorkName(std::string_view name);

// Takes the run's new files (real names): finishes what a killed run left
// half placed, removes that run's other work files, and registers the same
// tidying as an exit step, so a failed run leaves no work files either.
// Gives the names whose placing it finished (none when there was none).
std::vector<std::string> StartWorkFiles(std::span<const char* const> names);

// Puts the work files of `names` in place, then erases those of the files
// in `obsolete` that can be opened; a failure is reported, and none of the
// files is named before all are on the disk.
void PlaceFiles(std::initializer_list<std::string_view> names,
                std::span<const char* const> obsolete = {});

// Commits the data directory, so that the names the placings gave (and
// the names they erased) last a power loss right after the run. Its failure
// is not reported: the renames are done and every file is whole, and the
// disk writes the directory soon anyway (as the run time does after placing
// a table).
void CommitPlacings();

// Starts committing the work file of `name` (a real name) now that it is
// whole, on a thread of its own while the run goes on; placing it then
// waits for that commit and reports its failure as its own would be.
void StartCommitting(std::string_view name);
// Whether placing the file of `name` (a real name) would find no commit
// under way to wait for.
bool Committed(std::string_view name);

// Keeps the disk writing the work file of `name` (a real name) while the
// run goes on adding to it: each Nudge hands what was written since to the
// disk, so the file is nearly committed when it is whole; the host does
// that work on a thread of its own, off the run's. A head start only, as
// StartCommitting.
class WriteBehind {
 public:
  explicit WriteBehind(std::string_view name);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  void Nudge();

 private:
  dos::FileHandle file_;  // open for reading
  dos::PendingWrites writes_;
};

// A byte-for-byte copy of `from` into `to` (a memo file; a table that is
// appended to); a failure is reported.
void CopyFileBytes(std::string_view from, std::string_view to);

// `text` as the whole of the file `name` (a work name); a failure is
// reported (false).
bool WriteTextFile(std::string_view name, std::string_view text);

}  // namespace convert
