// The hard-disk installation: the source drive, the target directory
// (made on request), the one-line file, one unpack of the whole archive,
// and the completion screen with the target directory current.
#include <optional>

#include "console/screen.h"
#include "install/installer.h"
#include "install/one_line_file.h"
#include "install/screens.h"
#include "install/unpack.h"
#include "platform/screen/crt.h"
#include "support/errors.h"
#include "support/helpers.h"

namespace install {

namespace {

constexpr const char* kDefaultTarget = "C:\\CHURCH";

std::string AskSourceDrive(Installation& run) {
  crt::Write("Is Your Floppy Drive A: (Y/N) ...: ");
  run.answer = ReadAnswer();
  if (run.answer == "Y") return "A:";
  crt::WriteLn();
  crt::Write("What is your floppy drive? Enter A or B ...: ");
  run.answer = ReadAnswer();
  return run.answer + ":";
}

std::string AskTarget(Installation& run) {
  crt::WriteLn();
  crt::WriteLn("What Directory will you be installing this program to ...");
  crt::WriteLn("Example:  C:\\CHURCH");
  crt::WriteLn();
  crt::Write("Directory ==>> ");
  run.answer = ReadAnswer();
  const std::string target = console::TrimRight(run.answer);
  return target.empty() ? kDefaultTarget : target;
}

// A missing target directory, made when the user wants it; it is then made
// current, so that the one-line file lands in it as in an existing one.
// Nothing when the run goes on; else how it ends.
std::optional<InstallEnd> OfferToCreate(Installation& run) {
  support::Beep();
  crt::WriteLn();
  crt::WriteLn("Directory ==> " + run.target + " does not exist");
  crt::Write("Do you wish to create it (Y/N)?");
  run.answer = ReadAnswer();
  if (run.answer != "Y") {
    crt::WriteLn();
    crt::WriteLn("*** Install Aborted ***");
    return InstallEnd::kDone;  // the user declined
  }
  if (dos::MakeDir(run.target) != dos::kOk) {
    crt::WriteLn();
    crt::WriteLn("*** Install Aborted - Directory Not Created ***");
    return InstallEnd::kDirectoryNotCreated;
  }
  crt::WriteLn("Directory ==> " + run.target + " Created");
  support::CheckResult(dos::ChangeDir(run.target));
  return std::nullopt;
}

void ShowCompletion() {
  crt::ClrScr();
  crt::WriteLn();
  crt::WriteLn();
  WriteLines(kHardDiskDone);
  WriteLines(kConfigLines);
  WriteLines(kHardDiskDoneEnd);
}

}  // namespace

InstallEnd HardDiskInstallation(Installation& run) {
  crt::ClrScr();
  WriteLines(kBanner);
  WriteLines(kHardDiskTitle);
  crt::WriteLn();

  run.source_drive = AskSourceDrive(run);
  if (run.source_drive != "A:" && run.source_drive != "B:") {
    crt::WriteLn();
    crt::WriteLn("*** Install Aborted - Floppy Drive (" + run.source_drive + ") not A: or B:  ***");
    return InstallEnd::kBadFloppyDrive;
  }
  if (!DriveSetUp(run.source_drive[0], "the folder of the product diskette"))
    return InstallEnd::kDriveNotSetUp;

  run.target = AskTarget(run);
  if (run.target.size() < 3 || run.target.compare(1, 2, ":\\") != 0) {
    WriteLines(kTargetHint);
    return InstallEnd::kNoDriveInTarget;
  }
  if (dos::ChangeDir(run.target) != dos::kOk) {
    if (const auto end = OfferToCreate(run)) return *end;
  }

  CopyOneLineFile(run.source_drive, &run.copied_line);

  run.unpack_arguments = "-o " + run.source_drive + "\\WYN " + run.target;
  const std::string tool = run.source_drive + "PKUNZIP.EXE";
  const UnpackResult unpacked = RunArchiveTool(tool, run.unpack_arguments);
  if (!unpacked.Succeeded()) {
    // Below the tool's own lines, which stay on view.
    crt::WriteLnBelowChild("");
    crt::WriteLnBelowChild("*** Install Aborted - WYN 5.5 Is NOT Installed ***");
    crt::WriteLnBelowChild(FailureText(tool, unpacked, false));
    return InstallEnd::kUnpackFailed;
  }

  support::CheckResult(dos::ChangeDir(run.target));
  ShowCompletion();
  return InstallEnd::kDone;
}

}  // namespace install
