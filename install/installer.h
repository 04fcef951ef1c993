// The installation program of WYN 5.5: the start, the hard-disk and the
// floppy installation, and how each run ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace install {

// How a run ends: its exit code. 0 when the product is installed or the
// user chose to stop; the aborts each have their own code. The run time's
// failure path ends the program with its error number instead.
enum class InstallEnd : int {
  kDone = 0,
  kNotHardOrFloppy = 20,      // the first answer was neither H nor F
  kBadFloppyDrive = 21,       // the source drive is neither A: nor B:
  kNoDriveInTarget = 22,      // the target directory does not begin with a drive and ":\"
  kDirectoryNotCreated = 23,  // the target directory could not be made
  kUnpackFailed = 24,         // the archive tool could not be started or failed
  kDriveNotSetUp = 25,        // a drive the run needs is mapped by no DOS_DRIVE_ variable
};

// What one run has been told and has found out.
struct Installation {
  std::string answer;  // the last answer, in capitals
  dos::Version dos_version{};
  std::string source_drive;  // "A:" or "B:"
  std::string target;        // in capitals, trailing blanks removed
  std::string copied_line;   // the first line of the source drive's WYN.X01
  std::string unpack_arguments;
  std::uint8_t key = 0;  // the key pressed at the floppy start screen
};

void StartInstaller();  // console, error state, country, console layer
InstallEnd InstallerRun();

// A drive the run needs that no variable maps is said in words, naming the
// variable to set, before the run goes on to use it (else only the archive
// tool would fail, after the target directory was made): false then.
bool DriveSetUp(char letter, std::string_view stands_for);

InstallEnd HardDiskInstallation(Installation& run);
InstallEnd FloppyInstallation(Installation& run);

}  // namespace install
