// The daemon: the rendezvous (socket and lock file) of one run time per
// user, the start into the background, and the stop.
#include "runtime/server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/int53/int53_wire.h"
#include "platform/host/loaded_library.h"
#include "platform/host/posix.h"
#include "runtime/service_log.h"
#include "runtime/serving.h"
#include "runtime/stop.h"

namespace runtime {
namespace {

constexpr int kBacklog = 16;

// The server's own state.
struct Server {
  std::string socket_path, lock_path;
  int listener = -1;
  int lock = -1;
};
Server server;

// Tells the user service manager that the run time serves (Type=notify).
// libsystemd is loaded only then: a run started from a shell, and every
// --stop and --version, does without it and the libraries it brings.
void NotifyServiceReady() {
  if (getenv("NOTIFY_SOCKET") == nullptr) return;
  void* library = platform::host::OpenLibrary("libsystemd.so.0");
  if (library == nullptr) return;  // no manager's library, so no manager to tell
  decltype(&sd_notify) notify = nullptr;
  if (platform::host::FindCall(library, "sd_notify", &notify))
    notify(1, "READY=1\nSTATUS=Serving programs");  // 1: not passed on
}

// What a start tells the one who started it.
constexpr char kLoadedMessage[] = "dBFast/DOS loaded; xbase-runtime --stop unloads it.";

void Say(const char* text) { std::fprintf(stderr, "xbase-runtime: %s\n", text); }

// The socket bound (listening comes in the process that serves, so that
// the kernel names that process as the one on the other end of every
// connection: --stop asks it for the run time's process).
bool Bind() {
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (server.socket_path.size() >= sizeof address.sun_path) {
    Say("the socket's path is too long");
    return false;
  }
  std::memcpy(address.sun_path, server.socket_path.c_str(), server.socket_path.size() + 1);
  // One left by a run time that was killed goes (we hold the lock); nothing else is touched.
  std::string error;
  if (!int53::wire::ClearStaleSocket(server.socket_path, &error)) {
    Say(error.c_str());
    return false;
  }
  server.listener = posix::Socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (server.listener < 0 ||
      posix::Bind(server.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0) {
    std::fprintf(stderr, "xbase-runtime: %s: %s\n", server.socket_path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

bool Listen() {
  if (posix::Listen(server.listener, kBacklog) == 0) return true;
  std::fprintf(stderr, "xbase-runtime: %s: %s\n", server.socket_path.c_str(), std::strerror(errno));
  return false;
}

// The lock file, opened: a plain file of this user, never one that a link
// or another user put under its name.
int OpenLock(bool create) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  const int lock = posix::Open(server.lock_path.c_str(), flags, 0600);
  if (lock < 0) return -1;
  struct stat info {};
  if (posix::Fstat(lock, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    posix::Close(lock);
    errno = EPERM;
    return -1;
  }
  return lock;
}

// The run time that serves on the socket: its process as the kernel
// records it for the listening end; 0 when none of ours answers there.
int RunningServer() {
  const int probe = int53::wire::ConnectUnchecked(server.socket_path);
  if (probe < 0) return 0;
  const int pid = int53::wire::PeerProcessOfOurs(probe);
  posix::Close(probe);
  return pid;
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
  if (posix::Ftruncate(server.lock, 0) != 0 ||
      posix::Pwrite(server.lock, pid.data(), pid.size(), 0) < 0) {
    // --stop then cannot find us; SIGTERM still stops the run time
  }
}

}  // namespace

bool PeerAdmitted(unsigned peer_uid, unsigned own_uid) { return peer_uid == own_uid; }

int StartServer(bool foreground) {
  HoldStops();  // until Serve can act on them
  if (!FindPlace(true)) return kServerNoPlace;
  server.lock = OpenLock(true);
  if (server.lock < 0) {
    std::fprintf(stderr, "xbase-runtime: %s: %s\n", server.lock_path.c_str(), std::strerror(errno));
    return kServerNoPlace;
  }
  if (posix::Flock(server.lock, LOCK_EX | LOCK_NB) != 0) {
    if (RunningServer() == 0) {
      Say("the lock file is held, but no run time answers on its socket");
      return kServerNoPlace;
    }
    std::puts("dBFast/DOS has already been loaded.");
    return kServerDone;
  }
  if (!Bind()) return kServerNoPlace;
  std::fflush(nullptr);
  if (!foreground) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return kServerNoPlace;
    const pid_t child = fork();
    if (child < 0) return kServerNoPlace;
    if (child > 0) {
      // The caller returns once the run time serves (and can be stopped meanwhile).
      HearStops();
      close(ready[1]);
      char byte = 0;
      ssize_t got;
      do { got = read(ready[0], &byte, 1); } while (got < 0 && errno == EINTR);
      posix::Close(server.listener);
      if (got != 1) return kServerNoPlace;
      std::puts(kLoadedMessage);
      return kServerDone;
    }
    close(ready[0]);
    CloseStrayDescriptors({server.listener, server.lock, ready[1]});
    if (!Listen()) std::_Exit(kServerNoPlace);
    setsid();
    const int null = posix::Open("/dev/null", O_RDWR, 0);
    posix::Dup2(null, STDIN_FILENO);
    posix::Dup2(null, STDOUT_FILENO);
    posix::Dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) posix::Close(null);
    if (posix::Chdir("/") != 0) return kServerNoPlace;
    WritePid();
    if (write(ready[1], "1", 1) != 1) {
      // the caller is gone; serve all the same
    }
    close(ready[1]);
  } else {
    if (!Listen()) return kServerNoPlace;
    WritePid();
    if (posix::Chdir("/") != 0) return kServerNoPlace;
    std::puts(kLoadedMessage);
    std::fflush(stdout);
    // As a user service (Type=notify) the manager learns that it serves.
    service_log::Enable();
    NotifyServiceReady();
  }
  posix::Umask(077);  // its own files; a program's place takes the program's (program_place.h)
  Serve(server.listener, server.socket_path);
}

// Asks the run time that answers on the socket to end: the process the
// kernel names for the socket's listening end, when it is this user's.
// Never a number read from a file: that could name any process.
int StopServer() {
  if (!FindPlace(false)) return kServerNotRunning;
  const int pid = RunningServer();
  if (pid == 0) {
    Say("no run time is running");
    return kServerNotRunning;
  }
  if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
    Say("the running run time cannot be stopped");
    return kServerNotRunning;
  }
  // It has ended when its lock is free, or else when no run time answers
  // any more (10 s at most).
  const int lock = OpenLock(false);
  for (int i = 0; i < 1000; ++i) {
    if (lock >= 0 ? posix::Flock(lock, LOCK_EX | LOCK_NB) == 0 : RunningServer() != pid) {
      std::puts("dBFast/DOS stopped.");
      return kServerDone;
    }
    struct timespec pause {
      0, 10000000
    };
    nanosleep(&pause, nullptr);
  }
  Say("the run time did not end");
  return kServerNotRunning;
}

}  // namespace runtime
