// The run time's own place and the program's, swapped around each program.
#include "runtime/program_place.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>

#include "platform/dos.h"
#include "platform/int53_wire.h"
#include "platform/posix.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"

extern char** environ;

namespace runtime {
namespace {

// The run time's own place, put back after each program.
struct OwnPlace {
  int input = -1, output = -1;           // its standard input and output
  std::vector<std::string> environment;  // its environment
};
OwnPlace own;

void SetEnvironment(const std::vector<std::string>& strings) {
  clearenv();
  for (const std::string& entry : strings) {
    const std::size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string::npos) continue;
    setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
  }
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> strings;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    strings.emplace_back(*entry);
  }
  return strings;
}

void RestoreOwnPlace() {
  if (posix::Chdir("/") != 0) {
    // the root is always there
  }
  SetEnvironment(own.environment);
  dos::ReloadDrives();
}

}  // namespace

void KeepOwnPlace() {
  own.input = posix::Fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  own.output = posix::Fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  own.environment = CurrentEnvironment();
}

bool TakeProgramPlace(Session& session, std::vector<int>& fds) {
  using int53::wire::AttachFd;
  struct stat info {};
  if (posix::Fstat(fds[AttachFd::kDirectoryFd], &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::vector<std::string> environment;
  try {
    environment = session.image.Environment();
  } catch (const RunTimeFailure&) {
    // the header lies outside the memory: reported once the screen is bound
  }
  if (posix::Fchdir(fds[AttachFd::kDirectoryFd]) != 0) return false;
  SetEnvironment(environment);
  dos::ReloadDrives();
  // A directory on no drive is refused as every program refuses it: the
  // program would read and write the files of another drive.
  std::string problem;
  if (!dos::WorkingDirectoryOnDrive(&problem)) {
    problem += '\n';
    if (posix::Write(fds[AttachFd::kOutputFd], problem.data(), problem.size()) < 0) {
      // the program's output is gone as well
    }
    RestoreOwnPlace();
    return false;
  }
  posix::Dup2(fds[AttachFd::kInputFd], STDIN_FILENO);
  posix::Dup2(fds[AttachFd::kOutputFd], STDOUT_FILENO);
  screen::Bind(session.keyboard, session.connection);
  return true;
}

void GiveProgramPlaceBack(Session& session) {
  screen::Unbind(session.keyboard);
  posix::Dup2(own.input, STDIN_FILENO);
  posix::Dup2(own.output, STDOUT_FILENO);
  RestoreOwnPlace();
}

}  // namespace runtime
