// The converter with faults put into its host calls, for the whole-run
// tests only:
//   FULL_DISK_BYTES=n   writes to files of the data directory fail as on a
//                       full disk once n bytes have been written there;
//   KILL_AT=call:n      the nth call of "write" (to a file of the data
//                       directory; a copy inside the host counts as one),
//                       "rename" or "unlink" raises KILL_SIGNAL (9 when
//                       unset) just before it is made.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/run.h"
#include "platform/host.h"

namespace {

std::string Directory() {
  char path[4096];
  return getcwd(path, sizeof path) != nullptr ? std::string(path) + "/" : std::string();
}

bool InDataDirectory(int fd) {
  static const std::string directory = Directory();
  char path[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  return n > 0 && std::string(path, std::size_t(n)).rfind(directory, 0) == 0;
}

long long Setting(const char* name, long long otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoll(text) : otherwise;
}

struct Kill {
  std::string call;
  long long nth = 0;
  int signal = SIGKILL;
  long long calls = 0;

  // Counts one call of `name`; raises the signal at the nth.
  void Count(const char* name) {
    if (call != name || ++calls != nth) return;
    raise(signal);
  }
};

}  // namespace

int main() {
  static long long room = Setting("FULL_DISK_BYTES", -1);
  static Kill kill;
  if (const char* at = std::getenv("KILL_AT")) {
    const char* colon = std::strchr(at, ':');
    if (colon != nullptr) {
      kill.call.assign(at, colon);
      kill.nth = std::atoll(colon + 1);
      kill.signal = int(Setting("KILL_SIGNAL", SIGKILL));
    }
  }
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
  host::ScopedHostCall writes(&host::HostCalls::write,
                              [](int fd, const void* buffer, size_t count) -> ssize_t {
                                if (InDataDirectory(fd) && !take(count)) return -1;
                                return host::RealHost().write(fd, buffer, count);
                              });
  host::ScopedHostCall copies(
      &host::HostCalls::copy_file_range,
      [](int from, off_t* from_offset, int to, off_t* to_offset, size_t count) -> ssize_t {
        if (InDataDirectory(to) && !take(count)) return -1;
        return host::RealHost().copy_file_range(from, from_offset, to, to_offset, count);
      });
  host::ScopedHostCall renames(&host::HostCalls::rename, [](const char* from, const char* to) {
    kill.Count("rename");
    return host::RealHost().rename(from, to);
  });
  host::ScopedHostCall unlinks(&host::HostCalls::unlink, [](const char* path) {
    kill.Count("unlink");
    return host::RealHost().unlink(path);
  });
  convert::StartConverter();
  convert::ConversionRun();
}
