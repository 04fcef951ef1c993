// The archive tool on a disk that holds FULL_DISK_BYTES more bytes: a write
// to a file that would pass that fails as a full disk does. Output to the
// standard streams goes through. FREE_BYTES, when set, is what the disk
// says it has free; NO_UNNAMED_FILES, when set, refuses files without a
// name. PLANT_LINK=name:target, when set, swaps the directory `name` for a
// link to `target` once its path has been resolved (as someone else might
// between the check of a name and its use). READ_ONLY_DIRECTORIES, when set,
// makes every directory refuse new entries, as one that is read-only to us
// does (a test run as root writes into any). Used by the whole-run tests only.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "unzip/command_line.h"
#include "unzip/extract.h"

int main(int argc, char** argv) {
  const char* limit_text = std::getenv("FULL_DISK_BYTES");
  const long long limit = limit_text != nullptr ? std::atoll(limit_text) : 0;
  long long used = 0;
  platform::host::ScopedHostCall full(&platform::host::HostCalls::write,
                            [limit, &used](int fd, const void* buffer, size_t count) -> ssize_t {
                              if (fd > 2) {
                                if (used + static_cast<long long>(count) > limit) {
                                  errno = ENOSPC;
                                  return -1;
                                }
                                used += static_cast<long long>(count);
                              }
                              return platform::host::RealHost().write(fd, buffer, count);
                            });
  const char* free_text = std::getenv("FREE_BYTES");
  platform::host::ScopedHostCall free_space(
      &platform::host::HostCalls::fstatvfs, [free_text](int fd, struct statvfs* info) {
        const int result = platform::host::RealHost().fstatvfs(fd, info);
        if (result == 0 && free_text != nullptr) {
          info->f_frsize = 1;
          info->f_bavail = std::strtoull(free_text, nullptr, 10);
        }
        return result;
      });
  // NO_UNNAMED_FILES: a file system that cannot make files without a name.
  const bool no_unnamed = std::getenv("NO_UNNAMED_FILES") != nullptr;
  const bool read_only = std::getenv("READ_ONLY_DIRECTORIES") != nullptr;
  platform::host::ScopedHostCall unnamed(
      &platform::host::HostCalls::openat,
      [no_unnamed, read_only](int dir, const char* path, int flags, mode_t mode) {
        if (no_unnamed && (flags & O_TMPFILE) == O_TMPFILE) {
          errno = EOPNOTSUPP;
          return -1;
        }
        if (read_only && ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0)) {
          errno = EACCES;
          return -1;
        }
        return platform::host::RealHost().openat(dir, path, flags, mode);
      });
  platform::host::ScopedHostCall no_directories(
      &platform::host::HostCalls::mkdirat, [read_only](int dir, const char* path, mode_t mode) {
        if (read_only) {
          errno = EACCES;
          return -1;
        }
        return platform::host::RealHost().mkdirat(dir, path, mode);
      });
  const char* plant = std::getenv("PLANT_LINK");
  const char* colon = plant != nullptr ? std::strchr(plant, ':') : nullptr;
  const std::string planted_name = colon != nullptr ? std::string(plant, colon) : "";
  const std::string planted_target = colon != nullptr ? std::string(colon + 1) : "";
  // Planted once the name has been found in its directory, before the
  // directory is opened from the drive's root.
  bool planted = false;
  platform::host::ScopedHostCall looked_up(
      &platform::host::HostCalls::fstatat, [&](int dir, const char* path, struct stat* info, int flags) {
        const int result = platform::host::RealHost().fstatat(dir, path, info, flags);
        if (!planted && !planted_name.empty() && planted_name == path) {
          planted = true;
          if (::renameat(dir, path, dir, (planted_name + ".aside").c_str()) != 0 ||
              ::symlinkat(planted_target.c_str(), dir, path) != 0)
            std::perror("PLANT_LINK");
        }
        return result;
      });
  unzip::Request request;
  std::string problem;
  if (!unzip::ParseCommandLine({argv + 1, argv + argc}, &request, &problem))
    return static_cast<int>(unzip::Outcome::kUsage);
  return static_cast<int>(unzip::Extract(request));
}
