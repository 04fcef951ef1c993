// The host folder behind a drive: names resolved beneath its root, held
// open, at the moment of each operation (see dos_tree.h).
#include "platform/dos/dos_tree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "platform/host/host.h"

namespace dos::tree {
namespace {

using detail::Retry;
using detail::Step;

constexpr int kMaxLinks = 40;  // as the host's own resolution allows

std::deque<std::string> Split(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether openat2 can be used: a host without it (ENOSYS) is remembered
// until the host-call table changes.
struct Openat2State {
  bool missing = false;
  unsigned generation = 0;
};

Openat2State& Openat2() {
  static Openat2State state;
  if (state.generation != platform::host::HostGeneration()) state = Openat2State{false, platform::host::HostGeneration()};
  return state;
}

// A link's target as parts to walk in its place: an absolute one only when
// it names a place beneath the root's own host path (it is then walked from
// the root: `from_root`). False when it leads out of the drive.
bool LinkParts(const std::string& target, const std::string& root_path,
               std::deque<std::string>* parts, bool* from_root) {
  *parts = Split(target);
  *from_root = !target.empty() && target.front() == '/';
  if (!*from_root) return true;
  for (const std::string& root_part : Split(root_path)) {
    if (parts->empty() || parts->front() != root_part) return false;
    parts->pop_front();
  }
  for (const std::string& part : *parts) {
    if (part == "..") return false;  // a round trip through the host tree is not followed
  }
  return true;
}

// The walk a part at a time from the root: each part opened relative to
// the one before with O_NOFOLLOW, each link read and its target walked in
// its place; ".." leaves the walk's own last directory and never the root.
Word Walk(int root, const std::string& root_path, const std::string& path, int flags, mode_t mode,
          Step step, int* out) {
  std::vector<Held> stack;  // the directories walked into below the root
  auto here = [&] { return stack.empty() ? root : stack.back().fd(); };
  const bool follow_last = (flags & O_NOFOLLOW) == 0;
  std::deque<std::string> pending = Split(path);
  int links = 0;
  for (;;) {
    if (pending.empty()) {  // the directory walked to is the one wanted
      const int fd = Retry([&] { return platform::host::Host().openat(here(), ".", flags | O_CLOEXEC, mode); });
      if (fd < 0) return detail::FromErrno(errno, step);
      *out = fd;
      return kOk;
    }
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return kOutsideDrive;
      stack.pop_back();
      continue;
    }
    const bool last = pending.empty();
    if (!last || follow_last) {
      char target[PATH_MAX];
      const ssize_t length = platform::host::Host().readlinkat(here(), part.c_str(), target, sizeof target);
      if (length >= 0) {
        if (++links > kMaxLinks) return detail::FromErrno(ELOOP, step);
        std::deque<std::string> parts;
        bool from_root = false;
        if (!LinkParts(std::string(target, static_cast<std::size_t>(length)), root_path, &parts,
                       &from_root))
          return kOutsideDrive;
        if (from_root) stack.clear();
        pending.insert(pending.begin(), parts.begin(), parts.end());
        if (pending.empty()) pending.emplace_back(".");
        continue;
      }
      if (errno != EINVAL && errno != ENOENT) return detail::FromErrno(errno, step);
    }
    if (!last) {
      const int fd = Retry([&] {
        return platform::host::Host().openat(here(), part.c_str(),
                                   O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      });
      if (fd < 0) {
        // A link planted since it was read is read again.
        if (errno == ELOOP && ++links <= kMaxLinks) {
          pending.push_front(part);
          continue;
        }
        return detail::FromErrno(errno, Step::kDirectory);
      }
      stack.emplace_back(fd);
      continue;
    }
    const int fd = Retry([&] {
      return platform::host::Host().openat(here(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd < 0) {
      if (errno == ELOOP && follow_last && ++links <= kMaxLinks) {
        pending.push_front(part);
        continue;
      }
      return detail::FromErrno(errno, step);
    }
    *out = fd;
    return kOk;
  }
}

}  // namespace

std::string Join(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path;
}

Word OpenBeneath(char drive, const std::string& path, int flags, mode_t mode, Step step, int* fd) {
  *fd = -1;
  const int root = detail::DriveRoot(drive);
  if (root < 0) return kPathNotFound;
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) mode = 0;  // openat2 takes none then
  Openat2State& openat2 = Openat2();
  if (!openat2.missing) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* relative = path.empty() ? "." : path.c_str();
    const int opened =
        Retry([&] { return platform::host::Host().openat2(root, relative, &how, sizeof how); });
    if (opened >= 0) {
      *fd = opened;
      return kOk;
    }
    if (errno == ENOSYS) {
      openat2.missing = true;
    } else if (errno != EXDEV && errno != EAGAIN && errno != EPERM) {
      // EXDEV: a link leads out, or names a place inside by its absolute
      // host path; EAGAIN: a rename raced the resolution; EPERM: the call
      // may be barred (a container's filter), or the open itself refused.
      // The walk tells.
      return detail::FromErrno(errno, step);
    }
  }
  return Walk(root, detail::DriveRootPath(drive), path, flags, mode, step, fd);
}

Word OpenDirectory(char drive, const std::vector<std::string>& parts, Held* directory) {
  int fd = -1;
  const Word error =
      OpenBeneath(drive, Join(parts), O_PATH | O_DIRECTORY, 0, Step::kDirectory, &fd);
  *directory = Held(fd);
  return error;
}

Word Followed(char drive, const std::vector<std::string>& parts, const std::string& name,
              const struct ::stat& own, struct ::stat* followed) {
  if (!S_ISLNK(own.st_mode)) {
    *followed = own;
    return kOk;
  }
  const std::string directory = Join(parts);
  int fd = -1;
  if (Word error = OpenBeneath(drive, directory.empty() ? name : directory + "/" + name, O_PATH, 0,
                               Step::kFile, &fd);
      error != kOk)
    return error;
  const Held held(fd);
  if (platform::host::Host().fstat(fd, followed) != 0) return detail::FromErrno(errno, Step::kFile);
  return kOk;
}

}  // namespace dos::tree
