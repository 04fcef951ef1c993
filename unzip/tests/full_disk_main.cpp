// The archive tool on a disk that holds FULL_DISK_BYTES more bytes: a write
// to a file that would pass that fails as a full disk does. Output to the
// standard streams goes through. Used by the whole-run tests only.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "unzip/command_line.h"
#include "unzip/extract.h"

int main(int argc, char** argv) {
  const char* limit_text = std::getenv("FULL_DISK_BYTES");
  const long long limit = limit_text != nullptr ? std::atoll(limit_text) : 0;
  long long used = 0;
  host::ScopedHostCall full(&host::HostCalls::write,
                            [limit, &used](int fd, const void* buffer, size_t count) -> ssize_t {
                              if (fd > 2) {
                                if (used + static_cast<long long>(count) > limit) {
                                  errno = ENOSPC;
                                  return -1;
                                }
                                used += static_cast<long long>(count);
                              }
                              return host::RealHost().write(fd, buffer, count);
                            });
  unzip::Request request;
  std::string problem;
  if (!unzip::ParseCommandLine({argv + 1, argv + argc}, &request, &problem))
    return static_cast<int>(unzip::Outcome::kUsage);
  return static_cast<int>(unzip::Extract(request));
}
