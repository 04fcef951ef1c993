/*
 * Turns a noted break signal into an orderly exit with kDone, and blocks or unblocks those signals
 * for the calling thread.
 */
#include "runtime/stop.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"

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
  const int ready = dos::AwaitReady(fds, count, timeout_ms);
  // Kept across the look for a stop, so that a caller given -1 still reads the wait's own errno.
  const int error = errno;
  StopWhenAsked();
  errno = error;
  return ready;
}

}  // namespace runtime
