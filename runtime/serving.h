// The serving loop: one program at a time. A program is served from its
// Attach (which brings its memory, terminal and directory) to its Detach,
// its death or the end of its program; the next connection waits in the
// socket's backlog until then.
#pragma once

#include <string>

namespace runtime {

// Serves every connection of the listening socket until a stop is asked
// for; the exit step then closes the program's tables and removes the
// socket.
[[noreturn]] void Serve(int listener, const std::string& socket_path);

}  // namespace runtime
