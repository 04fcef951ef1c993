// File and directory services, and the directories held open for a run of
// files written into one (each found, made and named relative to it).
//
// A file whose host permissions allow nobody to write carries the DOS
// read-only attribute: opening it for writing, emptying it and deleting it
// give 5 even when the process runs as root.
//
// Only plain files are files here: a directory, FIFO, socket or device
// under a file's name gives 5 at once, as DOS refuses a directory; a read
// of a FIFO would wait for a writer that never comes.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <system_error>
#include <thread>

#include "platform/dos/dos_image.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_tree.h"
#include "platform/host/host.h"

namespace dos {
namespace {

using detail::Resolved;
using detail::Retry;
using detail::Step;

// A directory held open. The name its listing goes by is the one name
// resolution gives it, so that a search here and one through its full name
// share the one listing.
struct HeldDirectory {
  int fd = -1;
  char drive = 0;
  std::vector<std::string> parts;  // its host names below the drive's root, for its links
  std::string host_path;
  // The last name looked for in it and whether an entry had it: a file
  // named right after its name was looked for needs no second search (a
  // name taken since then makes the naming fail as taken).
  std::string looked_for;
  bool looked_found = false;
};

struct HeldDirectories {
  int next = 0;
  std::unordered_map<int, HeldDirectory> open;
};

// The threads that commit files in the background (StartBackgroundCommit),
// kept once started: each waits for the next commit, and another is started
// only when every one is busy, so commits started together still run at
// once. Starting a thread for each commit cost more than a small file's
// commit.
struct Committers {
  std::mutex mutex;
  std::condition_variable wake, ended;
  std::deque<BackgroundCommit*> queue;
  std::size_t idle = 0;
};

// The module's state: the files and the directories this layer holds open,
// and the threads that commit files.
struct FileState {
  // Handles this layer opened; any other number is an invalid handle, so a
  // stray number can never reach the host's standard streams.
  std::set<int> handles;
  HeldDirectories held;
  Committers committers;
};

// Never destroyed: exit steps close files and directories from exit().
FileState& Files() {
  static auto* const state = new FileState;
  return *state;
}

std::set<int>& OpenHandles() { return Files().handles; }

bool Known(FileHandle file) { return file >= 0 && OpenHandles().count(file) != 0; }

// The flags of every file open: O_NONBLOCK, so that an entry swapped for a
// FIFO after its check cannot hold the open (it changes nothing for a
// plain file), and no terminal taken as the controlling one.
constexpr int kFileFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

std::vector<std::string> ParentParts(const Resolved& resolved) {
  return {resolved.parts.begin(), resolved.parts.end() - 1};
}

// What the existing entry of `resolved` leads to, found beneath the drive's root.
Word Target(const Resolved& resolved, struct ::stat* target) {
  return tree::Followed(resolved.drive, ParentParts(resolved), resolved.last(), resolved.entry,
                        target);
}

// Opens the entry of `resolved` with `flags`: relative to its directory
// with O_NOFOLLOW, or, when it is a link, through the link beneath the
// drive's root. The descriptor must then be a plain file (one that may be
// written when `writable`): what was opened decides, not what the name
// was a moment before.
Word OpenEntry(const Resolved& resolved, int flags, bool writable, FileHandle* out) {
  int fd = -1;
  if (resolved.exists && S_ISLNK(resolved.entry.st_mode)) {
    if (Word error = tree::OpenBeneath(resolved.drive, tree::Join(resolved.parts),
                                       flags | kFileFlags, 0666, Step::kFile, &fd);
        error != kOk)
      return error;
  } else {
    fd = Retry([&] {
      return platform::host::Host().openat(resolved.parent.fd(), resolved.last().c_str(),
                                 flags | kFileFlags | O_NOFOLLOW, 0666);
    });
    if (fd < 0) return detail::FromErrno(errno, Step::kFile);
  }
  struct ::stat info {};
  if (platform::host::Host().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (writable && detail::ReadOnly(info))) {
    platform::host::Host().close(fd);
    return kAccessDenied;
  }
  OpenHandles().insert(fd);
  *out = fd;
  return kOk;
}

// An existing entry opened as a file: it must be a plain file (one that
// may be written when `writable`), checked before the open, so that no
// device or FIFO is ever opened.
Word OpenExisting(std::string_view name, int flags, bool writable, FileHandle* out) {
  *out = kNoFile;
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (!resolved.exists) return kFileNotFound;
  if (resolved.parts.empty()) return kAccessDenied;  // the root
  if (detail::IsImageDrive(resolved.drive)) return image::Open(resolved, writable, out);
  struct ::stat target {};
  if (Word error = Target(resolved, &target); error != kOk) return error;
  if (!S_ISREG(target.st_mode) || (writable && detail::ReadOnly(target))) return kAccessDenied;
  const Word error = OpenEntry(resolved, flags, writable, out);
  // The host refuses to open a running program's file for writing (DOS
  // opens it like any other): it is opened for reading, and a write to it
  // then fails with its own DOS error.
  if (error == kAccessDenied && errno == ETXTBSY && writable)
    return OpenEntry(resolved, O_RDONLY, writable, out);
  return error;
}

// An existing entry that may be deleted or renamed over: a link always
// (it goes, not what it points at), else a file that may be written.
Word CheckReplaceable(const struct ::stat& info) {
  if (S_ISLNK(info.st_mode)) return kOk;
  if (S_ISDIR(info.st_mode) || detail::ReadOnly(info)) return kAccessDenied;
  return kOk;
}

}  // namespace

namespace detail {

bool ReadOnly(const struct ::stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace detail

Word OpenFile(std::string_view name, FileHandle* out) {
  return OpenExisting(name, O_RDWR, true, out);
}

// A read-only file opens too: reading never needs the write permission.
Word OpenFileForReading(std::string_view name, FileHandle* out) {
  return OpenExisting(name, O_RDONLY, false, out);
}

Word CreateFile(std::string_view name, FileHandle* out) {
  *out = kNoFile;
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (resolved.parts.empty()) return kAccessDenied;
  if (detail::IsImageDrive(resolved.drive)) return image::Create(resolved, false, out);
  if (resolved.exists) {
    struct ::stat target {};
    const Word error = Target(resolved, &target);
    // A link that leads nowhere: the file is made where it leads, when that is on the drive.
    if (error != kOk && error != kFileNotFound) return error;
    if (error == kOk && (!S_ISREG(target.st_mode) || detail::ReadOnly(target)))
      return kAccessDenied;
    return OpenEntry(resolved, O_RDWR | O_CREAT | O_TRUNC, true, out);
  }
  const Word error = OpenEntry(resolved, O_RDWR | O_CREAT | O_TRUNC, true, out);
  if (error == kOk) detail::NoteEntryChange(resolved.host_path, true);
  return error;
}

// O_EXCL: never through an existing name, a link included.
Word CreateNewFile(std::string_view name, FileHandle* out) {
  *out = kNoFile;
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (resolved.exists) return kAccessDenied;
  if (detail::IsImageDrive(resolved.drive)) return image::Create(resolved, true, out);
  const Word error = OpenEntry(resolved, O_RDWR | O_CREAT | O_EXCL, true, out);
  if (error == kOk) detail::NoteEntryChange(resolved.host_path, true);
  return error;
}

Word SeekFile(FileHandle file, std::int64_t offset) {
  if (image::IsHandle(file)) return image::Seek(file, offset);
  if (!Known(file)) return kInvalidHandle;
  if (platform::host::Host().lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return detail::FromErrno(errno, Step::kRead);
  }
  return kOk;
}

Word ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  if (image::IsHandle(file)) return image::Read(file, buffer, count, done);
  if (!Known(file)) return kInvalidHandle;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (*done < count) {
    const ssize_t got =
        Retry([&] { return platform::host::Host().read(file, bytes + *done, count - *done); });
    if (got < 0) return detail::FromErrno(errno, Step::kRead);
    if (got == 0) break;  // end of file: a short count, no error
    *done += static_cast<std::uint32_t>(got);
  }
  return kOk;
}

Word ReadFileAt(FileHandle file, std::int64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* done) {
  *done = 0;
  if (image::IsHandle(file)) return image::ReadAt(file, offset, buffer, count, done);
  if (file < 0 || offset < 0) return kInvalidHandle;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (*done < count) {
    const ssize_t got = Retry([&] {
      return platform::host::Host().pread(file, bytes + *done, count - *done, off_t(offset + *done));
    });
    if (got < 0) {
      if (errno == EBADF) return kInvalidHandle;
      return detail::FromErrno(errno, Step::kRead);
    }
    if (got == 0) break;  // end of file: a short count, no error
    *done += static_cast<std::uint32_t>(got);
  }
  return kOk;
}

// A count of 0 writes nothing (DOS would cut the file at the position; no
// caller wants that, and an empty buffer must never lose data).
Word WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  if (image::IsHandle(file)) return image::Write(file, buffer, count, done);
  if (!Known(file)) return kInvalidHandle;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (*done < count) {
    const ssize_t put =
        Retry([&] { return platform::host::Host().write(file, bytes + *done, count - *done); });
    if (put < 0) return detail::FromErrno(errno, Step::kWrite);
    if (put == 0) return kWriteFault;
    *done += static_cast<std::uint32_t>(put);
  }
  return kOk;
}

Word CloseFile(FileHandle file) {
  if (image::IsHandle(file)) return image::Close(file);
  if (!Known(file)) return kInvalidHandle;
  OpenHandles().erase(file);
  // The descriptor is released even when close reports an error (EINTR
  // included), so it is never closed twice.
  if (platform::host::Host().close(file) != 0 && errno != EINTR)
    return detail::FromErrno(errno, Step::kWrite);
  return kOk;
}

Word DeleteFile(std::string_view name) {
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (!resolved.exists) return kFileNotFound;
  if (resolved.parts.empty()) return kAccessDenied;
  if (detail::IsImageDrive(resolved.drive)) return image::Delete(resolved);
  if (Word error = CheckReplaceable(resolved.entry); error != kOk) return error;
  if (platform::host::Host().unlinkat(resolved.parent.fd(), resolved.last().c_str(), 0) != 0) {
    return detail::FromErrno(errno, Step::kFile);
  }
  detail::NoteEntryChange(resolved.host_path, false);
  return kOk;
}

Word CommitFile(FileHandle file) {
  if (image::IsHandle(file)) return image::Commit(file);
  if (!Known(file)) return kInvalidHandle;
  if (detail::Retry([&] { return platform::host::Host().fsync(file); }) != 0)
    return detail::FromErrno(errno, Step::kWrite);
  return kOk;
}

Word StartCommit(FileHandle file) {
  if (image::IsHandle(file)) return kOk;  // an image's file is committed at once, by CommitFile
  if (!Known(file)) return kInvalidHandle;
  if (platform::host::Host().sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
    return detail::FromErrno(errno, Step::kWrite);
  return kOk;
}

struct BackgroundCommit {
  FileHandle file = kNoFile;
  int error = 0;                   // errno of the failed fsync; 0 when it succeeded
  std::atomic<bool> ended{false};  // error holds the result
};

namespace {

int CommitHere(FileHandle file) {
  return Retry([&] { return platform::host::Host().fsync(file); }) != 0 ? errno : 0;
}

void ServeCommits(Committers& committers) {
  std::unique_lock<std::mutex> lock(committers.mutex);
  for (;;) {
    ++committers.idle;
    committers.wake.wait(lock, [&] { return !committers.queue.empty(); });
    --committers.idle;
    BackgroundCommit* commit = committers.queue.front();
    committers.queue.pop_front();
    lock.unlock();
    const int error = CommitHere(commit->file);
    lock.lock();
    commit->error = error;
    commit->ended.store(true, std::memory_order_release);
    committers.ended.notify_all();
  }
}

void AwaitEnd(BackgroundCommit& commit) {
  if (commit.ended.load(std::memory_order_acquire)) return;
  Committers& committers = Files().committers;
  std::unique_lock<std::mutex> lock(committers.mutex);
  committers.ended.wait(lock, [&] { return commit.ended.load(std::memory_order_acquire); });
}

}  // namespace

void EndBackgroundCommit::operator()(BackgroundCommit* commit) const {
  AwaitEnd(*commit);
  delete commit;
}

PendingCommit StartBackgroundCommit(FileHandle file) {
  PendingCommit commit(new BackgroundCommit);
  commit->file = file;
  if (image::IsHandle(file)) {
    commit->error = image::Commit(file) == kOk ? 0 : EIO;
    commit->ended = true;
    return commit;
  }
  if (!Known(file)) {
    commit->error = EBADF;
    commit->ended = true;
    return commit;
  }
  Committers& committers = Files().committers;
  std::unique_lock<std::mutex> lock(committers.mutex);
  committers.queue.push_back(commit.get());
  if (committers.queue.size() <= committers.idle) {
    lock.unlock();
    committers.wake.notify_one();
    return commit;
  }
  // Every thread busy: one more, started with every signal blocked, so
  // that signals reach the program's own thread, whose blocking calls they
  // cut short.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread([&committers] { ServeCommits(committers); }).detach();
  } catch (const std::system_error&) {  // no thread to be had: commit here
    committers.queue.pop_back();
    lock.unlock();
    commit->error = CommitHere(file);
    commit->ended = true;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return commit;
}

bool CommitEnded(const PendingCommit& commit) {
  return commit->ended.load(std::memory_order_acquire);
}

Word AwaitCommit(PendingCommit commit) {
  AwaitEnd(*commit);
  if (commit->error == EBADF) return kInvalidHandle;
  if (commit->error == 0) return kOk;
  return detail::FromErrno(commit->error, Step::kWrite);
}

struct BackgroundWriter {
  FileHandle file = kNoFile;
  std::mutex mutex;
  std::condition_variable wake;
  bool asked = false, ending = false;
  std::thread thread;

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return asked || ending; });
      if (!asked) return;
      asked = false;
      lock.unlock();
      // A hint: the commit that makes the file safe reports any failure.
      (void)platform::host::Host().sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
      lock.lock();
    }
  }
  ~BackgroundWriter() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ending = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
  }
};

void EndBackgroundWriter::operator()(BackgroundWriter* writer) const { delete writer; }

void StartBackgroundWrite(PendingWrites& writes, FileHandle file) {
  if (!Known(file)) return;
  if (writes != nullptr && writes->file != file) writes.reset();
  if (writes == nullptr) {
    PendingWrites started(new BackgroundWriter);
    started->file = file;
    // Signals reach the program's own thread, as for a background commit.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
      BackgroundWriter* writer = started.get();
      started->thread = std::thread([writer] { writer->Serve(); });
    } catch (const std::system_error&) {  // no thread to be had: the hint here
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      (void)StartCommit(file);
      return;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    writes = std::move(started);
  }
  {
    const std::lock_guard<std::mutex> lock(writes->mutex);
    writes->asked = true;
  }
  writes->wake.notify_one();
}

Word CopyFileRange(FileHandle from, std::int64_t from_offset, FileHandle to,
                   std::int64_t to_offset, std::uint64_t count, std::uint64_t* done) {
  *done = 0;
  // The host copies between its own files only: the caller reads and writes.
  if (image::IsHandle(from) || image::IsHandle(to)) return kInvalidFunction;
  if (!Known(from) || !Known(to)) return kInvalidHandle;
  off_t in = static_cast<off_t>(from_offset), out = static_cast<off_t>(to_offset);
  constexpr std::uint64_t kStep = std::uint64_t(1) << 30;  // the host moves at most ~2 GB a call
  while (*done < count) {
    const std::size_t want = static_cast<std::size_t>(std::min(count - *done, kStep));
    const ssize_t copied =
        Retry([&] { return platform::host::Host().copy_file_range(from, &in, to, &out, want); });
    if (copied < 0) {
      // Files the host cannot copy between (other file systems on older
      // hosts, special files): the caller reads and writes instead.
      if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
        return kInvalidFunction;
      return detail::FromErrno(errno, Step::kWrite);
    }
    if (copied == 0) break;  // the end of `from`
    *done += static_cast<std::uint64_t>(copied);
  }
  return kOk;
}

Word FileSize(FileHandle file, std::uint64_t* size) {
  *size = 0;
  if (image::IsHandle(file)) return image::Size(file, size);
  if (!Known(file)) return kInvalidHandle;
  struct ::stat info {};
  if (platform::host::Host().fstat(file, &info) != 0) return detail::FromErrno(errno, Step::kRead);
  *size = static_cast<std::uint64_t>(info.st_size);
  return kOk;
}

Word IdentifyFile(FileHandle file, FileIdentity* identity) {
  *identity = FileIdentity{};
  if (!Known(file)) return kInvalidHandle;
  struct ::stat info {};
  if (platform::host::Host().fstat(file, &info) != 0) return detail::FromErrno(errno, Step::kRead);
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->file = static_cast<std::uint64_t>(info.st_ino);
  identity->size = static_cast<std::uint64_t>(info.st_size);
  return kOk;
}

Word CommitDirectoryOf(std::string_view name) {
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (detail::IsImageDrive(resolved.drive)) return kOk;  // each change commits the image
  const std::size_t above = resolved.parts.empty() ? 0 : resolved.parts.size() - 1;
  int fd = -1;
  if (Word error = tree::OpenBeneath(resolved.drive, tree::Join(resolved.parts, above),
                                     O_RDONLY | O_DIRECTORY, 0, Step::kDirectory, &fd);
      error != kOk)
    return error;
  const detail::Held directory(fd);
  if (Retry([&] { return platform::host::Host().fsync(fd); }) != 0)
    return detail::FromErrno(errno, Step::kWrite);
  return kOk;
}

Word RenameFile(std::string_view from, std::string_view to) {
  Resolved source, target;
  if (Word error = detail::Resolve(from, &source); error != kOk) return error;
  if (!source.exists) return kFileNotFound;
  if (Word error = detail::Resolve(to, &target); error != kOk) return error;
  if (source.drive != target.drive) return kNotSameDevice;
  if (source.parts.empty() || target.parts.empty()) return kAccessDenied;
  if (detail::IsImageDrive(source.drive)) return image::Rename(source, target);
  if (Word error = CheckReplaceable(source.entry); error != kOk) return error;
  if (target.exists) {
    if (Word error = CheckReplaceable(target.entry); error != kOk) return error;
  }
  if (platform::host::Host().renameat2(source.parent.fd(), source.last().c_str(), target.parent.fd(),
                             target.last().c_str(), 0) != 0)
    return detail::FromErrno(errno, Step::kFile);
  if (source.host_path != target.host_path) {
    detail::NoteEntryChange(source.host_path, false);
    detail::NoteEntryChange(target.host_path, true);
  }
  return kOk;
}

Word KeepModeOf(FileHandle file, std::string_view name) {
  if (image::IsHandle(file)) return kOk;  // a diskette's files have no owners or modes
  if (!Known(file)) return kInvalidHandle;
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (!resolved.exists || resolved.parts.empty()) return kOk;
  const struct ::stat& old = resolved.entry;
  struct ::stat now {};
  if (!S_ISREG(old.st_mode)) return kOk;
  if (platform::host::Host().fstat(file, &now) != 0) return detail::FromErrno(errno, Step::kFile);
  // The group first: a change of group may clear bits the mode then sets.
  // Refused (EPERM) when the user is not in that group: the file keeps the
  // user's, and the bits below still say what the group may do.
  if (old.st_gid != now.st_gid) (void)platform::host::Host().fchown(file, static_cast<uid_t>(-1), old.st_gid);
  const mode_t bits = old.st_mode & 0777;  // never a set-user or set-group bit
  if (platform::host::Host().fchmod(file, bits) != 0) return detail::FromErrno(errno, Step::kWrite);
  return kOk;
}

Word SetFileTime(FileHandle file, std::int64_t unix_seconds) {
  if (image::IsHandle(file)) return image::SetTime(file, unix_seconds);
  if (!Known(file)) return kInvalidHandle;
  const struct ::timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unix_seconds), 0}};
  if (platform::host::Host().futimens(file, times) != 0) return detail::FromErrno(errno, Step::kWrite);
  return kOk;
}

Word DirectoryWritable(std::string_view name, bool* writable) {
  *writable = true;
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (!resolved.exists) return kPathNotFound;
  if (detail::IsImageDrive(resolved.drive)) return kOk;
  if (platform::host::Host().faccessat(AT_FDCWD, resolved.host_path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    *writable = !(errno == EACCES || errno == EROFS || errno == EPERM);
  return kOk;
}

Word FindEntry(std::string_view name, DirEntry* entry) {
  *entry = DirEntry{};
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (!resolved.exists) return kFileNotFound;
  if (resolved.parts.empty()) {
    entry->directory = true;
    return kOk;
  }
  struct ::stat info {};
  if (detail::IsImageDrive(resolved.drive)) {
    info = resolved.entry;
  } else if (Word error = Target(resolved, &info); error != kOk) {
    return error;
  }
  entry->directory = S_ISDIR(info.st_mode);
  entry->read_only = detail::ReadOnly(info);
  entry->size = static_cast<std::uint64_t>(info.st_size);
  return kOk;
}

Word DiskFree(std::string_view directory, std::uint64_t* bytes) {
  *bytes = 0;
  Resolved resolved;
  if (Word error = detail::Resolve(directory, &resolved); error != kOk) return error;
  if (!resolved.exists) return kPathNotFound;
  if (detail::IsImageDrive(resolved.drive)) return image::DiskFree(resolved.drive, bytes);
  int fd = -1;
  if (Word error = tree::OpenBeneath(resolved.drive, tree::Join(resolved.parts), O_PATH, 0,
                                     Step::kDirectory, &fd);
      error != kOk)
    return error;
  const detail::Held held(fd);
  struct ::statvfs info {};
  if (platform::host::Host().fstatvfs(fd, &info) != 0) return detail::FromErrno(errno, Step::kDirectory);
  *bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  return kOk;
}

Word MakeDir(std::string_view name) {
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (resolved.exists) return kAccessDenied;  // as DOS: the name is taken
  if (detail::IsImageDrive(resolved.drive)) return image::MakeDirectory(resolved);
  if (platform::host::Host().mkdirat(resolved.parent.fd(), resolved.last().c_str(), 0777) != 0) {
    return detail::FromErrno(errno, Step::kDirectory);
  }
  detail::NoteEntryChange(resolved.host_path, true);
  return kOk;
}

namespace {

HeldDirectories& Held() { return Files().held; }

HeldDirectory* FindHeld(Directory directory) {
  auto found = Held().open.find(directory.id);
  return found == Held().open.end() ? nullptr : &found->second;
}

// A name of one part: no drive, no path, nothing DOS refuses.
bool PlainPart(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == '\\' || c == '/' || c == ':' || c == '*' ||
        c == '?' || c == '<' || c == '>' || c == '|' || c == '"')
      return false;
  }
  return true;
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  return directory + (directory.back() == '/' ? "" : "/") + name;
}

// The full DOS name of an entry of a held directory of an image drive.
std::string ImageName(const HeldDirectory& held, std::string_view name) {
  std::string full = std::string(1, held.drive) + ":";
  for (const std::string& part : held.parts) full += "\\" + part;
  return full + "\\" + std::string(name);
}

struct Match {
  Word error = kOk;
  bool found = false;
  std::string host_name;  // the entry's name on the host, when found
  bool dangling = false;  // a link that leads nowhere: an entry, but no file to read
  bool outside = false;   // a link that leads out of the drive: an entry, not looked through
  struct ::stat info {};  // of what a link leads to
};

// The entry `name` (in capitals) of the held directory: its exact case
// first, then without regard to case, as names are resolved everywhere.
Match LookIn(HeldDirectory& held, const std::string& name) {
  Match match;
  auto status = [&](const std::string& host_name) {
    if (platform::host::Host().fstatat(held.fd, host_name.c_str(), &match.info, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    if (S_ISLNK(match.info.st_mode)) {
      struct ::stat target {};
      const Word followed = tree::Followed(held.drive, held.parts, host_name, match.info, &target);
      if (followed == kOk) {
        match.info = target;
      } else if (followed == kOutsideDrive) {
        match.outside = true;
        match.info.st_size = 0;
      } else {
        match.dangling = true;
      }
    }
    match.found = true;
    match.host_name = host_name;
    return 0;
  };
  int error = status(name);
  // A kept listing can name an entry that went away under a name this
  // program changed too: then the directory is listed again.
  for (int attempt = 0; error == ENOENT && attempt < 2; ++attempt) {
    std::string other_case;
    if (Word failed = detail::FindIgnoringCase(held.host_path, held.fd, name, &other_case);
        failed != kOk) {
      match.error = failed;
      return match;
    }
    if (other_case.empty()) return match;
    error = status(other_case);
    if (error == ENOENT && attempt == 0) detail::ForgetListing(held.host_path);
  }
  if (error != 0) match.error = detail::FromErrno(error, Step::kDirectory);
  return match;
}

// Links the unnamed file into the held directory: through its descriptor,
// or, where the host asks for a privilege for that, through its name under
// /proc.
int LinkInto(int fd, const HeldDirectory& held, const std::string& name) {
  if (platform::host::Host().linkat(fd, "", held.fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return platform::host::Host().linkat(AT_FDCWD, self.c_str(), held.fd, name.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace

Word OpenDirectory(std::string_view name, Directory* out) {
  *out = Directory{};
  Resolved resolved;
  if (Word error = detail::Resolve(name, &resolved); error != kOk) return error;
  if (!resolved.exists) return kPathNotFound;
  detail::Held opened;
  if (detail::IsImageDrive(resolved.drive)) {
    // An image's directory is held by its name: nothing can swap it.
    if (!S_ISDIR(resolved.entry.st_mode)) return kPathNotFound;
  } else if (Word error = tree::OpenDirectory(resolved.drive, resolved.parts, &opened);
             error != kOk) {
    return error;
  }
  HeldDirectories& held = Held();
  const int id = held.next++;
  held.open[id] = HeldDirectory{opened.Release(), resolved.drive, std::move(resolved.parts),
                                resolved.host_path, {}, false};
  out->id = id;
  return kOk;
}

void CloseDirectory(Directory directory) {
  HeldDirectories& held = Held();
  auto found = held.open.find(directory.id);
  if (found == held.open.end()) return;
  if (found->second.fd >= 0) platform::host::Host().close(found->second.fd);
  held.open.erase(found);
}

Word FindEntryIn(Directory directory, std::string_view name, DirEntry* entry) {
  *entry = DirEntry{};
  HeldDirectory* held = FindHeld(directory);
  if (held == nullptr) return kPathNotFound;
  if (!PlainPart(name)) return kPathNotFound;
  if (held->fd < 0) return FindEntry(ImageName(*held, name), entry);
  const std::string capitals = detail::Capitals(name);
  const Match match = LookIn(*held, capitals);
  held->looked_for = capitals;
  held->looked_found = match.error == kOk && match.found;
  if (match.error != kOk) {
    held->looked_for.clear();
    return match.error;
  }
  if (match.outside) return kOutsideDrive;
  if (!match.found || match.dangling) return kFileNotFound;  // as FindEntry: nothing to read
  entry->directory = S_ISDIR(match.info.st_mode);
  entry->read_only = detail::ReadOnly(match.info);
  entry->size = static_cast<std::uint64_t>(match.info.st_size);
  return kOk;
}

Word CreateUnnamedFile(Directory directory, FileHandle* out) {
  *out = kNoFile;
  HeldDirectory* held = FindHeld(directory);
  if (held == nullptr) return kPathNotFound;
  if (held->fd < 0) return kInvalidFunction;  // an image's file has its name from the start
  const int fd = Retry([&] {
    return platform::host::Host().openat(held->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  });
  if (fd < 0) {
    // File systems (and hosts) without unnamed files.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kInvalidFunction;
    return detail::FromErrno(errno, Step::kFile);
  }
  OpenHandles().insert(fd);
  *out = fd;
  return kOk;
}

Word NameUnnamedFile(Directory directory, FileHandle file, std::string_view name) {
  HeldDirectory* held = FindHeld(directory);
  if (held == nullptr) return kPathNotFound;
  if (!Known(file)) return kInvalidHandle;
  if (!PlainPart(name)) return kPathNotFound;
  const std::string capitals = detail::Capitals(name);
  if (held->looked_for == capitals) {
    if (held->looked_found) return kAccessDenied;
  } else {
    const Match match = LookIn(*held, capitals);
    if (match.error != kOk) return match.error;
    if (match.found) return kAccessDenied;
  }
  held->looked_for.clear();
  if (LinkInto(file, *held, capitals) != 0) {
    if (errno == EEXIST) return kAccessDenied;
    return detail::FromErrno(errno, Step::kFile);
  }
  detail::NoteEntryChange(InDirectory(held->host_path, capitals), true);
  return kOk;
}

namespace {

// The entry `name` of a held directory for a named write there; the held
// directory's last search is forgotten, as the write changes what it found.
Word FindForWrite(Directory directory, std::string_view name, HeldDirectory** held,
                  Match* match) {
  *held = FindHeld(directory);
  if (*held == nullptr) return kPathNotFound;
  if (!PlainPart(name)) return kPathNotFound;
  (*held)->looked_for.clear();
  if ((*held)->fd < 0) return kOk;  // an image's directory: found by the operation itself
  *match = LookIn(**held, detail::Capitals(name));
  return match->error;
}

// An entry of a held directory that may be deleted or renamed over: a link
// always, else a file that may be written (as CheckReplaceable).
Word CheckReplaceableIn(const HeldDirectory& held, const std::string& host_name) {
  struct ::stat info {};
  if (platform::host::Host().fstatat(held.fd, host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return detail::FromErrno(errno, Step::kFile);
  if (S_ISLNK(info.st_mode)) return kOk;
  if (S_ISDIR(info.st_mode) || detail::ReadOnly(info)) return kAccessDenied;
  return kOk;
}

}  // namespace

Word CreateNewFileIn(Directory directory, std::string_view name, FileHandle* out) {
  *out = kNoFile;
  HeldDirectory* held = nullptr;
  Match match;
  if (Word error = FindForWrite(directory, name, &held, &match); error != kOk) return error;
  if (held->fd < 0) return CreateNewFile(ImageName(*held, name), out);
  if (match.found) return kAccessDenied;
  const std::string capitals = detail::Capitals(name);
  const int fd = Retry([&] {
    return platform::host::Host().openat(held->fd, capitals.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                               0666);
  });
  if (fd < 0 && errno == EEXIST) return kAccessDenied;
  if (fd < 0) return detail::FromErrno(errno, Step::kFile);
  OpenHandles().insert(fd);
  detail::NoteEntryChange(InDirectory(held->host_path, capitals), true);
  *out = fd;
  return kOk;
}

Word RenameIn(Directory directory, std::string_view from, std::string_view to) {
  HeldDirectory* held = nullptr;
  Match source, target;
  if (Word error = FindForWrite(directory, from, &held, &source); error != kOk) return error;
  if (held->fd < 0) return RenameFile(ImageName(*held, from), ImageName(*held, to));
  if (!source.found) return kFileNotFound;
  if (Word error = FindForWrite(directory, to, &held, &target); error != kOk) return error;
  if (Word error = CheckReplaceableIn(*held, source.host_name); error != kOk) return error;
  const std::string to_name = target.found ? target.host_name : detail::Capitals(to);
  if (target.found) {
    if (Word error = CheckReplaceableIn(*held, to_name); error != kOk) return error;
  }
  if (platform::host::Host().renameat2(held->fd, source.host_name.c_str(), held->fd, to_name.c_str(), 0) !=
      0)
    return detail::FromErrno(errno, Step::kFile);
  if (source.host_name != to_name) {
    detail::NoteEntryChange(InDirectory(held->host_path, source.host_name), false);
    detail::NoteEntryChange(InDirectory(held->host_path, to_name), true);
  }
  return kOk;
}

Word DeleteIn(Directory directory, std::string_view name) {
  HeldDirectory* held = nullptr;
  Match match;
  if (Word error = FindForWrite(directory, name, &held, &match); error != kOk) return error;
  if (held->fd < 0) return DeleteFile(ImageName(*held, name));
  if (!match.found) return kFileNotFound;
  if (Word error = CheckReplaceableIn(*held, match.host_name); error != kOk) return error;
  if (platform::host::Host().unlinkat(held->fd, match.host_name.c_str(), 0) != 0)
    return detail::FromErrno(errno, Step::kFile);
  detail::NoteEntryChange(InDirectory(held->host_path, match.host_name), false);
  return kOk;
}

Word MakeDirIn(Directory directory, std::string_view name) {
  HeldDirectory* held = nullptr;
  Match match;
  if (Word error = FindForWrite(directory, name, &held, &match); error != kOk) return error;
  if (held->fd < 0) return MakeDir(ImageName(*held, name));
  if (match.found) return kAccessDenied;  // as DOS: the name is taken
  const std::string capitals = detail::Capitals(name);
  if (platform::host::Host().mkdirat(held->fd, capitals.c_str(), 0777) != 0) {
    if (errno == EEXIST) return kAccessDenied;
    return detail::FromErrno(errno, Step::kDirectory);
  }
  detail::NoteEntryChange(InDirectory(held->host_path, capitals), true);
  return kOk;
}

}  // namespace dos
