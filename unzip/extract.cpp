#include "unzip/extract.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "unzip/entry_data.h"
#include "unzip/entry_names.h"
#include "unzip/zip_archive.h"
#include "unzip/zlib_library.h"

namespace unzip {
namespace {

constexpr std::uint32_t kMaxListFile = 1 << 20;
constexpr const char* kWorkFilePattern = "PK??????.$??";
// Directories held open at once; past that they are all closed and opened
// again as they are needed.
constexpr std::size_t kMaxHeldDirectories = 128;

// An entry as this run sees it: its DOS name (or why it has none) and
// whether it was asked for.
struct Prepared {
  const ZipEntry* entry = nullptr;
  std::string shown;  // the stored name as the terminal shows it
  CheckedName checked;
  std::string refusal;  // why it is refused; empty when it is not
  bool wanted = false;
  bool target_itself = false;  // a directory entry naming the target ("./")
  std::uint64_t data_offset = 0;  // where its data begins, when `local_problem` is empty
  std::string local_problem;      // why its local header cannot be used
};

// The state of one run.
struct Run {
  const Request* request = nullptr;
  ZipArchive* archive = nullptr;
  Outcome outcome = Outcome::kDone;
  bool selecting = false;  // names were asked for: only those are extracted
  bool full = false;       // the disk is full or failing: no use going on
  std::size_t handled = 0;  // entries written, kept or made as directories
  std::vector<std::string> wanted;
  std::vector<bool> found;
  std::set<std::string> swept;  // directories cleared of a killed run's work files
  std::set<std::string> made;   // directories found or made below the target
  std::map<std::string, dos::Directory> held;  // directories written into, by their names below the target
  // The DOS date and time last turned into the host's time, and that time.
  std::uint32_t time_key = 0xFFFFFFFFu;
  std::int64_t time_value = 0;
};


// The extraction's state: the work file being written, removed by the exit
// step when a signal ends the run half way (never destroyed, as the step may
// run after the program's own objects are gone).
struct ExtractionState {
  std::string pending_temp;
};
ExtractionState& Extraction() {
  static auto* state = new ExtractionState;
  return *state;
}

void RemovePendingTemp() {
  if (!Extraction().pending_temp.empty()) dos::DeleteFile(Extraction().pending_temp);
  Extraction().pending_temp.clear();
}

void Note(Run& run, Outcome outcome) {
  if (run.outcome == Outcome::kDone) run.outcome = outcome;
}

void Say(const std::string& line) { std::printf("%s\n", line.c_str()); }

void Problem(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  if (last == ':' || last == '\\' || last == '/') return directory + name;
  return directory + "\\" + name;
}

void CloseDirectories(Run& run) {
  for (const auto& [name, directory] : run.held) dos::CloseDirectory(directory);
  run.held.clear();
}

// The directory `below` (a name below the target, "" for the target
// itself), opened once a run: each file is then found and named relative
// to it without resolving the directory's name again.
dos::Word HeldDirectory(Run& run, const std::string& below, dos::Directory* out) {
  if (auto found = run.held.find(below); found != run.held.end()) {
    *out = found->second;
    return dos::kOk;
  }
  if (run.held.size() >= kMaxHeldDirectories) CloseDirectories(run);
  const std::string& target = run.request->target;
  const std::string name = below.empty() ? (target.empty() ? "." : target) : Join(target, below);
  if (dos::Word error = dos::OpenDirectory(name, out); error != dos::kOk) return error;
  run.held[below] = *out;
  return dos::kOk;
}

// A DOS name, in full, as the terminal shows it.
std::string Shown(const std::string& name) {
  std::string full;
  return ShownDosName(dos::ExpandName(name, &full) == dos::kOk ? full : name);
}

std::string WriteProblem(dos::Word error) {
  switch (error) {
    case dos::kWriteFault: return "the disk is full or cannot be written";
    case dos::kAccessDenied: return "access denied: a read-only file or a directory is there";
    case dos::kPathNotFound: return "path not found";
    case dos::kTooManyOpenFiles: return "too many open files";
    case dos::kOutsideDrive: return "a link there leads out of the drive";
    default: return "DOS error " + std::to_string(error);
  }
}

constexpr const char* kDirectoryRefuses = "its directory cannot be written to";

// A write that failed: refused when a link leads out of the drive.
// `directory_refused`: a new entry could not be made because its directory
// takes none, which DOS also calls "access denied".
void CannotWrite(Run& run, const std::string& shown, dos::Word error,
                 bool directory_refused = false) {
  Problem("Cannot write: " + shown + " (" +
          (directory_refused ? std::string(kDirectoryRefuses) : WriteProblem(error)) + ")");
  Note(run, error == dos::kOutsideDrive ? Outcome::kRefused : Outcome::kWriteFailed);
}

// Whether the new entry `base` that could not be made in `directory` failed
// because the directory takes no new entries (it is read-only to us), and
// not because the name was taken.
bool DirectoryRefuses(dos::Directory directory, const std::string& base, dos::Word error) {
  dos::DirEntry entry;
  return error == dos::kAccessDenied &&
         dos::FindEntryIn(directory, base, &entry) == dos::kFileNotFound;
}

bool IsWorkFileName(std::string_view base) {
  // PKxxxxxx.$nn as CreateTemporary makes them: six hex digits, two digits.
  if (base.size() != 12 || base.substr(0, 2) != "PK" || base.substr(8, 2) != ".$") return false;
  for (size_t i = 2; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(base[i]))) return false;
  }
  return std::isdigit(static_cast<unsigned char>(base[10])) &&
         std::isdigit(static_cast<unsigned char>(base[11]));
}

// Removes the work files that a killed run left in a directory, once per
// directory and run; the target's lock says no other run is writing them.
void SweepWorkFiles(Run& run, const std::string& directory) {
  if (!run.swept.insert(directory).second) return;
  std::vector<std::string> names;
  if (dos::FindFiles(directory + kWorkFilePattern, &names) != dos::kOk) return;
  for (const std::string& name : names) {
    const size_t cut = name.find_last_of("\\:");
    if (IsWorkFileName(cut == std::string::npos ? name : name.substr(cut + 1)))
      dos::DeleteFile(name);
  }
}

// Makes the directories of `name` below the target: all of its parts but
// the last, or all of them for a directory entry. Each is looked at once a run.
dos::Word MakeDirectories(Run& run, const std::string& name, bool whole, bool* refused) {
  *refused = false;
  size_t end = 0;
  if (!whole) {
    end = name.rfind('\\');
    if (end == std::string::npos || run.made.count(name.substr(0, end)) != 0) return dos::kOk;
    end = 0;
  }
  for (;;) {
    end = name.find('\\', end);
    if (end == std::string::npos && !whole) return dos::kOk;
    const std::string part = name.substr(0, end);
    if (run.made.count(part) != 0) {
      if (end == std::string::npos) return dos::kOk;
      ++end;
      continue;
    }
    // Made in its parent held open, as files are written.
    const size_t cut = part.rfind('\\');
    dos::Directory parent;
    if (dos::Word error = HeldDirectory(run, cut == std::string::npos ? "" : part.substr(0, cut),
                                        &parent);
        error != dos::kOk)
      return error;
    const std::string base = cut == std::string::npos ? part : part.substr(cut + 1);
    dos::DirEntry entry;
    const dos::Word found = dos::FindEntryIn(parent, base, &entry);
    if (found == dos::kOk && !entry.directory) return dos::kAccessDenied;
    if (found == dos::kFileNotFound) {
      if (dos::Word error = dos::MakeDirIn(parent, base); error != dos::kOk) {
        *refused = DirectoryRefuses(parent, base, error);
        return error;
      }
    } else if (found != dos::kOk) {
      return found;
    }
    run.made.insert(part);
    if (end == std::string::npos) return dos::kOk;
    ++end;
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// The work name of the given attempt: PKxxxxxx.$nn, the run's own number
// and the attempt.
std::string WorkName(int attempt) {
  static const unsigned kOwnNumber = static_cast<unsigned>(getpid()) & 0xFFFFFFu;
  char base[32];
  std::snprintf(base, sizeof base, "PK%06X.$%02u", kOwnNumber,
                static_cast<unsigned>(attempt) % 100u);
  return base;
}

// A work name in the file's directory (held open) while it is written:
// `temp` the full name beside `path`, `temp_base` the name in the directory.
dos::Word CreateTemporary(dos::Directory directory, const std::string& path, std::string* temp,
                          std::string* temp_base, dos::FileHandle* file, bool* refused) {
  dos::Word error = dos::kAccessDenied;
  *refused = false;
  for (int attempt = 0; attempt < 100 && error == dos::kAccessDenied && !*refused; ++attempt) {
    *temp_base = WorkName(attempt);
    error = dos::CreateNewFileIn(directory, *temp_base, file);
    *refused = DirectoryRefuses(directory, *temp_base, error);
  }
  if (error == dos::kOk) *temp = DirectoryOf(path) + *temp_base;
  return error;
}

// A work name for an unnamed file whose own name was taken while it was
// written: it then takes its name over what is there, as a named work file does.
dos::Word NameWorkFile(dos::Directory directory, dos::FileHandle file, const std::string& path,
                       std::string* temp, std::string* temp_base) {
  dos::Word error = dos::kAccessDenied;
  for (int attempt = 0; attempt < 100 && error == dos::kAccessDenied; ++attempt) {
    *temp_base = WorkName(attempt);
    error = dos::NameUnnamedFile(directory, file, *temp_base);
  }
  if (error == dos::kOk) *temp = DirectoryOf(path) + *temp_base;
  return error;
}

// The entry's time as the host keeps it: the extended timestamp when the
// archive has one, else the DOS date and time, which are local time.
std::int64_t EntryTime(Run& run, const ZipEntry& entry) {
  if (entry.unix_mtime >= 0) return entry.unix_mtime;
  // Entries packed together share their times: the host's time zone is
  // read again by each conversion.
  const std::uint32_t key = (std::uint32_t{entry.dos_date} << 16) | entry.dos_time;
  if (key == run.time_key) return run.time_value;
  struct tm when {};
  when.tm_year = ((entry.dos_date >> 9) & 0x7F) + 80;
  when.tm_mon = ((entry.dos_date >> 5) & 0x0F) - 1;
  when.tm_mday = entry.dos_date & 0x1F;
  when.tm_hour = (entry.dos_time >> 11) & 0x1F;
  when.tm_min = (entry.dos_time >> 5) & 0x3F;
  when.tm_sec = (entry.dos_time & 0x1F) * 2;
  when.tm_isdst = -1;
  run.time_key = key;
  run.time_value = static_cast<std::int64_t>(std::mktime(&when));
  return run.time_value;
}

const char* Verb(std::uint16_t method) {
  switch (method) {
    case 0: return "Extracting: ";
    case 1: return "Unshrinking: ";
    case 2: case 3: case 4: case 5: return "Unreducing: ";
    case 6: return "Exploding: ";
    default: return "Inflating: ";
  }
}

enum class Written { kDone, kDamaged, kWriteFailed, kTooLarge };

// The entry's data into the open file: never more than it declares, and
// only bytes whose CRC-32 is the stored one count as done.
Written CopyData(Run& run, const Prepared& prepared, dos::FileHandle file, std::string* why) {
  const ZipEntry& entry = *prepared.entry;
  std::uint64_t written = 0;
  const ZlibLibrary* zlib = LoadZlibLibrary();
  if (zlib == nullptr) {
    *why = std::string("checking it needs ") + kZlibLibraryName + ", which is not installed";
    return Written::kDamaged;
  }
  uLong crc = zlib->checksum(0L, Z_NULL, 0);
  Written failure = Written::kDone;
  const methods::WriteDecoded write = [&](const std::uint8_t* data, std::size_t size) {
    dos::PollBreak();
    if (size > entry.uncompressed_size - written) {
      failure = Written::kTooLarge;
      return false;
    }
    std::uint32_t done = 0;
    if (dos::Word error = dos::WriteFile(file, data, static_cast<std::uint32_t>(size), &done);
        error != dos::kOk) {
      *why = WriteProblem(error);
      failure = Written::kWriteFailed;
      return false;
    }
    crc = zlib->checksum(crc, data, static_cast<uInt>(size));
    written += size;
    return true;
  };
  const DataStatus status = DecodeEntry(*run.archive, entry, prepared.data_offset, write, why);
  if (status == DataStatus::kWriteStopped) {
    if (failure == Written::kTooLarge) {
      *why = "it unpacks to more than the " + std::to_string(entry.uncompressed_size) +
             " bytes it declares";
    }
    return failure;
  }
  if (status == DataStatus::kDamaged) return Written::kDamaged;
  if (written != entry.uncompressed_size) {
    *why = "it unpacks to " + std::to_string(written) + " of the " +
           std::to_string(entry.uncompressed_size) + " bytes it declares";
    return Written::kDamaged;
  }
  if (crc != entry.crc32) {
    char text[80];
    std::snprintf(text, sizeof text, "CRC-32 %08lX where the archive says %08X", crc,
                  static_cast<unsigned>(entry.crc32));
    *why = text;
    return Written::kDamaged;
  }
  return Written::kDone;
}

void ExtractFile(Run& run, const Prepared& prepared) {
  const Request& request = *run.request;
  const ZipEntry& entry = *prepared.entry;
  const std::string& name = prepared.checked.name;
  const std::string path = Join(request.target, name);
  const std::string shown = Shown(path);
  if (!prepared.local_problem.empty()) {
    Problem("Damaged: " + shown + " (" + prepared.local_problem + "); not written");
    Note(run, Outcome::kArchiveDamaged);
    return;
  }
  bool refused = false;
  if (dos::Word error = MakeDirectories(run, name, false, &refused); error != dos::kOk) {
    CannotWrite(run, shown, error, refused);
    return;
  }
  const size_t cut = name.rfind('\\');
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  dos::Directory directory;
  if (dos::Word error = HeldDirectory(run, cut == std::string::npos ? "" : name.substr(0, cut),
                                      &directory);
      error != dos::kOk) {
    CannotWrite(run, shown, error);
    return;
  }
  SweepWorkFiles(run, DirectoryOf(path));
  dos::DirEntry existing;
  const bool exists = dos::FindEntryIn(directory, base, &existing) == dos::kOk;
  if (exists) {
    if (existing.directory || (request.overwrite && existing.read_only)) {
      CannotWrite(run, shown, dos::kAccessDenied);
      return;
    }
    if (!request.overwrite) {
      Say("Kept: " + shown + " (it exists; -o replaces it)");
      ++run.handled;
      return;
    }
  }
  // A new name is written as a file without one, linked into place when
  // whole; one that replaces an entry (or where the file system has no
  // unnamed files) as a named work file, renamed over the entry when whole.
  // Every write is made in the directory held open, so that a part of its
  // name swapped for a link during the run leads nothing out of the target.
  std::string temp, temp_base;  // the work name, while the file has one
  dos::FileHandle file = dos::kNoFile;
  const bool unnamed = !exists && dos::CreateUnnamedFile(directory, &file) == dos::kOk;
  if (!unnamed) {
    if (dos::Word error = CreateTemporary(directory, path, &temp, &temp_base, &file, &refused);
        error != dos::kOk) {
      CannotWrite(run, shown, error, refused);
      return;
    }
    Extraction().pending_temp = temp;
  }
  std::string why;
  Written written = CopyData(run, prepared, file, &why);
  if (written == Written::kDone) {
    dos::SetFileTime(file, EntryTime(run, entry));  // a time that cannot be kept is no loss
  }
  bool placed = false;  // the file has its own name
  if (written == Written::kDone && unnamed) {
    dos::Word error = dos::NameUnnamedFile(directory, file, base);
    if (error == dos::kOk) {
      placed = true;
    } else if (error == dos::kAccessDenied) {  // the name was taken meanwhile
      error = NameWorkFile(directory, file, path, &temp, &temp_base);
      if (error == dos::kOk) Extraction().pending_temp = temp;
    }
    if (error != dos::kOk) {
      why = WriteProblem(error);
      written = Written::kWriteFailed;
    }
  }
  if (dos::Word error = dos::CloseFile(file); error != dos::kOk && written == Written::kDone) {
    why = WriteProblem(error);
    written = Written::kWriteFailed;
    if (placed) dos::DeleteIn(directory, base);  // a file whose last writes failed is no file
  }
  // The file takes its name over whatever is there, a link included: a
  // link is replaced, never followed.
  if (written == Written::kDone && !placed) {
    if (dos::Word error = dos::RenameIn(directory, temp_base, base); error != dos::kOk) {
      why = WriteProblem(error);
      written = Written::kWriteFailed;
    }
  }
  if (written != Written::kDone && !temp_base.empty()) dos::DeleteIn(directory, temp_base);
  Extraction().pending_temp.clear();
  switch (written) {
    case Written::kDone:
      // A file's line only once it is in place under its name.
      Say(Verb(entry.method) + shown);
      ++run.handled;
      break;
    case Written::kDamaged:
      Problem("Damaged: " + shown + " (" + why + "); not written");
      Note(run, Outcome::kArchiveDamaged);
      break;
    case Written::kWriteFailed:
      Problem("Cannot write: " + shown + " (" + why + ")");
      Note(run, Outcome::kWriteFailed);
      run.full = why == WriteProblem(dos::kWriteFault);
      break;
    case Written::kTooLarge:
      Problem("Stopped: " + shown + " (" + why + "); not written");
      Note(run, Outcome::kTooLarge);
      break;
  }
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

// Each entry's DOS name, refusal and whether it is wanted.
std::vector<Prepared> Prepare(Run& run) {
  std::vector<Prepared> prepared;
  prepared.reserve(run.archive->Entries().size());
  for (const ZipEntry& entry : run.archive->Entries()) {
    Prepared one;
    one.entry = &entry;
    one.shown = ShownName(entry.stored_name, entry.utf8);
    std::string dos_name, why;
    if (!DosBytes(entry.stored_name, entry.utf8, &dos_name, &why)) {
      one.refusal = why;
      one.wanted = !run.selecting;
    } else {
      one.checked = CheckEntryName(dos_name);
      one.wanted = Wanted(run, one.checked.verdict == NameVerdict::kInside ? one.checked.name
                                                                          : dos_name);
      if (one.checked.verdict == NameVerdict::kEmpty && entry.Directory()) {
        one.target_itself = true;  // "./", as bsdtar stores the directory it zips
      } else if (one.checked.verdict != NameVerdict::kInside) {
        one.refusal = RefusalText(one.checked.verdict);
      } else if (entry.SymbolicLink()) {
        one.refusal = "a symbolic link";
      } else if (!entry.PlainFile() && !entry.Directory()) {
        one.refusal = "not a plain file";
      }
    }
    prepared.push_back(std::move(one));
  }
  return prepared;
}

// The bytes the wanted files declare must fit on the target's disk: an
// archive that says more (a bomb of shared data, or just too large) is
// refused before anything is written.
bool FitsOnDisk(Run& run, const std::vector<Prepared>& prepared, const std::string& archive_name) {
  std::uint64_t declared = 0;
  for (const Prepared& one : prepared) {
    if (!one.wanted || !one.refusal.empty() || one.entry->Directory()) continue;
    declared += one.entry->uncompressed_size;
    if (declared < one.entry->uncompressed_size) declared = ~0ULL;  // no wrap-around
  }
  std::uint64_t free = 0;
  const std::string place = run.request->target.empty() ? "." : run.request->target;
  if (dos::DiskFree(place, &free) != dos::kOk || declared <= free) return true;
  Problem("Too large: the files of " + archive_name + " take " + std::to_string(declared) +
          " bytes, and " + Shown(place) + " has " + std::to_string(free) + " bytes free");
  Note(run, Outcome::kTooLarge);
  return false;
}

// Where each entry's data lies, from its local header; then whether any
// entry's local header and data overlap another's or the central
// directory. Entries that share one compressed stream (a zip bomb) would
// each unpack it in full; such an archive is refused before anything is
// written.
bool Overlapping(Run& run, std::vector<Prepared>& prepared) {
  struct Span {
    std::uint64_t start, end;
  };
  std::vector<Span> spans;
  spans.reserve(prepared.size());
  for (Prepared& one : prepared) {
    const ZipEntry& entry = *one.entry;
    if (!run.archive->DataOffset(entry, &one.data_offset, &one.local_problem)) continue;
    spans.push_back({entry.local_offset, one.data_offset + entry.compressed_size});
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::uint64_t reached = 0;
  for (const Span& span : spans) {
    if (span.start < reached) return true;
    reached = std::max(reached, span.end);
  }
  return reached > run.archive->DirectoryStart();
}

void ExtractEntries(Run& run, const std::vector<Prepared>& prepared) {
  for (const Prepared& one : prepared) {
    dos::PollBreak();
    if (!one.wanted) continue;
    if (one.target_itself) {
      ++run.handled;
      continue;
    }
    if (!one.refusal.empty()) {
      Problem("Refused: " + one.shown + " (" + one.refusal + "); not written");
      Note(run, Outcome::kRefused);
      continue;
    }
    if (one.entry->Directory()) {
      const std::string path = Join(run.request->target, one.checked.name);
      bool refused = false;
      if (dos::Word error = MakeDirectories(run, one.checked.name, true, &refused);
          error != dos::kOk) {
        CannotWrite(run, Shown(path), error, refused);
      } else {
        ++run.handled;
      }
      continue;
    }
    if (one.entry->Encrypted()) {
      // The DOS tool asked for a password (-s); this one takes none.
      Problem("Encrypted: " + Shown(Join(run.request->target, one.checked.name)) +
              " (it needs a password, which this tool does not take); not written");
      Note(run, Outcome::kArchiveDamaged);
      continue;
    }
    ExtractFile(run, one);
    if (run.full) {
      Problem("Stopped: nothing more can be written to " + Shown(run.request->target));
      return;
    }
  }
}

}  // namespace

Outcome Extract(const Request& request) {
  Run run;
  run.request = &request;
  dos::AddExitStep(RemovePendingTemp);
  const std::string archive_name = Shown(request.archive);
  ZipArchive archive;
  run.archive = &archive;
  std::string problem;
  const dos::Word opened = archive.Open(request.archive, &problem);
  if (opened == dos::kFileNotFound || opened == dos::kPathNotFound) {
    Problem("Archive not found: " + archive_name);
    return Outcome::kArchiveMissing;
  }
  if (opened != dos::kOk) {
    Problem("Cannot read archive: " + archive_name + " (DOS error " + std::to_string(opened) + ")");
    return Outcome::kArchiveDamaged;
  }
  if (archive.DirectoryEncrypted()) {
    Problem("Encrypted: " + archive_name + " (" + problem +
            ", and this tool takes no password); nothing written");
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
  // One run at a time into a target: a work file there is then a killed run's.
  dos::FileHandle lock = dos::kNoFile;
  if (dos::LockDirectory(request.target, &lock) == dos::kLockViolation) {
    Problem("Target in use: another run is extracting into " +
            Shown(request.target.empty() ? "." : request.target));
    return Outcome::kTargetBusy;
  }
  if (!PrepareNames(run)) return Outcome::kNameMissing;
  if (archive.Entries().empty()) {
    Say("Nothing to extract: " + archive_name + " holds no files");
    return Outcome::kArchiveEmpty;
  }
  std::vector<Prepared> prepared = Prepare(run);
  if (Overlapping(run, prepared)) {
    Problem("Refused: " + archive_name + " (overlapping entries: a zip bomb, nothing written)");
    return Outcome::kRefused;
  }
  if (FitsOnDisk(run, prepared, archive_name)) {
    ExtractEntries(run, prepared);
    if (!run.full) {
      for (size_t i = 0; i < run.wanted.size(); ++i) {
        if (run.found[i]) continue;
        Problem("Not in archive: " + ShownDosName(run.wanted[i]));
        Note(run, Outcome::kNameMissing);
      }
    }
  }
  // Entries there, none handled and nothing said: never a success.
  if (run.outcome == Outcome::kDone && run.handled == 0 && !run.selecting) {
    Problem("Archive damaged: " + archive_name + " (none of its entries could be read)");
    Note(run, Outcome::kArchiveDamaged);
  }
  CloseDirectories(run);
  std::fflush(stdout);
  return run.outcome;
}

}  // namespace unzip
