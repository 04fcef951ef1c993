// The table of host calls, filled with the plain POSIX functions.
#include "platform/host.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

// Builds a table of callables that each forward to one POSIX function, and hands it out in two
// forms. RealHost() keeps a constant table built on first use. Host() starts as a copy of that
// table and is returned by non-const reference, so an entry replaced there leaves the real one as
// it was.
HostCalls MakeRealHost() {
  HostCalls calls;
  calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  calls.close = ::close;
  calls.read = ::read;
  calls.write = ::write;
  calls.lseek = ::lseek;
  calls.unlink = ::unlink;
  calls.stat = [](const char* path, struct stat* info) { return ::stat(path, info); };
  calls.mkdir = ::mkdir;
  calls.opendir = ::opendir;
  calls.readdir = ::readdir;
  calls.closedir = ::closedir;
  calls.chdir = ::chdir;
  calls.getcwd = ::getcwd;
  calls.realpath = ::realpath;
  calls.spawn = [](pid_t* pid, const char* path, char* const argv[], char* const envp[]) {
    int error = ::posix_spawn(pid, path, nullptr, nullptr, argv, envp);
    // posix_spawn returns its error number instead of setting errno, so the number is moved there.
    if (error != 0) {
      errno = error;
      return -1;
    }
    return 0;
  };
  calls.waitpid = ::waitpid;
  calls.getenv = [](const char* name) -> const char* { return ::getenv(name); };
  calls.clock_gettime = ::clock_gettime;
  calls.localtime_r = ::localtime_r;
  return calls;
}

}  // namespace

const HostCalls& RealHost() {
  static const HostCalls real = MakeRealHost();
  return real;
}

HostCalls& Host() {
  static HostCalls current = RealHost();
  return current;
}

}  // namespace host
