// The table of host calls, filled with the plain POSIX functions.
#include "platform/host/host.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>

namespace platform::host {
namespace {

// Fills each entry with the system function itself where its signature fits, and with a small
// lambda where arguments must be fixed, a result converted or an error reported differently.
// RealHost() holds the finished table as a constant; HostTable() holds a working copy beside a
// replacement counter, and Host() reaches its calls through that. Most entries pass results and
// errno straight through; spawn is the one that does work of its own.
HostCalls MakeRealHost() {
  HostCalls calls;
  calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  calls.close = ::close;
  calls.read = ::read;
  calls.write = ::write;
  calls.lseek = ::lseek;
  calls.unlink = ::unlink;
  calls.futimens = ::futimens;
  calls.stat = [](const char* path, struct stat* info) { return ::stat(path, info); };
  calls.statvfs = [](const char* path, struct statvfs* info) { return ::statvfs(path, info); };
  calls.rename = ::rename;
  calls.fsync = ::fsync;
  calls.sync_file_range = [](int fd, off_t offset, off_t count, unsigned flags) {
    return ::sync_file_range(fd, offset, count, flags);
  };
  calls.copy_file_range = [](int from, off_t* from_offset, int to, off_t* to_offset,
                             size_t count) {
    // The kernel's sixth argument, flags, must be 0, so the entry leaves it out of its own
    // signature.
    return ::copy_file_range(from, from_offset, to, to_offset, count, 0);
  };
  calls.flock = ::flock;
  calls.mkdir = ::mkdir;
  calls.opendir = ::opendir;
  calls.readdir = ::readdir;
  calls.closedir = ::closedir;
  calls.chdir = ::chdir;
  calls.getcwd = ::getcwd;
  calls.realpath = ::realpath;
  calls.spawn = [](pid_t* pid, const char* path, char* const argv[], char* const envp[]) {
    // The child starts with default signal actions and nothing blocked,
    // whatever this program ignores (SIGPIPE) or holds off.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // One set serves two purposes in turn. It is handed over empty as the child's signal mask, and
    // only then filled with the signals to reset. The attribute object copies the set on each
    // call, so the later additions do not reach the mask; filling it first would start the child
    // with those four signals blocked.
    sigset_t signals;
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    // An ignored signal stays ignored across exec, while a caught one falls back to its default by
    // itself, so ignored ones need this explicit reset.
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&signals, signal);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The path is used as given, without a PATH search. With no file actions, the child inherits
    // every descriptor not marked close-on-exec.
    int error = ::posix_spawn(pid, path, nullptr, &attributes, argv, envp);
    ::posix_spawnattr_destroy(&attributes);
    // The result is an error number, not -1: a path that does not exist gives ENOENT, which
    // becomes errno ENOENT and a return of -1, like the other entries.
    if (error != 0) {
      errno = error;
      return -1;
    }
    return 0;
  };
  calls.waitpid = ::waitpid;
  calls.getenv = [](const char* name) -> const char* { return ::getenv(name); };
  calls.umask = ::umask;
  calls.clock_gettime = ::clock_gettime;
  calls.localtime_r = ::localtime_r;
  calls.socket = ::socket;
  calls.connect = ::connect;
  calls.bind = ::bind;
  calls.listen = ::listen;
  calls.accept4 = ::accept4;
  calls.send = ::send;
  calls.recv = ::recv;
  calls.sendmsg = ::sendmsg;
  calls.recvmsg = ::recvmsg;
  calls.ppoll = ::ppoll;
  calls.getsockopt = ::getsockopt;
  calls.setsockopt = ::setsockopt;
  calls.memfd_create = ::memfd_create;
  calls.ftruncate = ::ftruncate;
  calls.mmap = ::mmap;
  calls.munmap = ::munmap;
  calls.fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); };
  calls.openat = [](int dir, const char* path, int flags, mode_t mode) {
    return ::openat(dir, path, flags, mode);
  };
  calls.faccessat = [](int dir, const char* path, int mode, int flags) {
    return ::faccessat(dir, path, mode, flags);
  };
  calls.fstatat = [](int dir, const char* path, struct stat* info, int flags) {
    return ::fstatat(dir, path, info, flags);
  };
  calls.linkat = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return ::linkat(from_dir, from, to_dir, to, flags);
  };
  calls.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to,
                       unsigned flags) { return ::renameat2(from_dir, from, to_dir, to, flags); };
  calls.openat2 = [](int dir, const char* path, const struct open_how* how, size_t size) {
    // Made by number through syscall(), which already turns a kernel error into -1 and errno; its
    // long result is narrowed to the int a descriptor needs.
    return static_cast<int>(::syscall(SYS_openat2, dir, path, how, size));
  };
  calls.readlinkat = ::readlinkat;
  calls.fdopendir = ::fdopendir;
  calls.fstatvfs = ::fstatvfs;
  calls.unlinkat = [](int dir, const char* path, int flags) {
    return ::unlinkat(dir, path, flags);
  };
  calls.mkdirat = [](int dir, const char* path, mode_t mode) { return ::mkdirat(dir, path, mode); };
  calls.fstat = [](int fd, struct stat* info) { return ::fstat(fd, info); };
  calls.lstat = [](const char* path, struct stat* info) { return ::lstat(path, info); };
  calls.dup2 = ::dup2;
  calls.fchdir = ::fchdir;
  calls.fchmod = ::fchmod;
  calls.fchown = ::fchown;
  calls.pread = ::pread;
  calls.pwrite = ::pwrite;
  return calls;
}

}  // namespace

// Never destroyed, like the other state of the layer: exit steps still
// make host calls from exit().
const HostCalls& RealHost() {
  static const HostCalls* const real = new HostCalls(MakeRealHost());
  return *real;
}

// Never destroyed: exit steps still make host calls from exit().
HostState& HostTable() {
  // The table is a copy, so replacing an entry here never alters RealHost(). The count starts at 0
  // and a ScopedHostCall raises it both when it installs and when it restores: one replacement
  // takes it from 0 to 1 and then to 2, never back to 0.
  static auto* const state = new HostState{RealHost(), 0};
  return *state;
}

}  // namespace platform::host
