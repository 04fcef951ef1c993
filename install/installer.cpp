// The start: banner, the DOS 2 advisory, the H/F question.
#include "install/installer.h"

#include "console/screen.h"
#include "install/screens.h"
#include "platform/screen/crt.h"
#include "support/country.h"
#include "support/errors.h"

namespace install {

void StartInstaller() {
  crt::Start();
  support::StartErrorState();
  support::DetectCountry();  // before any answer is put in capitals
  console::StartConsoleLayer(support::Country());
}

bool DriveSetUp(char letter, std::string_view stands_for) {
  const std::string drive(1, letter);
  dos::DirEntry root;
  if (dos::FindEntry(drive + ":\\", &root) == dos::kOk) return true;
  crt::WriteLn();
  crt::WriteLn("*** Install Aborted - Drive " + drive + ": is not set up ***");
  crt::WriteLn("Drive " + drive + ": is " + std::string(stands_for) + ". Set DOS_DRIVE_" + drive +
               " to it and");
  crt::WriteLn("start the installer again: DOS_DRIVE_" + drive + "=/path/to/folder wyn-installer");
  return false;
}

InstallEnd InstallerRun() {
  Installation run;
  crt::ClrScr();
  WriteLines(kBanner);
  crt::WriteLn(kStarRule);
  crt::WriteLn();
  run.dos_version = dos::DosVersion();
  if (run.dos_version.major == 2) WriteLines(kDos2Advisory);
  // The product diskette is in A: or B:; with neither mapped no answer helps.
  dos::DirEntry root;
  if (dos::FindEntry("B:\\", &root) != dos::kOk &&
      !DriveSetUp('A', "the folder of the product diskette")) {
    return InstallEnd::kDriveNotSetUp;
  }
  crt::Write("Are you Installing to a (H)ard or (F)loppy Disk  (H/F)? ");
  run.answer = ReadAnswer();
  if (run.answer == "H") return HardDiskInstallation(run);
  if (run.answer == "F") return FloppyInstallation(run);
  crt::WriteLn("***  Installation Aborted - Must be \"H\" or \"F\"  ***");
  return InstallEnd::kNotHardOrFloppy;
}

}  // namespace install
