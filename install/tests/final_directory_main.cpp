// The installer, noting at its very end the current drive and directory
// (as "B:\") in the file named by INSTALLER_FINAL_DIRECTORY. The tests use it
// to see where a run leaves the user; it is otherwise the installer itself.
#include <fstream>
#include <string>

#include "install/installer.h"
#include "platform/dos.h"

namespace {

void NoteFinalDirectory() {
  const std::string note = dos::GetEnv("INSTALLER_FINAL_DIRECTORY");
  if (note.empty()) return;
  const char drive = dos::CurrentDrive();
  std::ofstream(note) << drive << ':' << dos::CurrentDir(drive) << '\n';
}

}  // namespace

int main() {
  dos::AddExitStep(NoteFinalDirectory);  // first registered: runs last
  install::StartInstaller();
  dos::Terminate(static_cast<int>(install::InstallerRun()));
}
