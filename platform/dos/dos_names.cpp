// Drives, the current directory of each, and DOS names on the host tree.
//
// A drive letter X stands for the host directory in DOS_DRIVE_X; an
// unmapped C: is the host root. Each drive keeps its current directory as
// the host names of its parts below the drive root, so ".." is applied to
// the DOS name and never climbs above the root, whatever the host tree holds.
// Each drive's root is held open; every directory a name passes through is
// opened beneath it (dos_tree.h), so a host link below a root is followed
// only while it stays beneath the root, for reading as for writing.
// A value that names a diskette image makes the drive an image drive
// (dos_image.h): its names are looked up in the image's volume, and no
// host directory lies inside it. DOS_START ("A:\", "C:\DATA") names the
// drive and directory a program starts in, whatever the working directory.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "platform/dos/dos_image.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_tree.h"
#include "platform/host/host.h"

namespace dos {
namespace {

using detail::Resolved;
using detail::Step;

struct Drive {
  std::optional<std::string> root;   // canonical host directory; none: the drive does not exist
  int root_fd = -1;                  // the root, held open (O_PATH) while the drives are known
  bool image = false;                // a diskette image (its path in `root`), no folder
  struct ::stat root_info {};        // what root_fd was opened on
  std::vector<std::string> current;  // host names of the current directory's parts
};

struct DriveState {
  bool loaded = false;
  Drive drives[26];
  char current = 'C';
  bool cwd_on_drive = true;  // the working directory lies under a drive's root
  std::string cwd;           // the host's working directory as found at load
  std::string unusable;      // the DOS_DRIVE_X values that name no directory, for messages
  std::string start_problem;  // why DOS_START names no directory
};

DriveState& State();
DriveState& Stored();

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<std::string> Canonical(const char* path) {
  char buffer[PATH_MAX];
  if (platform::host::Host().realpath(path, buffer) == nullptr) return std::nullopt;
  struct ::stat info {};
  if (platform::host::Host().stat(buffer, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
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

bool StartAt(DriveState& state, std::string_view start);
// The root held open, unless the number no longer names it: a program that
// closes the descriptors it does not know of (the run time's start into the
// background) may have closed it, and the number may be another's now.
void CloseRoot(const Drive& drive) {
  struct ::stat now {};
  if (drive.root_fd >= 0 && platform::host::Host().fstat(drive.root_fd, &now) == 0 &&
      now.st_dev == drive.root_info.st_dev && now.st_ino == drive.root_info.st_ino)
    platform::host::Host().close(drive.root_fd);
}

// Opens the drive's root, O_PATH; false when it cannot be opened.
bool OpenRoot(Drive& drive, const char* path) {
  drive.root_fd =
      detail::Retry([&] { return platform::host::Host().open(path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0); });
  if (drive.root_fd >= 0 && platform::host::Host().fstat(drive.root_fd, &drive.root_info) == 0) return true;
  if (drive.root_fd >= 0) platform::host::Host().close(drive.root_fd);
  drive.root_fd = -1;
  return false;
}

void Load(DriveState& state) {
  for (const Drive& drive : state.drives) CloseRoot(drive);
  state = DriveState{};
  state.loaded = true;
  image::DetachAll();
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    const std::string variable = std::string("DOS_DRIVE_") + letter;
    const char* mapped = platform::host::Host().getenv(variable.c_str());
    if (mapped != nullptr && *mapped != '\0' && image::NamesImage(mapped)) {
      std::string problem;
      if (image::Attach(letter, mapped, &problem)) {
        state.drives[i].root = image::ImagePath(letter);
        state.drives[i].image = true;
      } else {
        if (!state.unusable.empty()) state.unusable += ", ";
        state.unusable += variable + "=" + mapped + " is refused: " + problem;
      }
    } else if (mapped != nullptr && *mapped != '\0') {
      state.drives[i].root = Canonical(mapped);
      if (state.drives[i].root && !OpenRoot(state.drives[i], state.drives[i].root->c_str()))
        state.drives[i].root.reset();
      if (!state.drives[i].root) {
        if (!state.unusable.empty()) state.unusable += ", ";
        state.unusable += variable + "=" + mapped + " is no directory";
      }
    } else if (letter == 'C') {
      if (OpenRoot(state.drives[i], "/")) state.drives[i].root = "/";
    }
  }
  // The current drive is the one whose root is the deepest containing the
  // working directory; when none does, the first drive there is, at its root.
  char buffer[PATH_MAX];
  std::optional<std::string> cwd;
  if (platform::host::Host().getcwd(buffer, sizeof buffer) != nullptr) cwd = Canonical(buffer);
  state.cwd = cwd ? *cwd : std::string("(unreadable)");
  // The other drives start at their roots.
  size_t deepest = 0;
  std::optional<std::vector<std::string>> here;
  for (int i = 0; i < 26 && cwd; ++i) {
    const auto& root = state.drives[i].root;
    if (!root || state.drives[i].image) continue;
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
      if (!state.drives[i].image) (void)platform::host::Host().fchdir(state.drives[i].root_fd);
      break;
    }
  }
  const char* start = platform::host::Host().getenv("DOS_START");
  if (start != nullptr && *start != '\0') {
    state.cwd_on_drive = StartAt(state, start);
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

// The host name of the current directory's part that `token` names (in
// capitals) when `parts` are its first parts (the first `retraced` of them
// are known to be), or nullptr.
const std::string* Retraces(const std::vector<std::string>& current,
                            const std::vector<std::string>& parts, size_t retraced,
                            std::string_view token) {
  if (retraced != parts.size() || parts.size() >= current.size()) return nullptr;
  const std::string& own = current[parts.size()];
  if (own.size() != token.size()) return nullptr;
  for (size_t i = 0; i < own.size(); ++i) {
    if (Upper(own[i]) != Upper(token[i])) return nullptr;
  }
  return &own;
}

struct Looked {
  Word error = kOk;
  bool found = false;
  std::string name;
  struct ::stat info {};  // the entry itself, a link not followed
};

// Finds `part` in the directory `dir` (held open as `dir_fd`): exact case
// first, then the first (in byte order) of the names that differ from it
// only in case. A link is an entry of its own, whatever it leads to.
Looked Lookup(const std::string& dir, int dir_fd, const std::string& part) {
  Looked result;
  if (platform::host::Host().fstatat(dir_fd, part.c_str(), &result.info, AT_SYMLINK_NOFOLLOW) == 0) {
    result.found = true;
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
    if (Word error = detail::FindIgnoringCase(dir, dir_fd, part, &other_case); error != kOk) {
      result.error = error;
      return result;
    }
    if (other_case.empty()) return result;
    if (platform::host::Host().fstatat(dir_fd, other_case.c_str(), &result.info, AT_SYMLINK_NOFOLLOW) ==
        0) {
      result.found = true;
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

// The entry of an image's name, as a host entry would tell it.
struct ::stat EntryOf(const DirEntry& entry) {
  struct ::stat info {};
  info.st_mode = entry.directory ? (S_IFDIR | 0777) : (S_IFREG | (entry.read_only ? 0444 : 0666));
  info.st_size = static_cast<off_t>(entry.size);
  return info;
}

// A name on an image drive: its parts in capitals, each but the last a
// directory of the image; `walk` looks them up in the volume.
Word ResolveOnImage(char letter, const std::vector<std::string_view>& tokens, Resolved* out,
                    bool walk) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == ".") continue;
    if (token == "..") {
      if (!out->parts.empty()) out->parts.pop_back();
      continue;
    }
    if (BadName(token)) return kPathNotFound;
    out->parts.push_back(detail::Capitals(token));
    if (!walk || i + 1 == tokens.size()) continue;
    const image::Looked looked = image::Look(letter, out->parts);
    if (looked.error != kOk) return looked.error;
    if (!looked.found || !looked.entry.directory) return kPathNotFound;
  }
  if (walk && !out->parts.empty()) {
    const image::Looked looked = image::Look(letter, out->parts);
    if (looked.error != kOk) return looked.error;
    out->exists = looked.found;
    if (looked.found) out->entry = EntryOf(looked.entry);
  } else if (walk) {
    out->entry = EntryOf(DirEntry{true, false, 0});
  }
  out->host_path = image::ImagePath(letter) + "::";
  for (const std::string& part : out->parts) out->host_path += "\\" + part;
  return kOk;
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
  if (drive->image) return ResolveOnImage(letter, tokens, out, walk);
  // `directory` holds the directory of `out->parts` while `open`; each is
  // opened from the drive's root when a part is to be found in it.
  detail::Held directory;
  bool open = false;
  bool looked_up_last = false;  // the last part was found in `directory`
  // The first `retraced` parts are the current directory's first ones.
  size_t retraced = out->parts.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    const bool last = i + 1 == tokens.size();
    looked_up_last = false;
    if (token == ".") continue;
    if (token == "..") {
      if (!out->parts.empty()) out->parts.pop_back();
      retraced = std::min(retraced, out->parts.size());
      open = false;
      continue;
    }
    if (BadName(token)) return kPathNotFound;
    if (!walk) {
      out->parts.push_back(detail::Capitals(token));
      continue;
    }
    // A part that retraces the current directory's way from the root (its
    // DOS name, as CurrentDir and ExpandName give it) is that directory's
    // own host part, so that "C:\TMP\WORK\X" is the file "X" is there.
    // Taken as it stands, it is not looked up: the directory after it is
    // opened from the root by all its parts when a name is looked for in
    // it, and a missing one fails then. The last part is still looked up,
    // by that host name first.
    const std::string* own = Retraces(drive->current, out->parts, retraced, token);
    if (own != nullptr && !last) {
      out->parts.push_back(*own);
      ++retraced;
      open = false;
      continue;
    }
    if (!open) {
      if (Word error = tree::OpenDirectory(letter, out->parts, &directory); error != kOk)
        return error;
      open = true;
    }
    Looked looked = Lookup(detail::HostPath(letter, out->parts), directory.fd(),
                           own != nullptr ? *own : std::string(token));
    if (looked.error != kOk) return looked.error;
    if (!looked.found) {
      if (!last) return kPathNotFound;
      out->parts.push_back(detail::Capitals(token));
      out->exists = false;
      looked_up_last = true;
      break;
    }
    out->parts.push_back(std::move(looked.name));
    if (last) {
      out->entry = looked.info;
      looked_up_last = true;
    } else {
      open = false;  // the next part is looked for in this one, opened beneath the root
    }
  }
  if (walk && !out->parts.empty()) {
    if (!looked_up_last) {
      // The name ended at a directory reached by "." or "..", or at the
      // current one: its own entry in its parent.
      const std::vector<std::string> above(out->parts.begin(), out->parts.end() - 1);
      if (Word error = tree::OpenDirectory(letter, above, &directory); error != kOk)
        return error;
      if (platform::host::Host().fstatat(directory.fd(), out->parts.back().c_str(), &out->entry,
                               AT_SYMLINK_NOFOLLOW) != 0)
        return detail::FromErrno(errno, Step::kDirectory);
    }
    out->parent = std::move(directory);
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

bool IsImageDrive(char drive) {
  const Drive* found = FindDrive(drive);
  return found != nullptr && found->image;
}

int DriveRoot(char drive) {
  const Drive* found = FindDrive(drive);
  return found ? found->root_fd : -1;
}

std::string DriveRootPath(char drive) {
  const Drive* found = FindDrive(drive);
  return found ? *found->root : std::string();
}

Held& Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform::host::Host().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Held::~Held() {
  if (fd_ >= 0) platform::host::Host().close(fd_);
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

Word FileBehindLinks(std::string_view name, std::string* full) {
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (!resolved.exists || resolved.parts.empty() || !S_ISLNK(resolved.entry.st_mode))
    return ExpandName(name, full);
  // Opened through the link beneath the drive's root (a link out of it is
  // refused there), then named by the host's record of what was opened.
  int fd = -1;
  if (Word error = tree::OpenBeneath(resolved.drive, tree::Join(resolved.parts), O_PATH, 0,
                                     detail::Step::kFile, &fd);
      error != kOk)
    return error;
  const detail::Held opened(fd);
  char path[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = platform::host::Host().readlinkat(AT_FDCWD, self.c_str(), path, sizeof path - 1);
  if (length <= 0) return ExpandName(name, full);
  path[length] = '\0';
  const std::string root = detail::DriveRootPath(resolved.drive);
  const std::string_view host(path, static_cast<std::size_t>(length));
  if (root != "/" && (!host.starts_with(root) || (host.size() > root.size() &&
                                                  host[root.size()] != '/')))
    return kOutsideDrive;
  std::string text = std::string(1, resolved.drive) + ":";
  for (const std::string& part : SplitHost(host.substr(root == "/" ? 0 : root.size())))
    text += "\\" + detail::Capitals(part);
  if (text.size() == 2) text += "\\";
  *full = std::move(text);
  return kOk;
}

Word SetCurrentDrive(char letter) {
  Drive* drive = FindDrive(letter);
  if (drive == nullptr) return kInvalidDrive;
  letter = Upper(letter);
  if (drive->image) {
    // No host directory lies inside an image: the working directory stays.
    const image::Looked looked = image::Look(letter, drive->current);
    if (!drive->current.empty() && (!looked.found || !looked.entry.directory))
      drive->current.clear();
    State().current = letter;
    return kOk;
  }
  // The host's working directory follows, for the programs started from
  // here; it is entered through a directory opened beneath the root.
  detail::Held directory;
  if (tree::OpenDirectory(letter, drive->current, &directory) != kOk ||
      platform::host::Host().fchdir(directory.fd()) != 0) {
    // The directory went away underneath: the drive's root stays usable.
    if (platform::host::Host().fchdir(drive->root_fd) != 0) {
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
  if (!state.start_problem.empty()) {
    *problem = state.start_problem;
    return false;
  }
  std::string mapping;
  for (int i = 0; i < 26; ++i) {
    if (!state.drives[i].root) continue;
    if (!mapping.empty()) mapping += ", ";
    mapping += std::string(1, static_cast<char>('A' + i)) +
               (state.drives[i].image ? ": is the image " : ": is ") + *state.drives[i].root;
  }
  if (mapping.empty()) mapping = "no drive is mapped";
  if (!state.unusable.empty()) mapping += "; " + state.unusable;
  // The variable to set, named: the first letter from C: on that no
  // variable maps.
  int free = 2;
  while (free < 25 && state.drives[free].root) ++free;
  *problem = "The working directory " + state.cwd + " lies on no drive (" + mapping +
             "). Start the program in a directory below a drive's root, or make this one a "
             "drive: set DOS_DRIVE_" + std::string(1, static_cast<char>('A' + free)) + "=" +
             state.cwd + " (export it, or put it before the program's name).";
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
  if (detail::IsImageDrive(resolved.drive)) {
    if (!S_ISDIR(resolved.entry.st_mode)) return kPathNotFound;
    FindDrive(resolved.drive)->current = std::move(resolved.parts);
    return kOk;
  }
  detail::Held directory;
  if (Word error = tree::OpenDirectory(resolved.drive, resolved.parts, &directory); error != kOk)
    return error;
  if (resolved.drive == State().current && platform::host::Host().fchdir(directory.fd()) != 0) {
    return detail::FromErrno(errno, Step::kDirectory);
  }
  FindDrive(resolved.drive)->current = std::move(resolved.parts);
  return kOk;
}

Word InsertDiskette(char letter, int number) {
  Drive* drive = FindDrive(letter);
  if (drive == nullptr || !drive->image) return kOk;
  const Word error = image::Insert(Upper(letter), number);
  drive->root = image::ImagePath(Upper(letter));
  drive->current.clear();
  return error;
}

namespace {

// DOS_START: "X:" and, optionally, a directory of that drive. The drive
// and directory become current (a folder's also the working directory);
// `state.start_problem` says why not.
bool StartAt(DriveState& state, std::string_view start) {
  const std::string named(start);
  auto refuse = [&](const std::string& why) {
    state.start_problem = "DOS_START=" + named + " " + why +
                          ". Name a drive and a directory on it, as DOS_START=A:\\.";
    return false;
  };
  if (start.size() < 2 || start[1] != ':') return refuse("names no drive");
  const char letter = Upper(start[0]);
  Drive* drive = FindDrive(letter);
  if (drive == nullptr) {
    std::string why = std::string("names the drive ") + letter + ":, which does not exist";
    if (!state.unusable.empty()) why += " (" + state.unusable + ")";
    return refuse(why);
  }
  std::string path(start);
  if (path.size() == 2) path += "\\";
  Resolved resolved;
  if (detail::Resolve(path, &resolved) != kOk || !resolved.exists ||
      (drive->image && !S_ISDIR(resolved.entry.st_mode)))
    return refuse("names no directory");
  if (!drive->image) {
    detail::Held directory;
    if (tree::OpenDirectory(letter, resolved.parts, &directory) != kOk)
      return refuse("names no directory");
    if (platform::host::Host().fchdir(directory.fd()) != 0)
      return refuse("names a directory that cannot be entered");
  }
  drive->current = std::move(resolved.parts);
  state.current = letter;
  state.start_problem.clear();
  return true;
}

}  // namespace

}  // namespace dos
