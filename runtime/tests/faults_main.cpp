// The run time with faults put into its host calls, for the whole-run
// tests only (FAULT_DIR names the data directory):
//   FULL_DISK_BYTES=n   writes to files of the data directory fail as on a
//                       full disk once n bytes have been written there;
//   KILL_AT=call:n      the nth call of "write" (to a file of the data
//                       directory), "rename" or "fsync" raises KILL_SIGNAL
//                       (9 when unset) just before it is made;
//   REPLY_DELAY_MS=n    every answer to a program is followed by a pause of
//                       n ms, as on a loaded machine where the program runs
//                       on before the run time does.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/host.h"
#include "runtime/server.h"
#include "tests/faults/fault_points.h"

namespace {

// Read at the start: the run time serves each program with that program's
// environment.
std::string data_directory;

bool InDataDirectory(int fd) { return fault_points::InDirectory(fd, data_directory); }

}  // namespace

int main() {
  const char* named = std::getenv("FAULT_DIR");
  data_directory = named != nullptr ? std::string(named) + "/" : std::string("/nowhere/");
  static long long room = fault_points::Setting("FULL_DISK_BYTES", -1);
  static fault_points::Kill kill = fault_points::Kill::FromEnvironment();
  platform::host::ScopedHostCall writes(&platform::host::HostCalls::write,
                              [](int fd, const void* buffer, size_t count) -> ssize_t {
                                if (!InDataDirectory(fd))
                                  return platform::host::RealHost().write(fd, buffer, count);
                                kill.Count("write");
                                if (room >= 0) {
                                  if (room < static_cast<long long>(count)) {
                                    room = 0;
                                    errno = ENOSPC;
                                    return -1;
                                  }
                                  room -= static_cast<long long>(count);
                                }
                                return platform::host::RealHost().write(fd, buffer, count);
                              });
  static long long reply_delay_ms = fault_points::Setting("REPLY_DELAY_MS", 0);
  platform::host::ScopedHostCall replies(&platform::host::HostCalls::send,
                               [](int fd, const void* buffer, size_t count, int flags) -> ssize_t {
                                 const ssize_t sent = platform::host::RealHost().send(fd, buffer, count, flags);
                                 std::this_thread::sleep_for(
                                     std::chrono::milliseconds(reply_delay_ms));
                                 return sent;
                               });
  platform::host::ScopedHostCall renames(
      &platform::host::HostCalls::renameat2,
      [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
        kill.Count("rename");
        return platform::host::RealHost().renameat2(from_dir, from, to_dir, to, flags);
      });
  platform::host::ScopedHostCall flushes(&platform::host::HostCalls::fsync, [](int fd) {
    kill.Count("fsync");
    return platform::host::RealHost().fsync(fd);
  });
  return runtime::StartServer(false);
}
