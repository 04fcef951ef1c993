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
    if (!wire::SendAttach(connection, request, memory.Fd())) {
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
