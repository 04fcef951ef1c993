// Runs a test program as a child process and collects its standard output
// and exit status; `signal_on` sends a signal once that text has appeared.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Gives the child a pipe as its standard output, reads the pipe to its end and only then waits for
// the child, so one that writes more than the pipe holds cannot block against a waiting parent.
extern char** environ;

struct ChildResult {
  std::string out;
  // Also stays -1, with `signal` at 0, when the pipe or the spawn failed.
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;
};

inline ChildResult RunChild(const std::vector<std::string>& args, const std::string& signal_on = {},
                            int signal_to_send = SIGTERM) {
  ChildResult result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent kept this write end open, read would never report the end of the output.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return result;
  }
  // With no text to wait for, the signal counts as already sent.
  bool sent = signal_on.empty();
  char buffer[512];
  for (;;) {
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.out.append(buffer, static_cast<size_t>(got));
    // Searches all the output so far, since a read may end inside the text: "rea", then "dy".
    if (!sent && result.out.find(signal_on) != std::string::npos) {
      kill(pid, signal_to_send);
      sent = true;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
