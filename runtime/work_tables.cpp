// Work files and tables replaced whole.
#include "runtime/work_tables.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/run_errors.h"

namespace runtime {
namespace {

constexpr int kAttempts = 100;
// Two: a rebuild's old table and its export. Each keeps its disk space
// until it is closed, so no more wait.
constexpr std::size_t kClosedLater = 2;
constexpr const char* kWorkPattern = "XB??????.$??";

std::string DirectoryPart(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

std::string FullName(const std::string& name) {
  std::string full;
  return dos::ExpandName(name, &full) == dos::kOk ? full : name;
}

bool OpenInSomeArea(const Session& session, const std::string& full) {
  for (int area = 1; area <= dbase::WorkAreas::kCount; ++area) {
    dbase::TableView view;
    if (dbase::Describe(session.tables, area, &view).ok() && view.name == full) return true;
  }
  return false;
}

// Commits the new table, renames it over the old one and commits the
// directory: the old table goes only once the new one is on the disk. The
// old one's pages are freed when the program has had its answer.
void Place(Session& session, Replacement& replacement) {
  WorkFile& work = replacement.work;
  replacement.writing.reset();
  dos::Word code = dos::CommitFile(work.lock);
  dos::FileHandle old = dos::kNoFile;
  if (code == dos::kOk && dos::OpenFileForReading(replacement.table, &old) != dos::kOk)
    old = dos::kNoFile;
  if (code == dos::kOk) code = RenameOver(work, replacement.table);
  if (old != dos::kNoFile) CloseLater(session, old);
  if (code != dos::kOk) FailWriting(RunError::kCannotWrite, replacement.table, code);
  KeepWorkFile(work);
  (void)dos::CommitDirectoryOf(replacement.table);  // the rename is done; the disk holds it soon
}

}  // namespace

DirectoryLocks::~DirectoryLocks() {
  for (const Held& directory : held) dos::UnlockDirectory(directory.lock);
}

namespace {
// The program's lock on `directory` ("" the current one), taken once.
void LockDirectoryFor(Session& session, const std::string& directory) {
  const std::string full = FullName(directory.empty() ? std::string(".") : directory);
  for (const DirectoryLocks::Held& directory_held : session.directory_locks.held)
    if (directory_held.full == full) return;
  dos::FileHandle lock = dos::kNoFile;
  const dos::Word code = dos::LockDirectory(directory, &lock);
  if (code == dos::kLockViolation) Fail(RunError::kDirectoryBusy, full);
  if (code != dos::kOk) Fail(RunError::kCannotCreate, full);
  session.directory_locks.held.push_back({full, lock});
}
}  // namespace

WorkFile CreateWorkFile(Session& session, const std::string& target) {
  const std::string directory = DirectoryPart(target);
  LockDirectoryFor(session, directory);
  WorkFile work;
  dos::Word error = dos::kAccessDenied;
  for (int attempt = 0; attempt < kAttempts && error == dos::kAccessDenied; ++attempt) {
    char base[16];
    std::snprintf(base, sizeof base, "XB%06X.$%02d", static_cast<unsigned>(getpid()) & 0xFFFFFFu,
                  attempt);
    work.name = directory + base;
    error = dos::CreateNewFile(work.name, &work.lock);
  }
  if (error == dos::kOk) error = dos::LockFile(work.lock);
  if (error != dos::kOk) {
    DropWorkFile(work);
    // Why, on the report's next row: a folder nobody may write in (a
    // read-only share, a CD) is the common case.
    if (error == dos::kAccessDenied)
      Fail(RunError::kCannotCreate,
           target + "\nThe folder cannot be written in (read-only, or no permission); "
                    "nothing was changed");
    FailWriting(RunError::kCannotCreate, target, error);
  }
  return work;
}

void DropWorkFile(WorkFile& work) {
  if (work.lock != dos::kNoFile) dos::CloseFile(work.lock);
  if (!work.name.empty()) dos::DeleteFile(work.name);
  work = WorkFile{};
}

dos::Word RenameOver(const WorkFile& work, const std::string& target) {
  const dos::Word code = dos::KeepModeOf(work.lock, target);
  return code == dos::kOk ? dos::RenameFile(work.name, target) : code;
}

void KeepWorkFile(WorkFile& work) {
  if (work.lock != dos::kNoFile) dos::CloseFile(work.lock);
  work = WorkFile{};
}

ClosedLater::~ClosedLater() {
  for (dos::FileHandle file : files) dos::CloseFile(file);
}

void CloseLater(Session& session, dos::FileHandle file) {
  std::vector<dos::FileHandle>& files = session.closed_later.files;
  if (files.size() >= kClosedLater) {
    dos::CloseFile(files.front());
    files.erase(files.begin());
  }
  files.push_back(file);
}

void RemoveLeftWorkFiles() {
  std::vector<std::string> names;
  if (dos::FindFiles(kWorkPattern, &names) != dos::kOk) return;
  for (const std::string& name : names) {
    dos::FileHandle file = dos::kNoFile;
    if (dos::OpenFileForReading(name, &file) != dos::kOk) continue;
    const bool left = dos::LockFile(file) == dos::kOk;  // no run time holds it
    dos::CloseFile(file);
    if (left) dos::DeleteFile(name);
  }
}

std::string FileToReplace(const std::string& name) {
  std::string full;
  const dos::Word code = dos::FileBehindLinks(name, &full);
  if (code == dos::kOutsideDrive)
    Fail(RunError::kCannotCreate, name + "\nIt is a link that leads out of its drive");
  return code == dos::kOk ? full : name;
}

bool TableExists(const std::string& name) {
  dos::DirEntry entry;
  return dos::FindEntry(name, &entry) == dos::kOk;
}

void BeginReplacement(Session& session, const std::string& table, WorkFile work, bool complete) {
  const std::string full = FullName(table);
  for (Replacement& waiting : session.replacements) {
    if (waiting.full == full) {  // a second COPY STRUCTURE over it: the later one counts
      waiting.writing.reset();
      DropWorkFile(waiting.work);
      waiting.work = std::move(work);
      waiting.opened = complete;
      return;
    }
  }
  session.replacements.push_back({table, full, std::move(work), complete, {}});
}

std::string TableToOpen(Session& session, const std::string& name) {
  std::string full;
  if (dos::FileBehindLinks(name, &full) != dos::kOk) full = FullName(name);
  for (Replacement& waiting : session.replacements) {
    if (waiting.full != full) continue;
    waiting.opened = true;
    return waiting.work.name;
  }
  return name;
}

std::string ShownName(const Session& session, std::string_view engine_name) {
  for (const Replacement& waiting : session.replacements) {
    if (FullName(waiting.work.name) == engine_name) return waiting.full;
  }
  return std::string(engine_name);
}

void StartWritingReplacement(Session& session, std::string_view engine_name) {
  for (Replacement& waiting : session.replacements) {
    // A hint to the disk: the commit that places the table reports any failure.
    if (FullName(waiting.work.name) == engine_name)
      dos::StartBackgroundWrite(waiting.writing, waiting.work.lock);
  }
}

void PlaceClosedReplacements(Session& session) {
  std::vector<Replacement>& all = session.replacements;
  for (std::size_t i = 0; i < all.size();) {
    if (!all[i].opened || OpenInSomeArea(session, FullName(all[i].work.name))) {
      ++i;
      continue;
    }
    Place(session, all[i]);
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void PlaceAllReplacements(Session& session) {
  for (Replacement& waiting : session.replacements) waiting.opened = true;
  PlaceClosedReplacements(session);
}

void DropReplacements(Session& session) {
  for (Replacement& waiting : session.replacements) {
    waiting.writing.reset();
    DropWorkFile(waiting.work);
  }
  session.replacements.clear();
}

}  // namespace runtime
