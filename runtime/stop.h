// How the run time stops: on SIGTERM (what --stop sends), SIGINT or SIGHUP.
// The signal is only noted when it arrives; wherever the run time is about
// to wait (for a connection, a call or a key) it looks, and when one came
// its exit steps run (the served program's tables closed, its terminal
// given back, the socket removed) and it ends with 0: a stop asked for is
// its ordinary end. The waits themselves go through AwaitReady, so that a
// signal that comes between the look and the wait still ends the wait.
#pragma once

#include <poll.h>

namespace runtime {

void StopWhenAsked();

// During the start, before the exit steps are in place, the terminating
// signals are held (HoldStops); Serve lets them through again (HearStops)
// once they can be acted on, so that a stop that came meanwhile is acted
// on at the first wait instead of killing the run time on the spot.
void HoldStops();
void HearStops();

// poll() for the run time's waits (timeout_ms -1: none), with a stop asked
// for acted on at once, also one whose signal comes just as the wait
// begins: the terminating signals are blocked from the look at the flag
// until ppoll unblocks them for the wait itself. Returns what poll returns
// (-1 with EINTR for another signal, e.g. a resize).
int AwaitReady(struct pollfd* fds, nfds_t count, int timeout_ms);

}  // namespace runtime
