// Program execution: the child gets the words of the argument text as its
// arguments, exactly as typed (no shell, no quoting, no wild cards), and the
// caller's environment. A program on a drive is an MS-DOS program, which
// cannot run on the host: the two a product diskette and the run time
// start have our own programs as stand-ins, and nothing from a drive is
// ever started as a host program.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "platform/dos/dos_image.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_tree.h"
#include "platform/dos/exit_codes.h"
#include "platform/host/host.h"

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

// The handover of the terminal around a child (SetChildHandover).
ChildHandover child_handover;

void BeginChild() {
  if (child_handover.begin != nullptr) child_handover.begin();
}
void EndChild() {
  if (child_handover.end != nullptr) child_handover.end();
}

}  // namespace

void SetChildHandover(ChildHandover handover) { child_handover = handover; }

std::string OwnProgramPath(std::string_view program) {
  char self[PATH_MAX];
  if (platform::host::Host().realpath("/proc/self/exe", self) == nullptr) return std::string(program);
  std::string dir(self);
  dir.erase(dir.rfind('/') + 1);
  const std::string beside = dir + std::string(program);
  struct ::stat info {};
  if (platform::host::Host().stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return beside;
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
  if (resolved.parts.empty()) return kAccessDenied;
  // A plain file of the drive, looked at and never opened: a FIFO, a
  // device or a directory is refused at once, a link only where it leads
  // beneath the drive's root.
  struct ::stat target = resolved.entry;  // an image's entry: no links there
  const std::vector<std::string> above(resolved.parts.begin(), resolved.parts.end() - 1);
  if (!detail::IsImageDrive(resolved.drive)) {
    if (Word error =
            tree::Followed(resolved.drive, above, resolved.last(), resolved.entry, &target);
        error != kOk)
      return error;
  }
  if (!S_ISREG(target.st_mode)) return kAccessDenied;
  // Whatever the file holds (an MS-DOS program, a host program, a script),
  // its name alone decides: nothing on a drive runs as a host program.
  const std::string name = detail::Capitals(resolved.last());
  for (const StandIn& stand_in : kStandIns) {
    if (name == stand_in.dos_name) {
      return ExecHostProgram(OwnProgramPath(stand_in.program), args, exit_code);
    }
  }
  std::string full;
  if (ExpandName(program, &full) != kOk) full = std::string(program);
  BeginChild();
  std::fflush(nullptr);
  std::fprintf(stderr,
               "%s is an MS-DOS program, which cannot run here (only PKUNZIP.EXE and "
               "COMMAND.COM have stand-ins)\n",
               full.c_str());
  std::fflush(stderr);
  EndChild();
  *exit_code = exit_code::kDosProgram;
  return kOk;
}

Word ExecHostProgram(const std::string& host_path, std::string_view args, int* exit_code) {
  *exit_code = 0;
  std::string path = host_path;  // a missing or unusable one: the spawn says why

  std::vector<std::string> words = detail::ArgumentWords(args);
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);  // our buffered output comes before the child's
  // The child gets the terminal in its ordinary modes, at the console cursor.
  BeginChild();
  // The child starts where this program is now, on the diskettes now in
  // its drives: no host directory says so when the drive is an image.
  std::vector<std::string> settings;
  std::vector<std::pair<std::string, std::string>> overrides = image::ChildDrives();
  if (image::AnyAttached() || !GetEnv("DOS_START").empty())
    overrides.emplace_back("DOS_START", std::string(1, CurrentDrive()) + ":" + CurrentDir(CurrentDrive()));
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    const std::string name = setting.substr(0, setting.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    if (!replaced) settings.push_back(setting);
  }
  for (const auto& [key, value] : overrides) settings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (platform::host::Host().spawn(&child, path.c_str(), argv.data(), envp.data()) != 0) {
    const int spawn_error = errno;
    EndChild();
    return detail::FromErrno(spawn_error, detail::Step::kExec);
  }
  int status = 0;
  // A signal for us (the child got it as well) does not stop the wait.
  const pid_t waited = detail::Retry([&] { return platform::host::Host().waitpid(child, &status, 0); });
  const int wait_error = errno;
  EndChild();
  if (waited < 0) return detail::FromErrno(wait_error, detail::Step::kExec);
  if (WIFEXITED(status)) {
    *exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    *exit_code = 128 + WTERMSIG(status);  // as a shell reports it
  }
  return kOk;
}

}  // namespace dos
