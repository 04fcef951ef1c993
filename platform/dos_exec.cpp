// Program execution: the child gets the words of the argument text as its
// arguments, exactly as typed (no shell, no quoting, no wild cards), and the
// caller's environment. MS-DOS programs cannot run on the host: the two a
// product diskette and the run time start have our own programs as
// stand-ins.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "platform/crt.h"
#include "platform/dos_internal.h"
#include "platform/exit_codes.h"
#include "platform/host.h"

extern char** environ;

namespace dos {
namespace {

// The MS-DOS programs that our own programs stand in for.
struct StandIn {
  const char* dos_name;  // the program file's name, in capitals
  const char* program;   // ours, as OwnProgramPath finds it
};
constexpr StandIn kStandIns[] = {
    {"PKUNZIP.EXE", "pkunzip"},
    {"COMMAND.COM", "dos-command"},
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A .COM file, or a file whose first two bytes are an MS-DOS program's mark.
bool IsDosProgram(const std::string& host_path, const std::string& name) {
  if (EndsWith(name, ".COM")) return true;
  const int fd =
      detail::Retry([&] { return host::Host().open(host_path.c_str(), O_RDONLY | O_CLOEXEC, 0); });
  if (fd < 0) return false;
  char mark[2] = {};
  const ssize_t got = detail::Retry([&] { return host::Host().read(fd, mark, sizeof mark); });
  host::Host().close(fd);
  return got == 2 && ((mark[0] == 'M' && mark[1] == 'Z') || (mark[0] == 'Z' && mark[1] == 'M'));
}

}  // namespace

std::string OwnProgramPath(std::string_view program) {
  char self[PATH_MAX];
  if (host::Host().realpath("/proc/self/exe", self) == nullptr) return std::string(program);
  std::string dir(self);
  dir.erase(dir.rfind('/') + 1);
  const std::string beside = dir + std::string(program);
  struct ::stat info {};
  if (host::Host().stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return beside;
  return dir + HELPER_DIR_FROM_BIN "/" + std::string(program);
}

std::vector<std::string> detail::ArgumentWords(std::string_view args) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < args.size()) {
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t')) ++i;
    size_t start = i;
    while (i < args.size() && args[i] != ' ' && args[i] != '\t') ++i;
    if (i > start) words.emplace_back(args.substr(start, i - start));
  }
  return words;
}

Word ExecProgram(std::string_view program, std::string_view args, int* exit_code) {
  *exit_code = 0;
  detail::Resolved resolved;
  if (Word error = detail::Resolve(program, &resolved); error != kOk) return error;
  if (!resolved.exists) return kFileNotFound;
  const std::string name = resolved.parts.empty() ? "" : detail::Capitals(resolved.parts.back());
  if (!IsDosProgram(resolved.host_path, name)) {
    return ExecHostProgram(resolved.host_path, args, exit_code);
  }
  for (const StandIn& stand_in : kStandIns) {
    if (name == stand_in.dos_name) {
      return ExecHostProgram(OwnProgramPath(stand_in.program), args, exit_code);
    }
  }
  std::string full;
  if (ExpandName(program, &full) != kOk) full = std::string(program);
  crt::BeginChild();
  std::fflush(nullptr);
  std::fprintf(stderr,
               "%s is an MS-DOS program, which cannot run here (only PKUNZIP.EXE and "
               "COMMAND.COM have stand-ins)\n",
               full.c_str());
  std::fflush(stderr);
  crt::EndChild();
  *exit_code = exit_code::kDosProgram;
  return kOk;
}

Word ExecHostProgram(const std::string& host_path, std::string_view args, int* exit_code) {
  *exit_code = 0;
  std::string path = host_path;
  struct ::stat info {};
  if (Word error = detail::HostStat(path, &info, detail::Step::kFile); error != kOk) {
    return error;
  }
  if (S_ISDIR(info.st_mode)) return kAccessDenied;

  std::vector<std::string> words = detail::ArgumentWords(args);
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);  // our buffered output comes before the child's
  // The child gets the terminal in its ordinary modes, at the console cursor.
  crt::BeginChild();
  pid_t child = 0;
  if (host::Host().spawn(&child, path.c_str(), argv.data(), environ) != 0) {
    const int spawn_error = errno;
    crt::EndChild();
    return detail::FromErrno(spawn_error, detail::Step::kExec);
  }
  int status = 0;
  // A signal for us (the child got it as well) does not stop the wait.
  const pid_t waited = detail::Retry([&] { return host::Host().waitpid(child, &status, 0); });
  const int wait_error = errno;
  crt::EndChild();
  if (waited < 0) return detail::FromErrno(wait_error, detail::Step::kExec);
  if (WIFEXITED(status)) {
    *exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    *exit_code = 128 + WTERMSIG(status);  // as a shell reports it
  }
  return kOk;
}

}  // namespace dos
