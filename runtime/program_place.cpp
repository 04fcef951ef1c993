// The run time's own place and the program's, swapped around each program.
#include "runtime/program_place.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/int53/int53_wire.h"
#include "platform/host/posix.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"

extern char** environ;

namespace runtime {
namespace {

// The run time's own place, put back after each program.
struct OwnPlace {
  int input = -1, output = -1;           // its standard input and output
  std::vector<std::string> environment;  // its environment
  mode_t umask = 077;                    // its file mode mask, while a program has its place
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

// The umask of the program on the other end of `connection`, so that the
// files the run time makes for it (a new table, an export) get the mode the
// program would have given them. Read from the kernel's record of the
// process (the peer's pid from the socket, its "Umask:" status line) rather
// than asked of the program: the Attach says nothing of it. When that
// cannot be read (a kernel before 4.7, no /proc, a peer of another user),
// 022, the mask programs are commonly started with: the owner writes,
// everyone may read, as before the run time served them - never the run
// time's own 077, which would lock the rest of an office out.
mode_t ProgramUmask(int connection) {
  constexpr mode_t kCommonUmask = 022;
  const int pid = int53::wire::PeerProcessOfOurs(connection);
  if (pid == 0) return kCommonUmask;
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  const int status = posix::Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (status < 0) return kCommonUmask;
  std::string text(4096, '\0');  // the line comes second, after the name
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t got =
        posix::Pread(status, text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  posix::Close(status);
  text.resize(have);
  constexpr std::string_view kLine = "\nUmask:";
  const std::size_t at = text.find(kLine);
  if (at == std::string::npos) return kCommonUmask;
  const char* digits = text.c_str() + at + kLine.size();
  char* end = nullptr;
  const unsigned long mask = std::strtoul(digits, &end, 8);
  if (end == digits || (*end != '\n' && *end != '\0') || mask > 0777) return kCommonUmask;
  return static_cast<mode_t>(mask);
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
  own.umask = posix::Umask(ProgramUmask(session.connection));
  posix::Dup2(fds[AttachFd::kInputFd], STDIN_FILENO);
  posix::Dup2(fds[AttachFd::kOutputFd], STDOUT_FILENO);
  screen::Bind(session.keyboard, session.connection);
  return true;
}

void GiveProgramPlaceBack(Session& session) {
  screen::Unbind(session.keyboard);
  posix::Dup2(own.input, STDIN_FILENO);
  posix::Dup2(own.output, STDOUT_FILENO);
  posix::Umask(own.umask);  // the socket's, the lock's and the log's stay private
  RestoreOwnPlace();
}

}  // namespace runtime
