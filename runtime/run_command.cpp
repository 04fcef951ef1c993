// RunCommand: the text goes to the command interpreter that COMSPEC names
// in the program's environment (which is the run time's environment while
// it serves the program), as "/C", a blank and the text. The interpreter
// is started as a program with an argument vector, never through a host
// shell. Without COMSPEC our own interpreter, dos-command, is used: beside
// the run time in the build tree, in the suite's helper directory once
// installed.
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/dos.h"
#include "runtime/operations.h"

namespace runtime {
namespace {

std::string OwnInterpreter() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "dos-command";
  const std::string self(path, static_cast<std::size_t>(length));
  const std::string dir = self.substr(0, self.rfind('/') + 1);
  const std::string beside = dir + "dos-command";
  if (access(beside.c_str(), X_OK) == 0) return beside;
  return dir + HELPER_DIR_FROM_BIN "/dos-command";
}

}  // namespace

void RunCommandText(const std::string& command) {
  const std::string arguments = "/C " + command;
  int exit_code = 0;
  // The command's outcome is not reported, as the run time never did.
  const std::string comspec = dos::GetEnv("COMSPEC");
  if (!comspec.empty()) {
    dos::ExecProgram(comspec, arguments, &exit_code);
  } else {
    dos::ExecHostProgram(OwnInterpreter(), arguments, &exit_code);
  }
}

}  // namespace runtime
