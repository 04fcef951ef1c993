// How the run time stops: on SIGTERM (what --stop sends), SIGINT or SIGHUP.
// The signal is only noted when it arrives; wherever the run time is about
// to wait (for a connection, a call or a key) it looks, and when one came
// its exit steps run (the served program's tables closed, its terminal
// given back, the socket removed) and it ends with 0: a stop asked for is
// its ordinary end.
#pragma once

namespace runtime {

void StopWhenAsked();

}  // namespace runtime
