// RunCommand: the text goes to the command interpreter that COMSPEC names
// in the program's environment (which is the run time's environment while
// it serves the program), as "/C", a blank and the text. The interpreter
// is started as a program with an argument vector, never through a host
// shell. Without COMSPEC our own interpreter, dos-command, is used (as
// dos::OwnProgramPath finds it); a COMSPEC naming the MS-DOS COMMAND.COM
// runs it too, in its place.
//
// The command's own outcome is not reported, as the run time never did;
// an interpreter that cannot be started at all is a run-time error, since
// the program's next steps rely on the command having run.
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"
#include "runtime/operations.h"
#include "runtime/run_errors.h"

namespace runtime {
namespace {

std::string WhyNotStarted(dos::Word code) {
  switch (code) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: return "it is not there";
    case dos::kAccessDenied: return "it may not be run";
    case dos::kInvalidFormat: return "it is no program of this computer";
    default: return "DOS error " + std::to_string(code);
  }
}

}  // namespace

void RunCommandText(const std::string& command) {
  const std::string arguments = "/C " + command;
  int exit_code = 0;
  const std::string comspec = dos::GetEnv("COMSPEC");
  const std::string interpreter = comspec.empty() ? dos::OwnProgramPath("dos-command") : comspec;
  const dos::Word code = comspec.empty()
                             ? dos::ExecHostProgram(interpreter, arguments, &exit_code)
                             : dos::ExecProgram(comspec, arguments, &exit_code);
  if (code != dos::kOk)
    Fail(RunError::kNoInterpreter, interpreter + "\n" + WhyNotStarted(code) + "; the command \"" +
                                       command + "\" was not run");
  // An MS-DOS program other than COMMAND.COM has no stand-in here.
  if (exit_code == exit_code::kDosProgram)
    Fail(RunError::kNoInterpreter, interpreter + "\nit is an MS-DOS program, which cannot run " +
                                       "here; the command \"" + command + "\" was not run");
}

}  // namespace runtime
