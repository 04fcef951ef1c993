// installer: installs WYN 5.5 from its diskette to a hard disk or onto floppy diskettes.
#include "install/installer.h"
#include "platform/dos/dos.h"
#include "support/command_line.h"

namespace {

constexpr support::ProgramInfo kProgram{
    "installer",
    "Installs the membership product WYN 5.5 to a hard disk or onto diskettes.",
    "Start it without arguments, from the product diskette's drive for a floppy\n"
    "installation. It asks whether to install to a (H)ard disk or onto (F)loppy\n"
    "diskettes; the files are unpacked by PKUNZIP.EXE from the product diskette.\n"
    "Exit codes: 0 installed or stopped by the user, 20-24 aborted, or the DOS\n"
    "error number of a failed file step: man wyn-installer.\n"};

}  // namespace

int main(int argc, char** argv) {
  // Comes before StartInstaller, so the arguments are dealt with while the console is still
  // untouched.
  support::HandleStandardArguments(argc, argv, kProgram);
  // InstallerRun clears the screen and asks at once, so the console must be up by then.
  install::StartInstaller();
  // The InstallEnd value is the exit code: an answer of X ends with 20.
  dos::Terminate(static_cast<int>(install::InstallerRun()));
}
