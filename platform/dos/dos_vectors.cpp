// Interrupt vectors (DOS function 35h). Only interrupt 53h, the resident
// run time's, is ever set on this host: it points somewhere when the run
// time's socket is there and answers, and is empty otherwise.
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/int53/int53_wire.h"

namespace dos {

InterruptVector GetInterruptVector(std::uint8_t number) {
  if (number != 0x53) return {};
  std::string path, error;
  if (!int53::wire::SocketPath(false, &path, &error)) return {};
  const int probe = int53::wire::Connect(path);
  if (probe < 0) return {};
  close(probe);
  return {0x0C53, 0x0100};  // where the run time's handler would lie
}

}  // namespace dos
