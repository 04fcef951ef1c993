// The program side of interrupt 53h: the memory object and the one call.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/int53.h"
#include "platform/int53_wire.h"

namespace int53 {
namespace {

int connection = -1;  // to the run time, from Attach on

void Drop() {
  if (connection >= 0) close(connection);
  connection = -1;
}

bool SendAttach(const std::uint8_t* request, int memory_fd) {
  int cwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (cwd < 0) return false;
  const int fds[wire::kAttachFds] = {memory_fd, STDIN_FILENO, STDOUT_FILENO, cwd};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  struct iovec part {
    const_cast<std::uint8_t*>(request), wire::kRequestSize
  };
  struct msghdr message {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(header), fds, sizeof fds);
  ssize_t sent;
  do { sent = sendmsg(connection, &message, MSG_NOSIGNAL); } while (sent < 0 && errno == EINTR);
  close(cwd);
  return sent == static_cast<ssize_t>(wire::kRequestSize);
}

// The reply to the request just sent; false when the run time is gone.
bool Receive(Registers* regs, CallOutcome* outcome) {
  std::uint8_t reply[wire::kReplySize + 1];
  ssize_t got;
  do { got = recv(connection, reply, sizeof reply, 0); } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(wire::kReplySize)) return false;
  return wire::DecodeReply(reply, regs, outcome);
}

}  // namespace

ProgramMemory::ProgramMemory(std::size_t size_in_bytes) {
  size_ = (size_in_bytes + 15) / 16 * 16;
  if (size_ == 0) size_ = 16;
  if (size_ > kMaxMemory) size_ = kMaxMemory;
  fd_ = memfd_create("program-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  void* mapped = MAP_FAILED;
  if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(size_)) == 0) {
    mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  }
  // The run time maps the object too: sealed, it cannot shrink under it.
  if (mapped == MAP_FAILED ||
      fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    std::perror("program memory");
    std::abort();
  }
  base_ = static_cast<std::uint8_t*>(mapped);
}

ProgramMemory::~ProgramMemory() {
  munmap(base_, size_);
  close(fd_);
}

std::uint8_t* ProgramMemory::At(std::uint16_t segment, std::uint16_t offset) {
  const std::size_t at = std::size_t{segment} * 16 + offset;
  return at < size_ ? base_ + at : nullptr;
}

CallOutcome Interrupt53(ProgramMemory& memory, Registers& regs) {
  std::uint8_t request[wire::kRequestSize];
  wire::EncodeRequest(regs, request);
  const bool attach = regs.BH() == kAttachGroup;
  if (attach) {
    Drop();
    std::string path, error;
    if (!wire::SocketPath(false, &path, &error)) return {};
    connection = wire::Connect(path);
    if (connection < 0) return {};
    if (!SendAttach(request, memory.Fd())) {
      Drop();
      return {};
    }
  } else {
    if (connection < 0) return {Resume::kProgramEnd, kExitRunTimeLost};
    ssize_t sent;
    do {
      sent = send(connection, request, sizeof request, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) {
      Drop();
      return {Resume::kProgramEnd, kExitRunTimeLost};
    }
  }
  Registers answer;
  CallOutcome outcome;
  if (!Receive(&answer, &outcome)) {
    Drop();
    // A refused or vanished Attach leaves DX as it was: the run time is absent.
    if (attach) return {};
    return {Resume::kProgramEnd, kExitRunTimeLost};
  }
  regs = answer;
  if (outcome.resume == Resume::kProgramEnd) Drop();
  return outcome;
}

}  // namespace int53
