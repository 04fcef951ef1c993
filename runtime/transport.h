// The run time's side of the interrupt 53h transport: receiving one request
// with the descriptors it carries, answering it, and mapping the memory a
// program passes at Attach. The encoding of both messages lives in
// platform/int53_wire.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/int53/int53.h"

namespace runtime {

// One message from the program: its bytes and the descriptors it carried.
// A message longer than `size`, or with more descriptors than fit, gives
// size + 1. A stop asked for (--stop) is acted on while it waits; after
// patience_ms (-1: no limit) without a message it gives -1 with EAGAIN.
ssize_t Receive(int connection, std::uint8_t* bytes, std::size_t size, std::vector<int>* fds,
                int patience_ms = -1);
void CloseAll(std::vector<int>& fds);
// The answer to a call; false when it could not be sent.
bool Reply(int connection, const int53::Registers& regs, int53::CallOutcome outcome);
// The program's memory, mapped; only a sealed memory object is taken, so
// that it cannot shrink under the run time. Null when it is not one.
std::uint8_t* MapMemory(int fd, std::size_t* size);

}  // namespace runtime
