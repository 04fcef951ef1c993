// Receiving and answering interrupt 53h calls over the program's connection.
#include "runtime/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/int53/int53_wire.h"
#include "platform/host/posix.h"
#include "runtime/stop.h"

namespace runtime {
namespace {

// Carries one call at a time over a socket: Receive takes in a request with the descriptors
// attached to it, Reply sends the encoded registers and outcome back, and MapMemory turns a passed
// descriptor into shared memory. Receive first looks without blocking for a short while, then
// sleeps in AwaitMessage until data, the deadline or a failed poll. Descriptors collected by
// Receive are the caller's to close, with CloseAll.
constexpr int kMaxPassedFds = 8;

enum class Wait { kReady, kTimedOut, kFailed };

// Waits until the connection has a message (or has ended), or until
// patience_ms (-1: no limit) went by.
Wait AwaitMessage(int connection, std::chrono::steady_clock::time_point until, int patience_ms) {
  for (;;) {
    int timeout = -1;
    if (patience_ms >= 0) {
      // Rounded up, so that 0.4 ms left becomes a timeout of 1 and not 0, which would make the
      // loop spin until the deadline. Working it out anew from the fixed deadline keeps
      // interruptions from lengthening the wait.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wait::kTimedOut;
      timeout = static_cast<int>(left.count());
    }
    struct pollfd watch {
      connection, POLLIN, 0
    };
    const int ready = AwaitReady(&watch, 1, timeout);
    if (ready > 0) return Wait::kReady;
    if (ready < 0 && errno != EINTR) return Wait::kFailed;  // no memory for the poll
  }
}

}  // namespace

ssize_t Receive(int connection, std::uint8_t* bytes, std::size_t size, std::vector<int>* fds,
                int patience_ms) {
  fds->clear();
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
  struct iovec part {
    bytes, size
  };
  struct msghdr message {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const auto receive = [&](int flags) {
    // recvmsg overwrites this length with what it delivered, so each retry has to restore it.
    message.msg_controllen = sizeof control;
    return posix::Recvmsg(connection, &message, MSG_CMSG_CLOEXEC | flags);
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  // A program's next call mostly comes within microseconds of the last
  // answer: it is looked for a little while before the wait.
  const auto spin_until = std::chrono::steady_clock::now() + int53::wire::LookBeforeWaiting();
  ssize_t got;
  do {
    got = receive(MSG_DONTWAIT);
  } while (got < 0 && (errno == EAGAIN || errno == EINTR) &&
           std::chrono::steady_clock::now() < spin_until);
  while (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    const Wait wait = AwaitMessage(connection, until, patience_ms);
    if (wait == Wait::kTimedOut) {
      errno = EAGAIN;
      return -1;
    }
    // The wait is the ppoll, never the receive; only when the poll itself
    // failed does the receive wait as it can.
    got = receive(wait == Wait::kReady ? MSG_DONTWAIT : 0);
    if (got >= 0 || errno != EINTR) break;
  }
  if (got >= 0) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // On 64-bit Linux CMSG_LEN(0) is 16, so a length of 24 means two descriptors.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds->push_back(fd);
      }
    }
    // Checked after the descriptors are collected, so those of a cut message are in fds as well
    // and the caller must still close them.
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) got = static_cast<ssize_t>(size) + 1;
  }
  return got;
}

void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) posix::Close(fd);
  fds.clear();
}

// MSG_NOSIGNAL turns a vanished program into a false result where SIGPIPE would by default end the
// process; a short send counts as failure too.
bool Reply(int connection, const int53::Registers& regs, int53::CallOutcome outcome) {
  std::uint8_t reply[int53::wire::kReplySize];
  int53::wire::EncodeReply(regs, outcome, reply);
  ssize_t sent;
  do {
    sent = posix::Send(connection, reply, sizeof reply, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof reply);
}

std::uint8_t* MapMemory(int fd, std::size_t* size) {
  struct stat info {};
  if (posix::Fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const int seals = posix::Fcntl(fd, F_GET_SEALS, 0);
  // Touching a mapped page past an object's end raises SIGBUS, hence the demand for the shrink
  // seal. F_GET_SEALS fails on files without seal support, and those are refused too.
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return nullptr;
  if (info.st_size < 16 ||
      static_cast<std::size_t>(info.st_size) > int53::ProgramMemory::kMaxMemory)
    return nullptr;
  *size = static_cast<std::size_t>(info.st_size);
  void* mapped = posix::Mmap(*size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
}

}  // namespace runtime
