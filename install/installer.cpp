// The start: banner, the DOS 2 advisory, the H/F question.
#include "install/installer.h"

#include "console/screen.h"
#include "install/screens.h"
#include "platform/crt.h"
#include "support/country.h"
#include "support/errors.h"

namespace install {

void StartInstaller() {
  crt::Start();
  support::StartErrorState();
  support::DetectCountry();  // before any answer is put in capitals
  console::StartConsoleLayer();
}

InstallEnd InstallerRun() {
  Installation run;
  crt::ClrScr();
  WriteLines(kBanner);
  crt::WriteLn(kStarRule);
  crt::WriteLn();
  run.dos_version = dos::DosVersion();
  if (run.dos_version.major == 2) WriteLines(kDos2Advisory);
  crt::Write("Are you Installing to a (H)ard or (F)loppy Disk  (H/F)? ");
  run.answer = ReadAnswer();
  if (run.answer == "H") return HardDiskInstallation(run);
  if (run.answer == "F") return FloppyInstallation(run);
  crt::WriteLn("***  Installation Aborted - Must be \"H\" or \"F\"  ***");
  return InstallEnd::kNotHardOrFloppy;
}

}  // namespace install
