// What the fault runners share: the converter and the run time built with
// faults put into their host calls for the whole-program tests. Each reads
// its settings from the environment, tells the files of the data directory
// from the others, and may be killed at the nth call of one host call.
#pragma once

#include <signal.h>

#include <string>

namespace fault_points {

// The number the environment variable `name` holds; `otherwise` when it is
// unset or empty.
long long Setting(const char* name, long long otherwise);

// The path of the file open on `fd`, empty when the host cannot tell.
std::string PathOf(int fd);
// Whether the file open on `fd` lies beneath `directory` (ending in "/").
bool InDirectory(int fd, const std::string& directory);

// KILL_AT=call:n raises KILL_SIGNAL (9 when unset) just before the nth call
// of `call` is made; nothing when KILL_AT is unset.
struct Kill {
  std::string call;
  long long nth = 0;
  int signal = SIGKILL;
  long long calls = 0;

  static Kill FromEnvironment();
  // Counts one call of `name`; raises the signal at the nth.
  void Count(const char* name);
};

}  // namespace fault_points
