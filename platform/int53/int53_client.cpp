// The program side of interrupt 53h: the memory object and the one call.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/int53/int53.h"
#include "platform/int53/int53_wire.h"

namespace int53 {
namespace {

constexpr int kNoticeAfterMs = 1000;
constexpr int kStoppedAfterMs = 3000;
constexpr char kEscape = 0x1B;

// The client's state: its connection to the run time (from Attach on) and
// who is told of a long Attach wait.
struct ClientState {
  int connection = -1;
  AttachWaitNotice wait_notice = nullptr;
};
ClientState client;

void Drop() {
  if (client.connection >= 0) platform::host::Host().close(client.connection);
  client.connection = -1;
}

// The reply to the request just sent, looked for a little while before
// the wait (wire::LookBeforeWaiting); false when the run time is gone.
bool Receive(Registers* regs, CallOutcome* outcome) {
  std::uint8_t reply[wire::kReplySize + 1];
  const auto look_until = std::chrono::steady_clock::now() + wire::LookBeforeWaiting();
  ssize_t got;
  do {
    got = platform::host::Host().recv(client.connection, reply, sizeof reply, MSG_DONTWAIT);
  } while (got < 0 && (errno == EAGAIN || errno == EINTR) &&
           std::chrono::steady_clock::now() < look_until);
  while (got < 0 && (errno == EAGAIN || errno == EINTR))
    got = platform::host::Host().recv(client.connection, reply, sizeof reply, 0);
  if (got != static_cast<ssize_t>(wire::kReplySize)) return false;
  return wire::DecodeReply(reply, regs, outcome);
}

// The run time's process is stopped (SIGSTOP, a debugger): its state in
// /proc/PID/stat, the field after the command's closing parenthesis.
bool PeerStopped(int socket) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (platform::host::Host().getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.pid <= 0)
    return false;
  const std::string path = "/proc/" + std::to_string(peer.pid) + "/stat";
  const int fd = platform::host::Host().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = platform::host::Host().read(fd, text, sizeof text - 1);
  platform::host::Host().close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* end = std::strrchr(text, ')');
  return end != nullptr && end[1] == ' ' && (end[2] == 'T' || end[2] == 't');
}

// The keyboard while the Attach waits: unbuffered and unechoed, so one
// Escape is seen at once; the modes go back as they were at the end.
class WaitKeyboard {
 public:
  WaitKeyboard() = default;
  ~WaitKeyboard() {
    if (taken_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  WaitKeyboard(const WaitKeyboard&) = delete;
  WaitKeyboard& operator=(const WaitKeyboard&) = delete;
  // False when standard input is no terminal (its bytes are the program's).
  bool Take() {
    if (taken_) return true;
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved_) != 0) return false;
    struct termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    taken_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    return taken_;
  }
  // An Escape among the keys typed.
  bool Escaped() {
    char keys[64];
    ssize_t got;
    bool escape = false;
    while ((got = read(STDIN_FILENO, keys, sizeof keys)) > 0) {
      escape = escape || std::memchr(keys, kEscape, static_cast<std::size_t>(got)) != nullptr;
    }
    return escape;
  }

 private:
  bool taken_ = false;
  struct termios saved_ {};
};

struct timespec Milliseconds(int ms) {
  return {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
}

// Waits until the run time's answer can be read; false when Escape ended
// the wait.
bool AwaitAnswer() {
  WaitKeyboard keyboard;
  bool noticed = false;
  AttachWait known = AttachWait::kBusy;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    struct pollfd watch[2] = {{client.connection, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const bool keys = noticed && keyboard.Take();
    const struct timespec step = Milliseconds(noticed ? 250 : kNoticeAfterMs);
    const int ready = platform::host::Host().ppoll(watch, keys ? 2 : 1, &step, nullptr);
    if (ready < 0 && errno != EINTR) return true;  // the read then tells
    if (watch[0].revents != 0) return true;
    if (keys && watch[1].revents != 0 && keyboard.Escaped()) return false;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    if (waited < kNoticeAfterMs || client.wait_notice == nullptr) continue;
    const AttachWait now = waited >= kStoppedAfterMs && PeerStopped(client.connection)
                               ? AttachWait::kNotAnswering
                               : AttachWait::kBusy;
    if (!noticed || now != known) client.wait_notice(now);
    noticed = true;
    known = now;
  }
}

}  // namespace

void SetAttachWaitNotice(AttachWaitNotice notice) { client.wait_notice = notice; }

ProgramMemory::ProgramMemory(std::size_t size_in_bytes) {
  size_ = (size_in_bytes + 15) / 16 * 16;
  if (size_ == 0) size_ = 16;
  if (size_ > kMaxMemory) size_ = kMaxMemory;
  fd_ = platform::host::Host().memfd_create("program-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  void* mapped = MAP_FAILED;
  if (fd_ >= 0 && platform::host::Host().ftruncate(fd_, static_cast<off_t>(size_)) == 0) {
    mapped =
        platform::host::Host().mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  }
  // The run time maps the object too: sealed, it cannot shrink under it.
  if (mapped == MAP_FAILED ||
      platform::host::Host().fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) !=
          0) {
    std::perror("program memory");
    std::abort();
  }
  base_ = static_cast<std::uint8_t*>(mapped);
}

ProgramMemory::~ProgramMemory() {
  platform::host::Host().munmap(base_, size_);
  platform::host::Host().close(fd_);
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
    client.connection = wire::Connect(path);
    if (client.connection < 0) return {};
    if (!wire::SendAttach(client.connection, request, memory.Fd())) {
      Drop();
      return {};
    }
  } else {
    if (client.connection < 0) return {Resume::kProgramEnd, kExitRunTimeLost};
    ssize_t sent;
    do {
      sent = platform::host::Host().send(client.connection, request, sizeof request, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) {
      Drop();
      return {Resume::kProgramEnd, kExitRunTimeLost};
    }
  }
  if (attach && !AwaitAnswer()) {
    Drop();
    return {Resume::kProgramEnd, kExitWaitEnded};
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
