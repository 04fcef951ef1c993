#include "runtime/stop.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/exit_codes.h"
#include "platform/posix.h"

namespace runtime {

void StopWhenAsked() {
  if (!dos::BreakPending()) return;
  dos::RunExitSteps();
  std::exit(exit_code::kDone);
}

void HoldStops() {
  const sigset_t breaks = dos::BreakSignals();
  pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
}

void HearStops() {
  const sigset_t breaks = dos::BreakSignals();
  pthread_sigmask(SIG_UNBLOCK, &breaks, nullptr);
}

int AwaitReady(struct pollfd* fds, nfds_t count, int timeout_ms) {
  const sigset_t breaks = dos::BreakSignals();
  sigset_t outside, inside;
  pthread_sigmask(SIG_BLOCK, &breaks, &outside);
  inside = outside;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&breaks, signal) == 1) sigdelset(&inside, signal);
  }
  int ready = -1;
  int error = EINTR;
  if (!dos::BreakPending()) {
    struct timespec timeout {
      timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L
    };
    ready = posix::Ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &inside);
    error = errno;
  }
  pthread_sigmask(SIG_SETMASK, &outside, nullptr);
  StopWhenAsked();
  errno = error;
  return ready;
}

}  // namespace runtime
