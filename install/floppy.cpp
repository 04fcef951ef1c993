// The floppy installation: three passes of the archive tool onto the
// diskettes in B:, then B:\ current and the completion screen, or a screen
// naming the diskettes that could not be made.
#include <vector>

#include "install/installer.h"
#include "install/screens.h"
#include "install/unpack.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "support/errors.h"
#include "support/helpers.h"

namespace install {

namespace {

// Makes the diskettes one pass after another, each waiting for the user to insert a diskette
// before the archive tool runs. A failed pass does not stop the next ones; failures are collected
// and decide which closing screen and which end code follow. Escape on the start screen ends the
// run before anything is unpacked.
constexpr std::uint8_t kEsc = 27;
constexpr const char* kTool = "PKUNZIP.EXE";  // from the current directory

struct Pass {
  const char* heading;
  const char* request;
  const char* arguments;
  const char* diskette;
  const char* label;  // the diskette's line on the start screen
};

// The arguments go to PKUNZIP as they stand: -o overwrites existing files without asking, WYN is
// the archive, B: the destination, and the last word is a file to extract or, after @, a list of
// files.
constexpr Pass kPasses[] = {
    {"*             INSTALL WYN.EXE PROGRAM                         *",
     "Insert PROGRAM DISKETTE into B:", "-o WYN B: WYN.EXE", "PROGRAM DISKETTE",
     "Label #1:  PROGRAM DISKETTE"},
    {"*             INSTALL OVERLAY                                 *",
     "Insert OVERLAY DISKETTE into B:", "-o WYN B: @floppy", "OVERLAY DISKETTE",
     "Label #2:  OVERLAY DISKETTE"},
    {"*             INSTALL UTILITIES                               *",
     "Insert UTILITY DISKETTE into B:", "-o WYN B: @utility", "UTILITY DISKETTE",
     "Label #4:  UTILITY DISKETTE"},
};

// Points into kPasses, which lives as long as the program, so the entry stays valid after the loop
// that made it.
struct FailedPass {
  const Pass* pass;
  UnpackResult result;
};

UnpackResult RunPass(const Pass& pass, int number) {
  crt::ClrScr();
  crt::WriteLn();
  crt::WriteLn(kStarRule);
  crt::WriteLn(pass.heading);
  crt::WriteLn(kStarRule);
  support::Beep();
  crt::WriteLn(pass.request);
  crt::WriteLn();
  crt::WriteLn("Press <Enter> when ready......");
  crt::ReadLn();
  // A drive of numbered images takes the next one (made blank when there
  // is none); should that fail, the pass itself cannot write and says so.
  (void)dos::InsertDiskette('B', number);
  const UnpackResult result = RunArchiveTool(kTool, pass.arguments);
  if (!result.Succeeded()) {
    // Below the tool's own lines, held on view until the user goes on.
    crt::WriteLnBelowChild("");
    crt::WriteLnBelowChild(std::string("*** ") + pass.diskette + " NOT Complete ***");
    crt::WriteLnBelowChild(FailureText(kTool, result, false));
    crt::WriteLnBelowChild("Press Any Key to go on......");
    GetKey();
  }
  return result;
}

void ShowCompletion() {
  crt::WriteLn();
  WriteLines(kFloppyDone);
  WriteLines(kConfigLines);
  WriteLines(kFloppyDoneEnd);
}

void ShowIncomplete(const std::vector<FailedPass>& failed) {
  crt::WriteLn();
  crt::WriteLn(kStarRule);
  crt::WriteLn("*             WYN 5.5  - INSTALLATION NOT COMPLETE            *");
  crt::WriteLn(kStarRule);
  crt::WriteLn(kEmptyBoxLine);
  crt::WriteLn(BoxLine("These diskettes are incomplete:"));
  for (const FailedPass& f : failed) {
    crt::WriteLn(kEmptyBoxLine);
    crt::WriteLn(BoxLine(f.pass->label));
    crt::WriteLn(BoxLine("   " + FailureText(kTool, f.result, true)));
  }
  crt::WriteLn(kEmptyBoxLine);
  crt::WriteLn(BoxLine("Check the MEMBERSHIP DISKETTE and run the installation"));
  crt::WriteLn(BoxLine("again with new blank diskettes for these."));
  crt::WriteLn(kStarRule);
}

}  // namespace

InstallEnd FloppyInstallation(Installation& run) {
  crt::ClrScr();
  WriteLines(kBanner);
  if (!DriveSetUp('B', "the folder of the blank diskettes")) return InstallEnd::kDriveNotSetUp;
  WriteLines(kFloppyStart);
  run.key = GetKey();
  if (run.key == kEsc) {
    crt::WriteLn("*** Installation Aborted ***");
    return InstallEnd::kDone;
  }
  std::vector<FailedPass> failed;
  int number = 0;
  for (const Pass& pass : kPasses) {
    const UnpackResult result = RunPass(pass, ++number);
    if (!result.Succeeded()) failed.push_back({&pass, result});
  }
  support::CheckResult(dos::ChangeDir("B:\\"));
  crt::ClrScr();
  if (!failed.empty()) {
    ShowIncomplete(failed);
    return InstallEnd::kUnpackFailed;
  }
  ShowCompletion();
  return InstallEnd::kDone;
}

}  // namespace install
