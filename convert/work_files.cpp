// Work names, the placing of finished files and the tidying of leftovers.
#include "convert/work_files.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "support/errors.h"
#include "support/helpers.h"

namespace convert {

namespace {

constexpr const char* kMark = "RUV2TEP.JNL";

bool Exists(std::string_view name) {
  dos::DirEntry entry;
  return dos::FindEntry(name, &entry) == dos::kOk && !entry.directory;
}

void Fail(dos::Word code, const std::string& text) { support::SignalError(code, text); }

// The file's contents on the disk before anything names it complete.
// Commits under way, by work name, each with its file open until it ends.
struct Committing {
  std::string name;
  dos::FileHandle file = dos::kNoFile;
  dos::PendingCommit commit;
};

// The run's work files: never destroyed, because an exit step tidies the new
// files and commits may be left running at an exit.
struct WorkFileState {
  std::vector<std::string> new_files;  // for the tidying at the start and at the end
  std::vector<Committing> commits;     // under way
};
WorkFileState& WorkFiles() {
  static auto* state = new WorkFileState;
  return *state;
}

// Starts committing the work file `name` while the run goes on; nothing
// when it cannot be opened (Commit then reports that).
void StartCommit(std::string_view name) {
  for (const Committing& under_way : WorkFiles().commits)
    if (under_way.name == name) return;
  dos::FileHandle file = dos::kNoFile;
  if (dos::OpenFileForReading(name, &file) != dos::kOk) return;
  WorkFiles().commits.push_back({std::string(name), file, dos::StartBackgroundCommit(file)});
}

// The work file's contents on the disk before anything names it complete;
// false (reported) when they may not be, and then nothing may name it:
// when a failure's report does not end the run (an exit step placing what
// is whole), the placing stops there.
bool Commit(std::string_view name) {
  std::vector<Committing>& commits = WorkFiles().commits;
  auto under_way = std::find_if(commits.begin(), commits.end(),
                                [&](const Committing& c) { return c.name == name; });
  dos::Word code = dos::kOk;
  if (under_way != commits.end()) {
    Committing done = std::move(*under_way);
    commits.erase(under_way);
    code = dos::AwaitCommit(std::move(done.commit));
    dos::CloseFile(done.file);
  } else {
    dos::FileHandle file = dos::kNoFile;
    code = dos::OpenFileForReading(name, &file);
    if (code == dos::kOk) code = dos::CommitFile(file);
    if (file != dos::kNoFile) dos::CloseFile(file);
  }
  if (code != dos::kOk) Fail(code, "Error writing " + std::string(name) + " [PlaceFiles]");
  return code == dos::kOk;
}

void Rename(std::string_view from, std::string_view to) {
  if (dos::Word code = dos::RenameFile(from, to); code != dos::kOk)
    Fail(code, "Error renaming " + std::string(from) + " to " + std::string(to) + " [PlaceFiles]");
}

void Erase(std::string_view name) {
  if (dos::Word code = dos::DeleteFile(name); code != dos::kOk && code != dos::kFileNotFound)
    Fail(code, "Error erasing " + std::string(name));
}

// An obsolete file goes when it is there and may be changed (a read-only
// one stays, as the converter always left it).
void EraseObsolete(const std::string& name) {
  if (support::FileExists(name)) Erase(name);
}

// In the mark, a line of a file to erase after the renames starts with this.
constexpr char kObsoleteLine = '-';

std::string ReadTextFile(std::string_view name) {
  dos::FileHandle file = dos::kNoFile;
  std::string text;
  if (dos::OpenFileForReading(name, &file) != dos::kOk) return text;
  char buffer[512];
  std::uint32_t done = 0;
  while (dos::ReadFile(file, buffer, sizeof buffer, &done) == dos::kOk && done > 0)
    text.append(buffer, done);
  dos::CloseFile(file);
  return text;
}

// The files a placing mark names, one a line.
std::vector<std::string> MarkedNames() {
  std::vector<std::string> names;
  std::string text = ReadTextFile(kMark);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// A placing the mark names is finished, its erasures included; every
// other work file goes. Gives the names placed by the mark.
std::vector<std::string> Tidy() {
  std::vector<std::string> placed;
  if (Exists(kMark)) {
    const std::vector<std::string> lines = MarkedNames();
    for (const std::string& name : lines) {
      if (name[0] == kObsoleteLine) continue;
      if (Exists(WorkName(name))) Rename(WorkName(name), name);
      placed.push_back(name);
    }
    for (const std::string& name : lines)
      if (name[0] == kObsoleteLine) EraseObsolete(name.substr(1));
    Erase(kMark);
  }
  Erase(WorkName(kMark));
  for (const std::string& name : WorkFiles().new_files) Erase(WorkName(name));
  return placed;
}

// As an exit step: a failure there must not report again.
void TidyQuietly() {
  support::Errors().halt_on_error = false;
  Tidy();
}

}  // namespace

std::string WorkName(std::string_view name) {
  std::string work(name);
  const std::size_t dot = work.rfind('.');
  if (dot != std::string::npos && dot + 2 < work.size()) work[dot + 2] = '$';
  return work;
}

std::vector<std::string> StartWorkFiles(std::span<const char* const> names) {
  WorkFiles().new_files.assign(names.begin(), names.end());
  std::vector<std::string> placed = Tidy();
  dos::AddExitStep(TidyQuietly);
  return placed;
}

void PlaceFiles(std::initializer_list<std::string_view> names,
                std::span<const char* const> obsolete) {
  // Only the obsolete files that are there need erasing (the directory is
  // the run's alone): a single file with none is placed by its rename.
  std::vector<const char*> present;
  for (const char* name : obsolete)
    if (support::FileExists(name)) present.push_back(name);
  const bool marked = names.size() > 1 || !present.empty();
  // The mark is written first and committed with the files it names, so
  // the disk commits them all in one wait; it names nothing until it is
  // renamed, after every commit has ended.
  if (marked) {
    std::string mark;
    for (std::string_view name : names) mark += std::string(name) + "\n";
    for (const char* name : present) mark += kObsoleteLine + std::string(name) + "\n";
    if (!WriteTextFile(WorkName(kMark), mark)) return;
    for (std::string_view name : names) StartCommit(WorkName(name));
    StartCommit(WorkName(kMark));
  }
  // The files of a group are checked in order, then the mark (whose commit
  // is ended in any case: a later mark is written over it).
  bool committed = true;
  for (std::string_view name : names) committed = Commit(WorkName(name)) && committed;
  if (marked) committed = Commit(WorkName(kMark)) && committed;
  if (!committed) return;
  if (!marked) {
    Rename(WorkName(*names.begin()), *names.begin());
    return;
  }
  Rename(WorkName(kMark), kMark);  // from here on the placing is decided
  for (std::string_view name : names) Rename(WorkName(name), name);
  for (const char* name : present) EraseObsolete(name);
  Erase(kMark);
}

void CommitPlacings() { (void)dos::CommitDirectoryOf(kMark); }

void StartCommitting(std::string_view name) { StartCommit(WorkName(name)); }

bool Committed(std::string_view name) {
  const std::string work = WorkName(name);
  for (const Committing& under_way : WorkFiles().commits)
    if (under_way.name == work) return dos::CommitEnded(under_way.commit);
  return true;
}

WriteBehind::WriteBehind(std::string_view name) : file_(dos::kNoFile) {
  if (dos::OpenFileForReading(WorkName(name), &file_) != dos::kOk) file_ = dos::kNoFile;
}

WriteBehind::~WriteBehind() {
  writes_.reset();  // its last write asked for is under way
  if (file_ != dos::kNoFile) dos::CloseFile(file_);
}

void WriteBehind::Nudge() {
  if (file_ != dos::kNoFile) dos::StartBackgroundWrite(writes_, file_);
}

void CopyFileBytes(std::string_view from, std::string_view to) {
  dos::FileHandle source = dos::kNoFile, target = dos::kNoFile;
  if (dos::Word code = dos::OpenFileForReading(from, &source); code != dos::kOk)
    return Fail(code, "Error reading " + std::string(from) + " [CopyFile]");
  if (dos::Word code = dos::CreateFile(to, &target); code != dos::kOk) {
    dos::CloseFile(source);
    return Fail(code, "Error writing " + std::string(to) + " [CopyFile]");
  }
  // The host copies the bytes; whatever it could not copy is read and
  // written from there on, and a failure is reported from that path.
  std::uint64_t copied = 0;
  dos::Word code = dos::CopyFileRange(source, 0, target, 0, UINT64_MAX, &copied);
  const bool by_hand = code != dos::kOk;
  if (by_hand) {
    code = dos::SeekFile(source, std::int64_t(copied));
    if (code == dos::kOk) code = dos::SeekFile(target, std::int64_t(copied));
  }
  std::vector<char> buffer(by_hand && code == dos::kOk ? 65536 : 0);
  std::string failed = "Error reading " + std::string(from);
  while (buffer.size() > 0) {
    std::uint32_t got = 0, put = 0;
    code = dos::ReadFile(source, buffer.data(), std::uint32_t(buffer.size()), &got);
    if (code != dos::kOk) {
      failed = "Error reading " + std::string(from);
      break;
    }
    if (got == 0) break;
    code = dos::WriteFile(target, buffer.data(), got, &put);
    if (code == dos::kOk && put != got) code = dos::kWriteFault;
    if (code != dos::kOk) {
      failed = "Error writing " + std::string(to);
      break;
    }
  }
  dos::CloseFile(source);
  dos::Word closed = dos::CloseFile(target);
  if (code == dos::kOk && closed != dos::kOk) {
    code = closed;
    failed = "Error writing " + std::string(to);
  }
  if (code != dos::kOk) Fail(code, failed + " [CopyFile]");
}

bool WriteTextFile(std::string_view name, std::string_view text) {
  dos::FileHandle file = dos::kNoFile;
  dos::Word code = dos::CreateFile(name, &file);
  std::uint32_t done = 0;
  if (code == dos::kOk && !text.empty())
    code = dos::WriteFile(file, text.data(), std::uint32_t(text.size()), &done);
  if (code == dos::kOk && done != text.size()) code = dos::kWriteFault;
  if (file != dos::kNoFile) {
    dos::Word closed = dos::CloseFile(file);
    if (code == dos::kOk) code = closed;
  }
  if (code != dos::kOk) Fail(code, "Error writing " + std::string(name) + " [WriteTextFile]");
  return code == dos::kOk;
}

}  // namespace convert
