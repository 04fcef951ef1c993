// The converter on a disk that fills up: writes that would take TEPLEDGR.DBF
// past FULL_DISK_BYTES fail as a full disk does, every other write goes
// through. Used by the whole-run tests only.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "convert/run.h"
#include "platform/host.h"

namespace {

bool IsLedgerTable(int fd) {
  char path[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return false;
  std::string name(path, std::size_t(n));
  return name.size() >= 12 && name.compare(name.size() - 12, 12, "TEPLEDGR.DBF") == 0;
}

}  // namespace

int main() {
  const char* limit_text = std::getenv("FULL_DISK_BYTES");
  const off_t limit = limit_text != nullptr ? std::atoll(limit_text) : 0;
  host::ScopedHostCall full(&host::HostCalls::write,
                            [limit](int fd, const void* buffer, size_t count) -> ssize_t {
                              if (IsLedgerTable(fd)) {
                                off_t at = lseek(fd, 0, SEEK_CUR);
                                if (at >= 0 && at + off_t(count) > limit) {
                                  errno = ENOSPC;
                                  return -1;
                                }
                              }
                              return host::RealHost().write(fd, buffer, count);
                            });
  StartConverter();
  ConversionRun();
}
