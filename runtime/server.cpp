// The server: one listening socket, one program at a time. A program is
// served from its Attach (which brings its memory, terminal and directory)
// to its Detach, its death or the end of its program; the next connection
// waits in the socket's backlog until then.
//
// For the span of one program the run time takes the program's place: the
// passed terminal is put on its standard input and output, the passed
// directory becomes its working directory and the program's environment
// block its environment (so drive mapping, COUNTRY, TERM and COMSPEC are
// the program's). Afterwards all three are put back.
#include "runtime/server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/int53.h"
#include "platform/int53_wire.h"
#include "runtime/operations.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"
#include "runtime/stop.h"
#include "runtime/tables.h"
#include "runtime/transfers.h"

extern char** environ;

namespace xbase {
namespace {

using int53::Registers;
using int53::Resume;

constexpr int kBacklog = 16;
constexpr int kMaxPassedFds = 8;
constexpr int kAttachSeconds = 10;  // for the Attach of a new connection

// The server's own state.
struct Server {
  std::string socket_path, lock_path;
  int listener = -1;
  int lock = -1;
  int own_input = -1, own_output = -1;   // the server's standard input and output
  std::vector<std::string> environment;  // the server's own environment
  Session* serving = nullptr;
};
Server server;

void Say(const char* text) { std::fprintf(stderr, "xbase-runtime: %s\n", text); }

// The exit step: the program being served loses nothing it wrote, and the
// socket goes away.
void EndOfServer() {
  if (server.serving != nullptr) {
    ReleaseTransfers(*server.serving);
    ReleaseAll(*server.serving);
  }
  if (server.listener >= 0) {
    unlink(server.socket_path.c_str());
    close(server.listener);
    server.listener = -1;
  }
}

// One message from the program: its bytes and the descriptors it carried.
ssize_t Receive(int connection, std::uint8_t* bytes, std::size_t size, std::vector<int>* fds) {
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
  ssize_t got;
  // A signal (--stop) is acted on while the run time waits for a call.
  StopWhenAsked();
  while ((got = recvmsg(connection, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    StopWhenAsked();
  }
  if (got >= 0) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds->push_back(fd);
      }
    }
    // A message longer than a request, or with more descriptors than fit,
    // is malformed.
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) got = static_cast<ssize_t>(size) + 1;
  }
  return got;
}

void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

bool Reply(int connection, const Registers& regs, int53::CallOutcome outcome) {
  std::uint8_t reply[int53::wire::kReplySize];
  int53::wire::EncodeReply(regs, outcome, reply);
  ssize_t sent;
  do {
    sent = send(connection, reply, sizeof reply, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof reply);
}

// The program's memory, mapped; only a sealed memory object is taken, so
// that it cannot shrink under the run time.
std::uint8_t* MapMemory(int fd, std::size_t* size) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return nullptr;
  if (info.st_size < 16 ||
      static_cast<std::size_t>(info.st_size) > int53::ProgramMemory::kMaxMemory)
    return nullptr;
  *size = static_cast<std::size_t>(info.st_size);
  void* mapped = mmap(nullptr, *size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
}

void SetEnvironment(const std::vector<std::string>& strings) {
  clearenv();
  for (const std::string& entry : strings) {
    const std::size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string::npos) continue;
    setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
  }
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> strings;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    strings.emplace_back(*entry);
  }
  return strings;
}

void RestoreOwnPlace() {
  if (chdir("/") != 0) {
    // the root is always there
  }
  SetEnvironment(server.environment);
  dos::ReloadDrives();
}

// The program's terminal, directory and environment become the run time's.
bool TakeProgramPlace(Session& session, std::vector<int>& fds) {
  using int53::wire::AttachFd;
  struct stat info {};
  if (fstat(fds[AttachFd::kDirectoryFd], &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::vector<std::string> environment;
  try {
    environment = session.image.Environment();
  } catch (const RunTimeFailure&) {
    // the header lies outside the memory: reported once the screen is bound
  }
  if (fchdir(fds[AttachFd::kDirectoryFd]) != 0) return false;
  SetEnvironment(environment);
  dos::ReloadDrives();
  // A directory on no drive is refused as every program refuses it: the
  // program would read and write the files of another drive.
  std::string problem;
  if (!dos::WorkingDirectoryOnDrive(&problem)) {
    problem += '\n';
    if (write(fds[AttachFd::kOutputFd], problem.data(), problem.size()) < 0) {
      // the program's output is gone as well
    }
    RestoreOwnPlace();
    return false;
  }
  dup2(fds[AttachFd::kInputFd], STDIN_FILENO);
  dup2(fds[AttachFd::kOutputFd], STDOUT_FILENO);
  screen::Bind(session.connection);
  return true;
}

void GiveProgramPlaceBack() {
  screen::Unbind();
  dup2(server.own_input, STDIN_FILENO);
  dup2(server.own_output, STDOUT_FILENO);
  RestoreOwnPlace();
}

// Closes everything held for the program, reporting nothing.
void Release(Session& session) {
  ReleaseTransfers(session);
  ReleaseAll(session);
}

// The error report, then everything closed as Detach does.
int53::CallOutcome EndWithReport(Session& session, const RunTimeFailure& failure) {
  try {
    screen::ShowReport(ReportText(session, failure.error, failure.name));
  } catch (const ProgramEnds&) {
    // the program went away, or its input ended, while the report waited
  }
  Release(session);
  return {Resume::kProgramEnd, RunErrorExitCode(failure.error)};
}

// Serves one call; false when the program's service has ended.
bool ServeCall(Session& session, Registers& regs) {
  const int connection = session.connection;
  int53::CallOutcome outcome;
  try {
    if (regs.BH() == int53::kDetachGroup) {
      ReleaseTransfers(session);
      CloseAllAreas(session);
      Reply(connection, regs, {Resume::kProgramEnd, int53::kExitDone});
      return false;
    }
    screen::CheckKeyboard();
    outcome.resume = Dispatch(session, regs);
    if (Reply(connection, regs, outcome)) return true;
    Release(session);  // the program went away before its answer
    return false;
  } catch (const RunTimeFailure& failure) {
    outcome = EndWithReport(session, failure);
  } catch (const ProgramEnds& end) {
    Release(session);
    if (end.gone) return false;
    outcome = {Resume::kProgramEnd, end.exit_code};
  } catch (const std::bad_alloc&) {
    outcome = EndWithReport(session, {RunError::kValueAreaFull, {}});
  }
  Reply(connection, regs, outcome);
  return false;
}

void ServeProgram(Session& session) {
  std::uint8_t request[int53::wire::kRequestSize];
  std::vector<int> fds;
  for (;;) {
    const ssize_t got = Receive(session.connection, request, sizeof request, &fds);
    CloseAll(fds);  // descriptors come with Attach only
    if (got <= 0) {
      Release(session);  // the program is gone
      return;
    }
    Registers regs;
    if (got != static_cast<ssize_t>(sizeof request)) {
      Reply(session.connection, regs, EndWithReport(session, {RunError::kBadReference, {}}));
      return;
    }
    regs = int53::wire::DecodeRequest(request);
    if (!ServeCall(session, regs)) return;
  }
}

void ServeConnection(int connection) {
  unsigned uid = 0;
  if (!int53::wire::PeerUid(connection, &uid) || !PeerAdmitted(uid, geteuid())) return;
  std::uint8_t request[int53::wire::kRequestSize] = {};
  std::vector<int> fds;
  // A connection that says nothing keeps the next programs waiting only so long.
  struct timeval patience {
    kAttachSeconds, 0
  };
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const ssize_t got = Receive(connection, request, sizeof request, &fds);
  patience = {0, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  Registers regs = int53::wire::DecodeRequest(request);
  std::size_t size = 0;
  std::uint8_t* memory = nullptr;
  if (got == static_cast<ssize_t>(sizeof request) && regs.BH() == int53::kAttachGroup &&
      fds.size() == int53::wire::kAttachFds) {
    memory = MapMemory(fds[int53::wire::kMemoryFd], &size);
  }
  if (memory == nullptr) {
    CloseAll(fds);  // not a program's Attach: it is not served
    return;
  }
  Session session;
  session.connection = connection;
  session.image = Image(memory, size, regs.es);
  StartAreas(session);
  server.serving = &session;
  if (TakeProgramPlace(session, fds)) {
    CloseAll(fds);
    try {
      ResetForAttach(session);
      regs.dx = int53::kAttachAnswer;
      if (Reply(connection, regs, {})) ServeProgram(session);
    } catch (const RunTimeFailure& failure) {
      Reply(connection, regs, EndWithReport(session, failure));
    }
    GiveProgramPlaceBack();
  }
  CloseAll(fds);
  server.serving = nullptr;
  munmap(memory, size);
}

[[noreturn]] void Serve() {
  dos::AddExitStep(EndOfServer);
  for (;;) {
    StopWhenAsked();
    const int connection = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;  // a signal (acted on above) or a connection that went away
    ServeConnection(connection);
    close(connection);
  }
}

bool Listen() {
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (server.socket_path.size() >= sizeof address.sun_path) {
    Say("the socket's path is too long");
    return false;
  }
  std::memcpy(address.sun_path, server.socket_path.c_str(), server.socket_path.size() + 1);
  unlink(server.socket_path.c_str());  // one left by a run time that was killed: we hold the lock
  server.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (server.listener < 0 ||
      bind(server.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(server.listener, kBacklog) != 0) {
    std::fprintf(stderr, "xbase-runtime: %s: %s\n", server.socket_path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

bool FindPlace(bool make_directory) {
  std::string error;
  if (!int53::wire::SocketPath(make_directory, &server.socket_path, &error)) {
    Say(error.c_str());
    return false;
  }
  server.lock_path = server.socket_path + ".lock";
  return true;
}

// The background server keeps none of its starter's other descriptors: an
// inherited pipe would keep the starter's reader waiting for its end.
void CloseStrayDescriptors(std::initializer_list<int> keep) {
  const long limit = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
    if (std::find(keep.begin(), keep.end(), fd) == keep.end()) close(fd);
  }
}

void WritePid() {
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(server.lock, 0) != 0 || pwrite(server.lock, pid.data(), pid.size(), 0) < 0) {
    // --stop then cannot find us; SIGTERM still stops the run time
  }
}

}  // namespace

bool PeerAdmitted(unsigned peer_uid, unsigned own_uid) { return peer_uid == own_uid; }

int StartServer(bool foreground) {
  if (!FindPlace(true)) return kServerNoPlace;
  server.lock = open(server.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (server.lock < 0) {
    std::fprintf(stderr, "xbase-runtime: %s: %s\n", server.lock_path.c_str(), std::strerror(errno));
    return kServerNoPlace;
  }
  if (flock(server.lock, LOCK_EX | LOCK_NB) != 0) {
    std::puts("dBFast/DOS has already been loaded.");
    return kServerDone;
  }
  if (!Listen()) return kServerNoPlace;
  std::fflush(nullptr);
  if (!foreground) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return kServerNoPlace;
    const pid_t child = fork();
    if (child < 0) return kServerNoPlace;
    if (child > 0) {
      // The caller returns once the run time serves.
      close(ready[1]);
      char byte = 0;
      ssize_t got;
      do { got = read(ready[0], &byte, 1); } while (got < 0 && errno == EINTR);
      close(server.listener);
      return got == 1 ? kServerDone : kServerNoPlace;
    }
    close(ready[0]);
    CloseStrayDescriptors({server.listener, server.lock, ready[1]});
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
    if (chdir("/") != 0) return kServerNoPlace;
    WritePid();
    if (write(ready[1], "1", 1) != 1) {
      // the caller is gone; serve all the same
    }
    close(ready[1]);
  } else {
    WritePid();
    if (chdir("/") != 0) return kServerNoPlace;
  }
  umask(077);
  server.own_input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  server.own_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  server.environment = CurrentEnvironment();
  Serve();
}

int StopServer() {
  if (!FindPlace(false)) return kServerNotRunning;
  const int lock = open(server.lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) == 0) {
    Say("no run time is running");
    return kServerNotRunning;
  }
  char text[32] = {};
  const ssize_t got = pread(lock, text, sizeof text - 1, 0);
  const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
  if (pid <= 0 || kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
    Say("the running run time cannot be stopped");
    return kServerNotRunning;
  }
  // It has ended when its lock is free (10 s at most).
  for (int i = 0; i < 1000; ++i) {
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) return kServerDone;
    struct timespec pause {
      0, 10000000
    };
    nanosleep(&pause, nullptr);
  }
  Say("the run time did not end");
  return kServerNotRunning;
}

}  // namespace xbase
