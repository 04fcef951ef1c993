#include "unzip/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "unzip/entry_names.h"
#include "unzip/zip_source.h"

namespace unzip {
namespace {

constexpr std::uint32_t kMaxListFile = 1 << 20;

// The state of one run.
struct Run {
  const Request* request = nullptr;
  Outcome outcome = Outcome::kDone;
  std::uint64_t limit = 0;    // bytes that may be written in all
  std::uint64_t written = 0;  // bytes written so far
  bool selecting = false;     // names were asked for: only those are extracted
  bool full = false;          // the disk is full or failing: no use going on
  std::vector<std::string> wanted;
  std::vector<bool> found;
};

// The temporary file being written, removed by the exit step when a signal
// ends the run half way.
std::string& PendingTemp() {
  static auto* name = new std::string;
  return *name;
}

void RemovePendingTemp() {
  if (!PendingTemp().empty()) dos::DeleteFile(PendingTemp());
  PendingTemp().clear();
}

void Note(Run& run, Outcome outcome) {
  if (run.outcome == Outcome::kDone) run.outcome = outcome;
}

void Say(const std::string& line) { std::printf("%s\n", line.c_str()); }

void Problem(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// A stored name as it may be shown: control characters would steer the terminal.
std::string Printable(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) c = '?';
  }
  return out;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  if (last == ':' || last == '\\' || last == '/') return directory + name;
  return directory + "\\" + name;
}

std::string Shown(const std::string& name) {
  std::string full;
  return dos::ExpandName(name, &full) == dos::kOk ? full : name;
}

std::string WriteProblem(dos::Word error) {
  switch (error) {
    case dos::kWriteFault: return "the disk is full or cannot be written";
    case dos::kAccessDenied: return "access denied: a read-only file or a directory is there";
    case dos::kPathNotFound: return "path not found";
    case dos::kTooManyOpenFiles: return "too many open files";
    default: return "DOS error " + std::to_string(error);
  }
}

// Makes the directories of `name` below the target: all of its parts but
// the last, or all of them for a directory entry.
dos::Word MakeDirectories(const std::string& target, const std::string& name, bool whole) {
  size_t end = 0;
  for (;;) {
    end = name.find('\\', end);
    if (end == std::string::npos && !whole) return dos::kOk;
    const std::string path = Join(target, name.substr(0, end));
    dos::DirEntry entry;
    const dos::Word found = dos::FindEntry(path, &entry);
    if (found == dos::kOk && !entry.directory) return dos::kAccessDenied;
    if (found == dos::kFileNotFound) {
      if (dos::Word error = dos::MakeDir(path); error != dos::kOk) return error;
    } else if (found != dos::kOk) {
      return found;
    }
    if (end == std::string::npos) return dos::kOk;
    ++end;
  }
}

// A name beside `path` for the file while it is written.
dos::Word CreateTemporary(const std::string& path, std::string* temp, dos::FileHandle* file) {
  const size_t cut = path.find_last_of("\\:");
  const std::string directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  dos::Word error = dos::kAccessDenied;
  for (int attempt = 0; attempt < 100 && error == dos::kAccessDenied; ++attempt) {
    char base[16];
    std::snprintf(base, sizeof base, "PK%06X.$%02d", static_cast<unsigned>(getpid()) & 0xFFFFFFu,
                  attempt);
    *temp = directory + base;
    error = dos::CreateNewFile(*temp, file);
  }
  return error;
}

enum class Written { kDone, kDamaged, kWriteFailed, kTooLarge };

// The entry's data into the open file; `why` tells what went wrong.
Written CopyData(Run& run, struct archive* archive, dos::FileHandle file, std::string* why) {
  std::int64_t position = 0;
  for (;;) {
    dos::PollBreak();
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int result = archive_read_data_block(archive, &block, &size, &offset);
    if (result == ARCHIVE_EOF) return Written::kDone;
    if (result != ARCHIVE_OK || offset < position) {
      const char* text = archive_error_string(archive);
      *why = text != nullptr ? text : "unreadable data";
      return Written::kDamaged;
    }
    const auto gap = static_cast<std::uint64_t>(offset - position);
    if (run.written + gap + size > run.limit) return Written::kTooLarge;
    if (gap > 0 && dos::SeekFile(file, offset) != dos::kOk) {
      *why = WriteProblem(dos::kWriteFault);
      return Written::kWriteFailed;
    }
    std::uint32_t done = 0;
    if (dos::Word error = dos::WriteFile(file, block, static_cast<std::uint32_t>(size), &done);
        error != dos::kOk) {
      *why = WriteProblem(error);
      return Written::kWriteFailed;
    }
    run.written += gap + size;
    position = offset + static_cast<la_int64_t>(size);
  }
}

void ExtractFile(Run& run, struct archive* archive, struct archive_entry* entry,
                 const std::string& name, bool stored) {
  const Request& request = *run.request;
  const std::string path = Join(request.target, name);
  const std::string shown = Shown(path);
  if (dos::Word error = MakeDirectories(request.target, name, false); error != dos::kOk) {
    Problem("Cannot write: " + shown + " (" + WriteProblem(error) + ")");
    Note(run, Outcome::kWriteFailed);
    return;
  }
  dos::DirEntry existing;
  if (dos::FindEntry(path, &existing) == dos::kOk) {
    if (existing.directory || (request.overwrite && existing.read_only)) {
      Problem("Cannot write: " + shown + " (" + WriteProblem(dos::kAccessDenied) + ")");
      Note(run, Outcome::kWriteFailed);
      return;
    }
    if (!request.overwrite) {
      Say("Kept: " + shown + " (it exists; -o replaces it)");
      return;
    }
  }
  Say((stored ? "Extracting: " : "Inflating: ") + shown);
  std::string temp;
  dos::FileHandle file = dos::kNoFile;
  if (dos::Word error = CreateTemporary(path, &temp, &file); error != dos::kOk) {
    Problem("Cannot write: " + shown + " (" + WriteProblem(error) + ")");
    Note(run, Outcome::kWriteFailed);
    return;
  }
  PendingTemp() = temp;
  std::string why;
  Written written = CopyData(run, archive, file, &why);
  if (written == Written::kDone && archive_entry_mtime_is_set(entry)) {
    dos::SetFileTime(file, archive_entry_mtime(entry));  // a time that cannot be kept is no loss
  }
  if (dos::Word error = dos::CloseFile(file); error != dos::kOk && written == Written::kDone) {
    why = WriteProblem(error);
    written = Written::kWriteFailed;
  }
  if (written == Written::kDone) {
    if (dos::Word error = dos::RenameFile(temp, path); error != dos::kOk) {
      why = WriteProblem(error);
      written = Written::kWriteFailed;
    }
  }
  if (written != Written::kDone) RemovePendingTemp();
  PendingTemp().clear();
  switch (written) {
    case Written::kDone: break;
    case Written::kDamaged:
      Problem("Damaged: " + shown + " (" + why + "); not written");
      Note(run, Outcome::kArchiveDamaged);
      break;
    case Written::kWriteFailed:
      Problem("Cannot write: " + shown + " (" + why + ")");
      Note(run, Outcome::kWriteFailed);
      run.full = why == WriteProblem(dos::kWriteFault);
      break;
    case Written::kTooLarge: break;  // reported by the caller, which stops
  }
  if (written == Written::kTooLarge) Note(run, Outcome::kTooLarge);
}

// Whether the entry is one of those asked for (marking the names it matches).
bool Wanted(Run& run, std::string_view name) {
  if (!run.selecting) return true;
  bool wanted = false;
  for (size_t i = 0; i < run.wanted.size(); ++i) {
    if (NameMatches(run.wanted[i], name)) run.found[i] = wanted = true;
  }
  return wanted;
}

// The names of a list file: one a line, blanks around them dropped; a
// Ctrl-Z ends the text.
dos::Word ReadList(const std::string& list, std::vector<std::string>* names) {
  dos::FileHandle file = dos::kNoFile;
  if (dos::Word error = dos::OpenFileForReading(list, &file); error != dos::kOk) return error;
  std::string text(kMaxListFile, '\0');
  std::uint32_t done = 0;
  const dos::Word error = dos::ReadFile(file, text.data(), kMaxListFile, &done);
  dos::CloseFile(file);
  if (error != dos::kOk) return error;
  text.resize(done);
  text = text.substr(0, text.find('\x1a'));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) {
      names->push_back(line.substr(first, line.find_last_not_of(" \t") - first + 1));
    }
    start = end + 1;
  }
  return dos::kOk;
}

bool PrepareNames(Run& run) {
  const Request& request = *run.request;
  run.selecting = !request.names.empty() || !request.lists.empty();
  run.wanted = request.names;
  for (const std::string& list : request.lists) {
    const size_t before = run.wanted.size();
    const dos::Word error = ReadList(list, &run.wanted);
    if (error == dos::kFileNotFound || error == dos::kPathNotFound) {
      Problem("List file not found: " + Shown(list));
      return false;
    }
    if (error != dos::kOk) {
      Problem("Cannot read list file: " + Shown(list) + " (DOS error " + std::to_string(error) +
              ")");
      return false;
    }
    if (run.wanted.size() == before) {
      Problem("No names in list file: " + Shown(list));
      return false;
    }
  }
  run.found.assign(run.wanted.size(), false);
  return true;
}

// The name of an entry as stored: in code page 437 bytes where the library
// has them, else from its UTF-8 form.
std::string StoredName(struct archive_entry* entry) {
  if (const char* name = archive_entry_pathname(entry)) return name;
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  return "";
}

bool IsStored(struct archive* archive) {
  const char* format = archive_format_name(archive);
  return format != nullptr && std::string_view(format).find("uncompressed") != std::string::npos;
}

// Walks the entries; false when the run must stop.
bool ExtractEntries(Run& run, struct archive* archive, const std::string& archive_name) {
  for (;;) {
    dos::PollBreak();
    struct archive_entry* entry = nullptr;
    const int result = archive_read_next_header(archive, &entry);
    if (result == ARCHIVE_EOF) return true;
    if (result == ARCHIVE_FATAL) {
      const char* why = archive_error_string(archive);
      Problem("Archive damaged: " + archive_name + " (" + (why ? why : "unreadable") + ")");
      Note(run, Outcome::kArchiveDamaged);
      return false;
    }
    const std::string stored = StoredName(entry);
    const CheckedName checked = CheckEntryName(stored);
    if (!Wanted(run, checked.verdict == NameVerdict::kInside ? checked.name : stored)) continue;
    const char* refusal = nullptr;
    if (checked.verdict != NameVerdict::kInside) {
      refusal = RefusalText(checked.verdict);
    } else if (archive_entry_hardlink(entry) != nullptr) {
      refusal = "a hard link";
    } else if (archive_entry_filetype(entry) == AE_IFLNK) {
      refusal = "a symbolic link";
    } else if (archive_entry_filetype(entry) != AE_IFREG &&
               archive_entry_filetype(entry) != AE_IFDIR) {
      refusal = "not a plain file";
    }
    if (refusal != nullptr) {
      Problem("Refused: " + Printable(stored) + " (" + refusal + "); not written");
      Note(run, Outcome::kRefused);
      continue;
    }
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      if (dos::Word error = MakeDirectories(run.request->target, checked.name, true);
          error != dos::kOk) {
        Problem("Cannot write: " + Shown(Join(run.request->target, checked.name)) + " (" +
                WriteProblem(error) + ")");
        Note(run, Outcome::kWriteFailed);
      }
      continue;
    }
    if (archive_entry_is_encrypted(entry)) {
      Problem("Damaged: " + Printable(stored) + " (encrypted); not written");
      Note(run, Outcome::kArchiveDamaged);
      continue;
    }
    ExtractFile(run, archive, entry, checked.name, IsStored(archive));
    if (run.outcome == Outcome::kTooLarge) {
      Problem("Stopped at " + Shown(Join(run.request->target, checked.name)) +
              ": the files would pass " + std::to_string(kMaxExpansion) +
              " times the size of the archive, more than deflate ever unpacks to");
      return false;
    }
    if (run.full) {
      Problem("Stopped: nothing more can be written to " + Shown(run.request->target));
      return false;
    }
  }
}

}  // namespace

Outcome Extract(const Request& request) {
  Run run;
  run.request = &request;
  dos::AddExitStep(RemovePendingTemp);
  const std::string archive_name = Shown(request.archive);
  ZipSource source;
  std::string problem;
  const dos::Word opened = source.Open(request.archive, &problem);
  if (opened == dos::kFileNotFound || opened == dos::kPathNotFound) {
    Problem("Archive not found: " + archive_name);
    return Outcome::kArchiveMissing;
  }
  if (opened != dos::kOk) {
    Problem("Cannot read archive: " + archive_name + " (DOS error " + std::to_string(opened) + ")");
    return Outcome::kArchiveDamaged;
  }
  if (!problem.empty()) {
    Problem("Archive damaged: " + archive_name + " (" + problem + ")");
    return Outcome::kArchiveDamaged;
  }
  if (!request.target.empty()) {
    dos::DirEntry entry;
    if (dos::FindEntry(request.target, &entry) != dos::kOk || !entry.directory) {
      Problem("Target directory not found: " + Shown(request.target));
      return Outcome::kTargetMissing;
    }
  }
  if (!PrepareNames(run)) return Outcome::kNameMissing;
  run.limit = source.Size() * kMaxExpansion;
  if (ExtractEntries(run, source.Archive(), archive_name)) {
    for (size_t i = 0; i < run.wanted.size(); ++i) {
      if (run.found[i]) continue;
      Problem("Not in archive: " + Printable(run.wanted[i]));
      Note(run, Outcome::kNameMissing);
    }
  }
  std::fflush(stdout);
  return run.outcome;
}

}  // namespace unzip
