// Drives, the current directory of each, and DOS names on the host tree.
//
// A drive letter X stands for the host directory in DOS_DRIVE_X; an
// unmapped C: is the host root. Each drive keeps its current directory as
// the host names of its parts below the drive root, so ".." is applied to
// the DOS name and never climbs above the root, whatever the host tree holds.
// A host symbolic link below a root is followed wherever it points when a
// name is read; a write goes through it only when it stays beneath the
// drive's root (WritablePath).
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "platform/dos_internal.h"
#include "platform/host.h"

namespace dos {
namespace {

using detail::Resolved;
using detail::Step;

struct Drive {
  std::optional<std::string> root;   // canonical host directory; none: the drive does not exist
  std::vector<std::string> current;  // host names of the current directory's parts
};

struct DriveState {
  bool loaded = false;
  Drive drives[26];
  char current = 'C';
  bool cwd_on_drive = true;  // the working directory lies under a drive's root
  std::string cwd;           // the host's working directory as found at load
  std::string unusable;      // the DOS_DRIVE_X values that name no directory, for messages
};

DriveState& State();
DriveState& Stored();

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<std::string> Canonical(const char* path) {
  char buffer[PATH_MAX];
  if (host::Host().realpath(path, buffer) == nullptr) return std::nullopt;
  struct ::stat info {};
  if (host::Host().stat(buffer, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::string(buffer);
}

std::vector<std::string> SplitHost(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The parts of `path` below `root` when root contains it (both canonical).
std::optional<std::vector<std::string>> Below(const std::string& root, const std::string& path) {
  if (root == "/") return SplitHost(path);
  if (path.compare(0, root.size(), root) != 0) return std::nullopt;
  if (path.size() > root.size() && path[root.size()] != '/') return std::nullopt;
  return SplitHost(std::string_view(path).substr(root.size()));
}

void Load(DriveState& state) {
  state = DriveState{};
  state.loaded = true;
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    const std::string variable = std::string("DOS_DRIVE_") + letter;
    const char* mapped = host::Host().getenv(variable.c_str());
    if (mapped != nullptr && *mapped != '\0') {
      state.drives[i].root = Canonical(mapped);
      if (!state.drives[i].root) {
        if (!state.unusable.empty()) state.unusable += ", ";
        state.unusable += variable + "=" + mapped + " is no directory";
      }
    } else if (letter == 'C') {
      state.drives[i].root = "/";
    }
  }
  // The current drive is the one whose root is the deepest containing the
  // working directory; when none does, the first drive there is, at its root.
  char buffer[PATH_MAX];
  std::optional<std::string> cwd;
  if (host::Host().getcwd(buffer, sizeof buffer) != nullptr) cwd = Canonical(buffer);
  state.cwd = cwd ? *cwd : std::string("(unreadable)");
  // The other drives start at their roots.
  size_t deepest = 0;
  std::optional<std::vector<std::string>> here;
  for (int i = 0; i < 26 && cwd; ++i) {
    const auto& root = state.drives[i].root;
    if (!root) continue;
    auto below = Below(*root, *cwd);
    if (!below) continue;
    const size_t depth = root->size() == 1 ? 0 : root->size();
    if (!here || depth > deepest) {
      deepest = depth;
      state.current = static_cast<char>('A' + i);
      here = std::move(below);
    }
  }
  state.cwd_on_drive = here.has_value();
  if (here) {
    state.drives[state.current - 'A'].current = std::move(*here);
  } else {
    for (int i = 0; i < 26; ++i) {
      if (!state.drives[i].root) continue;
      state.current = static_cast<char>('A' + i);
      (void)host::Host().chdir(state.drives[i].root->c_str());
      break;
    }
  }
}

// Never destroyed: exit steps still resolve names from exit().
DriveState& Stored() {
  static auto* state = new DriveState;
  return *state;
}

DriveState& State() {
  DriveState& state = Stored();
  if (!state.loaded) Load(state);
  return state;
}

Drive* FindDrive(char letter) {
  letter = Upper(letter);
  if (letter < 'A' || letter > 'Z') return nullptr;
  Drive& drive = State().drives[letter - 'A'];
  return drive.root ? &drive : nullptr;
}

bool Separator(char c) { return c == '\\' || c == '/'; }

// Characters DOS does not accept in a name (wild cards, device syntax, controls).
bool BadName(std::string_view part) {
  for (char c : part) {
    if (static_cast<unsigned char>(c) < 32 || c == '*' || c == '?' || c == '<' || c == '>' ||
        c == '|' || c == '"' || c == ':')
      return true;
  }
  return false;
}

struct Looked {
  Word error = kOk;
  bool found = false;
  bool directory = false;
  std::string name;
};

// Finds `part` in the host directory `dir`: exact case first, then the first
// (in byte order) of the names that differ from it only in case.
Looked Lookup(const std::string& dir, const std::string& part) {
  Looked result;
  const std::string joined = (dir == "/" ? "" : dir) + "/" + part;
  struct ::stat info {};
  if (host::Host().stat(joined.c_str(), &info) == 0) {
    result.found = true;
    result.directory = S_ISDIR(info.st_mode);
    result.name = part;
    return result;
  }
  if (errno != ENOENT) {
    result.error = detail::FromErrno(errno, Step::kDirectory);
    return result;
  }
  // A kept listing can name an entry that went away under a name this
  // program changed too: then the directory is listed again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string other_case;
    if (Word error = detail::FindIgnoringCase(dir, part, &other_case); error != kOk) {
      result.error = error;
      return result;
    }
    if (other_case.empty()) return result;
    const std::string match = (dir == "/" ? "" : dir) + "/" + other_case;
    // A link that leads nowhere is an entry of its own, a file to DOS.
    if (host::Host().stat(match.c_str(), &info) == 0 ||
        host::Host().lstat(match.c_str(), &info) == 0) {
      result.found = true;
      result.directory = S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode);
      result.name = std::move(other_case);
      return result;
    }
    if (errno != ENOENT || attempt > 0) {
      result.error = detail::FromErrno(errno, Step::kDirectory);
      return result;
    }
    detail::ForgetListing(dir);
  }
  return result;
}

// Splits off the drive and the parts; `walk` checks them against the host.
Word ResolveName(std::string_view name, Resolved* out, bool walk) {
  *out = Resolved{};
  char letter = State().current;
  if (name.size() >= 2 && name[1] == ':') {
    letter = Upper(name[0]);
    name.remove_prefix(2);
  }
  Drive* drive = FindDrive(letter);
  if (drive == nullptr) return kPathNotFound;
  out->drive = letter;
  out->exists = true;
  if (!name.empty() && Separator(name.front())) {
    out->parts.clear();
  } else {
    out->parts = drive->current;
  }
  std::vector<std::string_view> tokens;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !Separator(name[end])) ++end;
    if (end > start) tokens.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    const bool last = i + 1 == tokens.size();
    if (token == ".") continue;
    if (token == "..") {
      if (!out->parts.empty()) out->parts.pop_back();
      continue;
    }
    if (BadName(token)) return kPathNotFound;
    if (!walk) {
      out->parts.push_back(detail::Capitals(token));
      continue;
    }
    Looked looked = Lookup(detail::HostPath(letter, out->parts), std::string(token));
    if (looked.error != kOk) return looked.error;
    if (!looked.found) {
      if (!last) return kPathNotFound;
      out->parts.push_back(detail::Capitals(token));
      out->exists = false;
      break;
    }
    if (!last && !looked.directory) return kPathNotFound;
    out->parts.push_back(std::move(looked.name));
  }
  out->host_path = detail::HostPath(letter, out->parts);
  return kOk;
}

}  // namespace

namespace detail {

std::string Capitals(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string HostPath(char drive, const std::vector<std::string>& parts) {
  const Drive* found = FindDrive(drive);
  std::string path = found ? *found->root : std::string("/");
  for (const std::string& part : parts) {
    if (path.back() != '/') path += '/';
    path += part;
  }
  return path;
}

Word Resolve(std::string_view name, Resolved* out) { return ResolveName(name, out, true); }

// The host's canonical path of each directory written into in this run, so
// that a run of files into one directory resolves its links once; a
// replaced host-call table starts afresh.
struct RealDirectories {
  unsigned generation = 0;
  std::unordered_map<std::string, std::string> real;
};

RealDirectories& KnownReal() {
  static auto* known = new RealDirectories;
  if (known->generation != host::HostGeneration()) {
    known->real.clear();
    known->generation = host::HostGeneration();
  }
  return *known;
}

Word WritablePath(const Resolved& resolved, bool follow_last, std::string* host_path) {
  const Drive* drive = FindDrive(resolved.drive);
  if (drive == nullptr) return kPathNotFound;
  const std::string& root = *drive->root;
  auto beneath = [&root](std::string_view path) {
    return root == "/" || (path.substr(0, root.size()) == root &&
                           (path.size() == root.size() || path[root.size()] == '/'));
  };
  if (resolved.parts.empty()) {
    *host_path = root;
    return kOk;
  }
  const std::vector<std::string> directory(resolved.parts.begin(), resolved.parts.end() - 1);
  const std::string directory_path = HostPath(resolved.drive, directory);
  char real[PATH_MAX];
  auto& known = KnownReal().real;
  auto found = known.find(directory_path);
  if (found == known.end()) {
    if (host::Host().realpath(directory_path.c_str(), real) == nullptr)
      return FromErrno(errno, Step::kDirectory);
    found = known.emplace(directory_path, real).first;
  }
  if (!beneath(found->second)) return kOutsideDrive;
  std::string path = found->second + (found->second == "/" ? "" : "/") + resolved.parts.back();
  struct ::stat info {};
  if (follow_last && host::Host().lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (host::Host().realpath(path.c_str(), real) == nullptr || !beneath(real))
      return kOutsideDrive;
    path = real;
  }
  *host_path = std::move(path);
  return kOk;
}
Word OpenBeneathRoot(char drive_letter, const std::string& real_path, int* fd) {
  *fd = -1;
  const Drive* drive = FindDrive(drive_letter);
  if (drive == nullptr) return kPathNotFound;
  const std::string& root = *drive->root;
  if (root != "/" && real_path.compare(0, root.size(), root) != 0) return kOutsideDrive;
  int at = detail::Retry(
      [&] { return host::Host().open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0); });
  if (at < 0) return FromErrno(errno, Step::kDirectory);
  for (const std::string& part : SplitHost(std::string_view(real_path).substr(root.size()))) {
    const int next = detail::Retry([&] {
      return host::Host().openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                                 0);
    });
    const int error = errno;
    host::Host().close(at);
    if (next < 0 && (error == ELOOP || error == ENOTDIR)) return kOutsideDrive;
    if (next < 0) return FromErrno(error, Step::kDirectory);
    at = next;
  }
  *fd = at;
  return kOk;
}

Word Normalise(std::string_view name, Resolved* out) { return ResolveName(name, out, false); }

}  // namespace detail

// Only forgets: loading here would read the working directory now (and
// move to a drive's root when it lies on none), not when the state is next
// used.
void ReloadDrives() { Stored().loaded = false; }

Word ExpandName(std::string_view name, std::string* full) {
  Resolved resolved;
  if (Word error = detail::Normalise(name, &resolved); error != kOk) return error;
  std::string text = std::string(1, resolved.drive) + ":\\";
  for (size_t i = 0; i < resolved.parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += detail::Capitals(resolved.parts[i]);
  }
  *full = std::move(text);
  return kOk;
}

Word SetCurrentDrive(char letter) {
  Drive* drive = FindDrive(letter);
  if (drive == nullptr) return kInvalidDrive;
  letter = Upper(letter);
  const std::string path = detail::HostPath(letter, drive->current);
  if (host::Host().chdir(path.c_str()) != 0) {
    // The directory went away underneath: the drive's root stays usable.
    if (host::Host().chdir(drive->root->c_str()) != 0) {
      return detail::FromErrno(errno, Step::kDirectory);
    }
    drive->current.clear();
  }
  State().current = letter;
  return kOk;
}

char CurrentDrive() { return State().current; }

bool WorkingDirectoryOnDrive(std::string* problem) {
  const DriveState& state = State();
  if (state.cwd_on_drive) return true;
  std::string mapping;
  for (int i = 0; i < 26; ++i) {
    if (!state.drives[i].root) continue;
    if (!mapping.empty()) mapping += ", ";
    mapping += std::string(1, static_cast<char>('A' + i)) + ": is " + *state.drives[i].root;
  }
  if (mapping.empty()) mapping = "no drive is mapped";
  if (!state.unusable.empty()) mapping += "; " + state.unusable;
  *problem = "The working directory " + state.cwd + " lies on no drive (" + mapping +
             "). Start the program in a directory below a drive's root, or map one with "
             "DOS_DRIVE_C and the like.";
  return false;
}

std::string CurrentDir(char letter) {
  const Drive* drive = FindDrive(letter);
  if (drive == nullptr) return "\\";
  std::string text;
  for (const std::string& part : drive->current) text += "\\" + detail::Capitals(part);
  return text.empty() ? "\\" : text;
}

Word ChangeDir(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    if (Word error = SetCurrentDrive(path[0]); error != kOk) return error;
  }
  Resolved resolved;
  if (Word error = detail::Resolve(path, &resolved); error != kOk) return error;
  if (!resolved.exists) return kPathNotFound;
  struct ::stat info {};
  if (host::Host().stat(resolved.host_path.c_str(), &info) != 0) {
    return detail::FromErrno(errno, Step::kDirectory);
  }
  if (!S_ISDIR(info.st_mode)) return kPathNotFound;
  if (resolved.drive == State().current && host::Host().chdir(resolved.host_path.c_str()) != 0) {
    return detail::FromErrno(errno, Step::kDirectory);
  }
  FindDrive(resolved.drive)->current = std::move(resolved.parts);
  return kOk;
}

}  // namespace dos
