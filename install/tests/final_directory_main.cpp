// The installer, noting at its very end the current drive and directory
// (as "B:\") in the file named by INSTALLER_FINAL_DIRECTORY. The tests use it
// to see where a run leaves the user; it is otherwise the installer itself,
// but for INSTALLER_FULL_DISK, which makes every write to a file a full disk's.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "install/installer.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace {

void NoteFinalDirectory() {
  const std::string note = dos::GetEnv("INSTALLER_FINAL_DIRECTORY");
  if (note.empty()) return;
  const char drive = dos::CurrentDrive();
  std::ofstream(note) << drive << ':' << dos::CurrentDir(drive) << '\n';
}

}  // namespace

int main() {
  const bool full_disk = std::getenv("INSTALLER_FULL_DISK") != nullptr;
  platform::host::ScopedHostCall full(&platform::host::HostCalls::write,
                            [full_disk](int fd, const void* buffer, size_t count) -> ssize_t {
                              struct ::stat info {};
                              if (full_disk && platform::host::RealHost().fstat(fd, &info) == 0 &&
                                  S_ISREG(info.st_mode)) {
                                errno = ENOSPC;
                                return -1;
                              }
                              return platform::host::RealHost().write(fd, buffer, count);
                            });
  dos::AddExitStep(NoteFinalDirectory);  // first registered: runs last
  install::StartInstaller();
  dos::Terminate(static_cast<int>(install::InstallerRun()));
}
