// The run time with faults put into its host calls, for the whole-run
// tests only (FAULT_DIR names the data directory):
//   FULL_DISK_BYTES=n   writes to files of the data directory fail as on a
//                       full disk once n bytes have been written there;
//   KILL_AT=call:n      the nth call of "write" (to a file of the data
//                       directory), "rename" or "fsync" raises SIGKILL just
//                       before it is made.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "runtime/server.h"

namespace {

// Read at the start: the run time serves each program with that program's
// environment.
std::string data_directory;

bool InDataDirectory(int fd) {
  const std::string& directory = data_directory;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  return n > 0 && std::string(path, std::size_t(n)).rfind(directory, 0) == 0;
}

long long Setting(const char* name, long long otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoll(text) : otherwise;
}

struct Kill {
  std::string call;
  long long nth = 0;
  long long calls = 0;

  void Count(const char* name) {
    if (call == name && ++calls == nth) raise(SIGKILL);
  }
};

}  // namespace

int main() {
  const char* named = std::getenv("FAULT_DIR");
  data_directory = named != nullptr ? std::string(named) + "/" : std::string("/nowhere/");
  static long long room = Setting("FULL_DISK_BYTES", -1);
  static Kill kill;
  if (const char* at = std::getenv("KILL_AT")) {
    if (const char* colon = std::strchr(at, ':')) {
      kill.call.assign(at, colon);
      kill.nth = std::atoll(colon + 1);
    }
  }
  host::ScopedHostCall writes(&host::HostCalls::write,
                              [](int fd, const void* buffer, size_t count) -> ssize_t {
                                if (!InDataDirectory(fd))
                                  return host::RealHost().write(fd, buffer, count);
                                kill.Count("write");
                                if (room >= 0) {
                                  if (room < static_cast<long long>(count)) {
                                    room = 0;
                                    errno = ENOSPC;
                                    return -1;
                                  }
                                  room -= static_cast<long long>(count);
                                }
                                return host::RealHost().write(fd, buffer, count);
                              });
  host::ScopedHostCall renames(&host::HostCalls::rename, [](const char* from, const char* to) {
    kill.Count("rename");
    return host::RealHost().rename(from, to);
  });
  host::ScopedHostCall flushes(&host::HostCalls::fsync, [](int fd) {
    kill.Count("fsync");
    return host::RealHost().fsync(fd);
  });
  return runtime::StartServer(false);
}
