// The resident server: its rendezvous (socket and lock file), the start
// into the background, the stop, and the serving of one program at a time.
#pragma once

#include <string>

namespace runtime {

// Exit codes of the xbase-runtime command itself.
enum ServerExit : int {
  kServerDone = 0,        // serving in the background, already loaded, or stopped
  kServerNotRunning = 1,  // --stop: no run time was running
  kServerNoPlace = 2,     // no safe place for the socket, or it could not be made
};

// Starts serving: the socket is bound and listening before this returns.
// In the background (the caller's process ends with 0 once the server
// serves) unless `foreground`.
int StartServer(bool foreground);
// Stops the running server (SIGTERM) and waits until it has ended.
int StopServer();

// Whether a peer of this user id may use the run time.
bool PeerAdmitted(unsigned peer_uid, unsigned own_uid);

}  // namespace runtime
