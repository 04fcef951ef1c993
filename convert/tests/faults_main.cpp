// The converter with faults put into its host calls, for the whole-run
// tests only:
//   FULL_DISK_BYTES=n   writes to files of the data directory fail as on a
//                       full disk once n bytes have been written there;
//   KILL_AT=call:n      the nth call of "write" (to a file of the data
//                       directory; a copy inside the host counts as one),
//                       "rename" or "unlink" raises KILL_SIGNAL (9 when
//                       unset) just before it is made;
//   CALL_LOG=path       each rename and erasure done and each commit of a
//                       directory is noted in that file, a line each
//                       ("rename TO", "unlink PATH", "commit-directory PATH");
//   DIRECTORY_COMMIT_FAILS=1  each commit of a directory fails (EIO);
//   FILE_COMMIT_FAILS=NAME    each commit of a file whose path holds NAME
//                       fails (EIO) a fifth of a second after it starts, so
//                       the run goes on meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "convert/run.h"
#include "platform/host/host.h"
#include "tests/faults/fault_points.h"

namespace {

using fault_points::Setting;

std::string Directory() {
  char path[4096];
  return getcwd(path, sizeof path) != nullptr ? std::string(path) + "/" : std::string();
}

bool InDataDirectory(int fd) {
  static const std::string directory = Directory();
  return fault_points::InDirectory(fd, directory);
}

bool IsDirectory(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// The file CALL_LOG names, or none.
std::FILE* CallLog() {
  static std::FILE* log = [] {
    const char* path = std::getenv("CALL_LOG");
    return path != nullptr ? std::fopen(path, "w") : nullptr;
  }();
  return log;
}

void Note(const char* call, const std::string& what) {
  if (std::FILE* log = CallLog()) {
    std::fprintf(log, "%s %s\n", call, what.c_str());
    std::fflush(log);
  }
}

}  // namespace

int main() {
  static long long room = Setting("FULL_DISK_BYTES", -1);
  static fault_points::Kill kill = fault_points::Kill::FromEnvironment();
  static const bool directory_commit_fails = Setting("DIRECTORY_COMMIT_FAILS", 0) != 0;
  static const char* const file_commit_fails = std::getenv("FILE_COMMIT_FAILS");
  // A write of `count` bytes to the data directory: false (errno set) when
  // the disk is full.
  static auto take = [](size_t count) {
    kill.Count("write");
    if (room >= 0) {
      if (room < static_cast<long long>(count)) {
        room = 0;
        errno = ENOSPC;
        return false;
      }
      room -= static_cast<long long>(count);
    }
    return true;
  };
  platform::host::ScopedHostCall writes(&platform::host::HostCalls::write,
                              [](int fd, const void* buffer, size_t count) -> ssize_t {
                                if (InDataDirectory(fd) && !take(count)) return -1;
                                return platform::host::RealHost().write(fd, buffer, count);
                              });
  platform::host::ScopedHostCall copies(
      &platform::host::HostCalls::copy_file_range,
      [](int from, off_t* from_offset, int to, off_t* to_offset, size_t count) -> ssize_t {
        if (InDataDirectory(to) && !take(count)) return -1;
        return platform::host::RealHost().copy_file_range(from, from_offset, to, to_offset, count);
      });
  platform::host::ScopedHostCall renames(
      &platform::host::HostCalls::renameat2,
      [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
        kill.Count("rename");
        const int done = platform::host::RealHost().renameat2(from_dir, from, to_dir, to, flags);
        if (done == 0) Note("rename", fault_points::PathOf(to_dir) + "/" + to);
        return done;
      });
  platform::host::ScopedHostCall unlinks(
      &platform::host::HostCalls::unlinkat, [](int dir, const char* path, int flags) {
        kill.Count("unlink");
        const int done = platform::host::RealHost().unlinkat(dir, path, flags);
        if (done == 0) Note("unlink", fault_points::PathOf(dir) + "/" + path);
        return done;
      });
  platform::host::ScopedHostCall flushes(&platform::host::HostCalls::fsync, [](int fd) {
    if (!IsDirectory(fd) && file_commit_fails != nullptr &&
        fault_points::PathOf(fd).find(file_commit_fails) != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      errno = EIO;
      return -1;
    }
    if (!IsDirectory(fd)) return platform::host::RealHost().fsync(fd);
    if (directory_commit_fails) {
      errno = EIO;
      return -1;
    }
    const int done = platform::host::RealHost().fsync(fd);
    if (done == 0) Note("commit-directory", fault_points::PathOf(fd));
    return done;
  });
  convert::StartConverter();
  convert::ConversionRun();
}
