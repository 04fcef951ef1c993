// The host calls of the platform and of the run time, gathered in one table.
//
// Every POSIX call of the DOS and BIOS stand-ins, of the interrupt 53h
// client and, through posix.h, of the run time's socket, lock file, shared
// memory and passed descriptors goes through Host(), so a test of any layer
// can replace one entry and produce a full disk, a failing read, a refused
// open, a missing drive, a failed accept or a lost reply at a chosen call.
// (Made directly: the terminal's own reads and writes of the screen and
// keyboard, the run time's too when it watches a program's keyboard; the
// directory watch that only spares the name lookup work; the signal mask
// around the waits; the run time's start into the background and its stop -
// fork, setsid, its ready pipe, kill, the pauses - and its taking of a
// program's environment, setenv. The waits for a key, and the run time's
// for a connection or a call, are the table's ppoll, through
// dos::AwaitReady; the interrupt 53h client's wait for the run time's
// answer is the table's ppoll as well, and the socket's name is found
// through its getenv.) The entries keep the POSIX convention: -1 (a null
// pointer, MAP_FAILED for mmap) and errno on failure; `spawn` too reports
// its failure through errno; `umask` cannot fail and returns the mask it
// replaced.
//
// Only the platform layer and tests include this header.
#pragma once

#include <dirent.h>
#include <linux/openat2.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform::host {

struct HostCalls {
  // Files.
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<int(int fd)> close;
  std::function<ssize_t(int fd, void* buffer, size_t count)> read;
  std::function<ssize_t(int fd, const void* buffer, size_t count)> write;
  std::function<off_t(int fd, off_t offset, int whence)> lseek;
  std::function<int(const char* path)> unlink;
  std::function<int(int fd, const struct timespec times[2])> futimens;
  // A file that replaces another takes over its permission bits and group.
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(int fd, uid_t owner, gid_t group)> fchown;
  std::function<int(const char* path, struct stat* info)> stat;
  std::function<int(const char* path, struct statvfs* info)> statvfs;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(int fd)> fsync;
  // Starts writing a range of the file's pages to the disk without waiting.
  std::function<int(int fd, off_t offset, off_t count, unsigned flags)> sync_file_range;
  // Copies inside the kernel, at explicit offsets (the file positions stay).
  std::function<ssize_t(int from, off_t* from_offset, int to, off_t* to_offset, size_t count)>
      copy_file_range;
  std::function<int(int fd, int operation)> flock;
  // Relative to a directory held open: a run of files written into one
  // directory resolves its name once (O_TMPFILE opens an unnamed file there).
  std::function<int(int dir, const char* path, int flags, mode_t mode)> openat;
  std::function<int(int dir, const char* path, struct stat* info, int flags)> fstatat;
  std::function<int(int from_dir, const char* from, int to_dir, const char* to, int flags)> linkat;
  std::function<int(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)>
      renameat2;
  std::function<int(int dir, const char* path, int flags)> unlinkat;
  std::function<int(int dir, const char* path, mode_t mode)> mkdirat;
  // The drives' names resolve through these (platform/dos/dos_tree.cpp): openat2
  // with RESOLVE_* flags, a walk a part at a time where the host has none.
  std::function<int(int dir, const char* path, const struct open_how* how, size_t size)> openat2;
  std::function<ssize_t(int dir, const char* path, char* buffer, size_t size)> readlinkat;
  std::function<DIR*(int fd)> fdopendir;  // takes the descriptor over
  std::function<int(int fd, struct statvfs* info)> fstatvfs;
  // Whether this user may write in a directory (a message said before any
  // question; the writes themselves still report what they meet).
  std::function<int(int dir, const char* path, int mode, int flags)> faccessat;
  // Directories.
  std::function<int(const char* path, mode_t mode)> mkdir;
  std::function<DIR*(const char* path)> opendir;
  std::function<struct dirent*(DIR* dir)> readdir;
  std::function<int(DIR* dir)> closedir;
  std::function<int(const char* path)> chdir;
  std::function<char*(char* buffer, size_t size)> getcwd;
  std::function<char*(const char* path, char* resolved)> realpath;
  // Programs: spawn returns -1 and sets errno when the program cannot start.
  std::function<int(pid_t* pid, const char* path, char* const argv[], char* const envp[])> spawn;
  std::function<pid_t(pid_t pid, int* status, int options)> waitpid;
  // System services.
  std::function<const char*(const char* name)> getenv;
  // The run time's own mask while it serves, the program's in its place.
  std::function<mode_t(mode_t mask)> umask;
  std::function<int(clockid_t clock, struct timespec* now)> clock_gettime;
  std::function<struct tm*(const time_t* when, struct tm* out)> localtime_r;
  // Sockets, shared memory and passed descriptors (interrupt 53h: the
  // program's client and the resident run time, through posix.h).
  std::function<int(int domain, int type, int protocol)> socket;
  std::function<int(int fd, const struct sockaddr* address, socklen_t length)> connect;
  std::function<int(int fd, const struct sockaddr* address, socklen_t length)> bind;
  std::function<int(int fd, int backlog)> listen;
  std::function<int(int fd, struct sockaddr* address, socklen_t* length, int flags)> accept4;
  std::function<ssize_t(int fd, const void* buffer, size_t count, int flags)> send;
  std::function<ssize_t(int fd, void* buffer, size_t count, int flags)> recv;
  std::function<ssize_t(int fd, const struct msghdr* message, int flags)> sendmsg;
  std::function<ssize_t(int fd, struct msghdr* message, int flags)> recvmsg;
  std::function<int(int fd, int level, int name, void* value, socklen_t* length)> getsockopt;
  std::function<int(int fd, int level, int name, const void* value, socklen_t length)> setsockopt;
  std::function<int(const char* name, unsigned flags)> memfd_create;
  // A wait for descriptors with the signal mask `mask` in force while it waits.
  std::function<int(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                    const sigset_t* mask)>
      ppoll;
  std::function<int(int fd, off_t length)> ftruncate;
  std::function<void*(void* at, size_t length, int protection, int flags, int fd, off_t offset)>
      mmap;
  std::function<int(void* at, size_t length)> munmap;
  std::function<int(int fd, int command, int argument)> fcntl;  // the commands with an int argument
  std::function<int(int fd, struct stat* info)> fstat;
  std::function<int(const char* path, struct stat* info)> lstat;  // a link itself
  std::function<int(int from, int to)> dup2;
  std::function<int(int fd)> fchdir;
  std::function<ssize_t(int fd, void* buffer, size_t count, off_t offset)> pread;
  std::function<ssize_t(int fd, const void* buffer, size_t count, off_t offset)> pwrite;
};

// The table in use and the count of its entries' replacements, in one
// place; the count tells a cache of host answers that the calls behind it
// changed.
struct HostState {
  HostCalls calls;
  unsigned generation = 0;
};
HostState& HostTable();
inline HostCalls& Host() { return HostTable().calls; }  // the table in use
inline unsigned HostGeneration() { return HostTable().generation; }
const HostCalls& RealHost();  // the plain POSIX calls, never replaced

// Replaces one entry of the table for the lifetime of the object:
//   platform::host::ScopedHostCall refuse(&platform::host::HostCalls::open,
//       [](const char*, int, mode_t) { errno = EMFILE; return -1; });
template <typename Fn>
class ScopedHostCall {
 public:
  ScopedHostCall(Fn HostCalls::*entry, std::type_identity_t<Fn> replacement)
      : entry_(entry), saved_(Host().*entry) {
    Host().*entry_ = std::move(replacement);
    ++HostTable().generation;
  }
  ~ScopedHostCall() {
    Host().*entry_ = std::move(saved_);
    ++HostTable().generation;
  }
  ScopedHostCall(const ScopedHostCall&) = delete;
  ScopedHostCall& operator=(const ScopedHostCall&) = delete;

  const Fn& saved() const { return saved_; }  // the entry that was replaced

 private:
  Fn HostCalls::*entry_;
  Fn saved_;
};

// Makes the nth call (1-based) of one entry fail with the given errno, and
// every call from the nth on when `sticky`; the other calls pass through.
template <typename Fn>
class FailingHostCall;

template <typename R, typename... Args>
class FailingHostCall<std::function<R(Args...)>> {
  using Fn = std::function<R(Args...)>;

 public:
  FailingHostCall(Fn HostCalls::*entry, int nth, int error, bool sticky = false)
      : guard_(entry, [this, nth, error, sticky](Args... args) -> R {
          ++calls_;
          if (calls_ == nth || (sticky && calls_ > nth)) {
            errno = error;
            if constexpr (std::is_same_v<R, void*>) {
              return MAP_FAILED;  // mmap's failure
            } else if constexpr (std::is_pointer_v<R>) {
              return nullptr;
            } else {
              return static_cast<R>(-1);
            }
          }
          return guard_.saved()(std::forward<Args>(args)...);
        }) {}
  int calls() const { return calls_; }

 private:
  ScopedHostCall<Fn> guard_;
  int calls_ = 0;
};

template <typename Fn>
FailingHostCall(Fn HostCalls::*, int, int, bool) -> FailingHostCall<Fn>;
template <typename Fn>
FailingHostCall(Fn HostCalls::*, int, int) -> FailingHostCall<Fn>;

}  // namespace platform::host
