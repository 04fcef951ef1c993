// The fault runners' shared settings and kill.
#include "tests/faults/fault_points.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fault_points {

// Text that is set but holds no number gives 0 from atoll, not `otherwise`.
long long Setting(const char* name, long long otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoll(text) : otherwise;
}

std::string PathOf(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

bool InDirectory(int fd, const std::string& directory) {
  return PathOf(fd).rfind(directory, 0) == 0;
}

Kill Kill::FromEnvironment() {
  Kill kill;
  const char* at = std::getenv("KILL_AT");
  // Without a colon the defaults stay, and nth = 0 is a count that `++calls` does not reach.
  const char* colon = at != nullptr ? std::strchr(at, ':') : nullptr;
  if (colon != nullptr) {
    kill.call.assign(at, colon);
    kill.nth = std::atoll(colon + 1);
    kill.signal = int(Setting("KILL_SIGNAL", SIGKILL));
  }
  return kill;
}

void Kill::Count(const char* name) {
  // Other names are not counted. With "write:3" the third write raises the signal.
  if (call == name && ++calls == nth) raise(signal);
}

}  // namespace fault_points
