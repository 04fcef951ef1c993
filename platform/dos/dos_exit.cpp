// The end of the program: exit steps and terminating signals.
//
// SIGINT, SIGTERM and SIGHUP are caught without SA_RESTART: the handler only
// notes the signal, so a blocking read or sleep returns EINTR and the layer
// above reaches its next safe point, where PollBreak runs the exit steps and
// ends the program with exit code 128 + the signal number (130, 143, 129).
// A second terminating signal while the first is still pending ends the
// program at once, without the steps, so a program that never reaches a
// safe point can still be stopped. SIGPIPE is ignored (see CatchSignals).
// The waits for a key go through AwaitReady, which a signal ends even when
// it comes between the last look and the wait.
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace dos {
namespace {

// The exit steps' state: the steps, the signal noted (by the handler) and
// not yet acted on, whether the steps run from exit(), and whether they are
// running (a signal no longer cuts one short then).
struct ExitState {
  // Never destroyed: the steps still run from exit(), after static objects
  // made later are gone.
  std::vector<ExitStep>* steps = nullptr;
  volatile std::sig_atomic_t pending_signal = 0;
  bool in_atexit = false;
  bool ending = false;
  bool signals_caught = false;  // the handlers are in
  bool at_exit_registered = false;
};
ExitState exiting;

std::vector<ExitStep>& Steps() {
  if (exiting.steps == nullptr) exiting.steps = new std::vector<ExitStep>;
  return *exiting.steps;
}

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

void NoteSignal(int signal) {
  if (exiting.pending_signal != 0) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);
    return;
  }
  exiting.pending_signal = signal;
}

void CatchSignals() {
  if (exiting.signals_caught) return;
  exiting.signals_caught = true;
  for (int signal : kBreakSignals) {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: waits end with EINTR
    sigaction(signal, &action, nullptr);
  }
  // A reader that went away (a closed pipe) makes writes fail with EPIPE
  // instead of killing the program before its steps have run.
  std::signal(SIGPIPE, SIG_IGN);
}

// A program that returns from main still runs its steps.
void StepsAtExit() {
  exiting.in_atexit = true;
  RunExitSteps();
}

}  // namespace

void AddExitStep(ExitStep step) {
  if (!exiting.at_exit_registered) {
    exiting.at_exit_registered = true;
    std::atexit(StepsAtExit);
  }
  CatchSignals();
  Steps().push_back(step);
}

// Each step is taken off the list before it runs: a step that itself ends
// the program (a report from inside a step) goes on with the earlier ones
// and never runs twice.
void RunExitSteps() {
  exiting.ending = true;
  while (!Steps().empty()) {
    ExitStep step = Steps().back();
    Steps().pop_back();
    step();
  }
}

void Terminate(int exit_code) {
  RunExitSteps();
  std::fflush(nullptr);
  if (exiting.in_atexit) _exit(exit_code & 0xFF);  // exit() may not be called again
  std::exit(exit_code & 0xFF);
}

bool BreakPending() { return exiting.pending_signal != 0; }

sigset_t BreakSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : kBreakSignals) sigaddset(&signals, signal);
  return signals;
}

int AwaitReady(struct pollfd* fds, nfds_t count, int timeout_ms) {
  const sigset_t breaks = BreakSignals();
  sigset_t outside, inside;
  pthread_sigmask(SIG_BLOCK, &breaks, &outside);
  inside = outside;
  for (int signal : kBreakSignals) sigdelset(&inside, signal);
  int ready = -1;
  int error = EINTR;
  if (exiting.pending_signal == 0 || exiting.ending) {
    struct timespec timeout {
      timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L
    };
    ready = platform::host::Host().ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &inside);
    error = errno;
  }
  pthread_sigmask(SIG_SETMASK, &outside, nullptr);
  errno = error;
  return ready;
}

void PollBreak() {
  if (exiting.pending_signal == 0 || exiting.ending) return;
  Terminate(128 + exiting.pending_signal);
}

}  // namespace dos
