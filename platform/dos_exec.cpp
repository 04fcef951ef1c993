// Program execution: the child gets the words of the argument text as its
// arguments, exactly as typed (no shell, no quoting, no wild cards), and the
// caller's environment.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/crt.h"
#include "platform/dos_internal.h"
#include "platform/host.h"

extern char** environ;

namespace dos {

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
  return ExecHostProgram(resolved.host_path, args, exit_code);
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
