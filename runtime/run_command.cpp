// RunCommand: the text goes to the command interpreter that COMSPEC names
// in the program's environment (which is the run time's environment while
// it serves the program), as "/C", a blank and the text. The interpreter
// is started as a program with an argument vector, never through a host
// shell. Without COMSPEC our own interpreter, dos-command, is used (as
// dos::OwnProgramPath finds it); a COMSPEC naming the MS-DOS COMMAND.COM
// runs it too, in its place.
#include <string>

#include "platform/dos.h"
#include "runtime/operations.h"

namespace runtime {

void RunCommandText(const std::string& command) {
  const std::string arguments = "/C " + command;
  int exit_code = 0;
  // The command's outcome is not reported, as the run time never did.
  const std::string comspec = dos::GetEnv("COMSPEC");
  if (!comspec.empty()) {
    dos::ExecProgram(comspec, arguments, &exit_code);
  } else {
    dos::ExecHostProgram(dos::OwnProgramPath("dos-command"), arguments, &exit_code);
  }
}

}  // namespace runtime
