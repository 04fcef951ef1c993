// Work files and tables replaced whole.
//
// Every file the run time writes in place of another is first written
// under a work name beside it (XBpppppp.$nn: the run time's process number
// and a try count), which it holds under a lock while it uses it. A run
// time that was killed leaves its work files unlocked: the next Attach in
// that directory removes them.
//
// A COPY TO in the table format over an existing table that writes no
// record (COPY STRUCTURE, as a rebuild makes it) replaces the table only
// when the program is done with the new one: the new table stays under its
// work name, a USE of the table's name opens it there, and when the program
// closes it again (CLOSE DATABASES, another USE, Detach) it is committed to
// disk and renamed over the old table in one step, the directory committed
// after. Any other end - a run-time error, Escape, the program or the run
// time gone - removes it and leaves the old table as it was. So the table
// is at every moment either as it was or wholly replaced.
#pragma once

#include <string>
#include <string_view>

#include "runtime/session.h"

namespace runtime {

// A new, empty, locked work file in the directory of `target`; failures
// are kCannotCreate about `target`. The directory is locked for the
// program first (DirectoryLocks): while another program holds it, the call
// fails with kDirectoryBusy and nothing is written.
WorkFile CreateWorkFile(Session& session, const std::string& target);
// Closes its lock handle and deletes it; nothing when there is none.
void DropWorkFile(WorkFile& work);
// Renames the work file over `target`, giving it first the permission
// bits (and group, where the host allows) of the file it replaces, so a
// table the office shares stays shared; a new file keeps the mode it was
// created with (the program's umask). The DOS error of the step that failed.
dos::Word RenameOver(const WorkFile& work, const std::string& target);
// Forgets it once it took its real name (the lock handle closed).
void KeepWorkFile(WorkFile& work);
// The work files of run times that ended, in the current directory.
void RemoveLeftWorkFiles();

// Keeps `file` open until the session ends (ClosedLater); two at most,
// the oldest closed at once beyond them (a deleted or replaced file keeps
// its disk space while it is open).
void CloseLater(Session& session, dos::FileHandle file);

// The file a COPY TO writes when given `name`: the name itself, or, when
// it is a link, the file the link leads to, so that the file is replaced
// in its own directory and the link stays. A link out of its drive is
// kCannotCreate.
std::string FileToReplace(const std::string& name);
// Whether `name` (a table's DOS name) names an existing file; replacing
// one is a replacement, creating one is not.
bool TableExists(const std::string& name);
// The new table of a COPY TO over `table`, in `work`: put in place at once
// when `complete` (and PlaceClosedReplacements is called), else waiting.
void BeginReplacement(Session& session, const std::string& table, WorkFile work, bool complete);
// The file a USE of `name` opens: the waiting new table of that name, or
// the name itself.
std::string TableToOpen(Session& session, const std::string& name);
// The name the program knows a table by (a work name shown as the table's).
std::string ShownName(const Session& session, std::string_view engine_name);
// The disk starts writing what the waiting new table a work area holds
// (by its engine name) has so far, so that its commit at the end finds
// little left to do; nothing for any other table. The host queues the
// writes on a thread of the table's own while the program goes on.
void StartWritingReplacement(Session& session, std::string_view engine_name);
// Puts in place every new table that a work area opened and that none
// holds now; a failure is kCannotWrite about the table (the new one then
// stays waiting, to be dropped with the program).
void PlaceClosedReplacements(Session& session);
// At Detach: the ones never opened as well.
void PlaceAllReplacements(Session& session);
// Every waiting new table removed; the old tables stay (any end but Detach).
void DropReplacements(Session& session);

}  // namespace runtime
