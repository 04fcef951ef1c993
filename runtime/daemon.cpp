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
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/int53_wire.h"
#include "runtime/serving.h"

namespace xbase {
namespace {

constexpr int kBacklog = 16;

// The server's own state.
struct Server {
  std::string socket_path, lock_path;
  int listener = -1;
  int lock = -1;
};
Server server;

// What a start tells the one who started it.
constexpr char kLoadedMessage[] = "dBFast/DOS loaded; xbase-runtime --stop unloads it.";

void Say(const char* text) { std::fprintf(stderr, "xbase-runtime: %s\n", text); }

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
      if (got != 1) return kServerNoPlace;
      std::puts(kLoadedMessage);
      return kServerDone;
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
    std::puts(kLoadedMessage);
    std::fflush(stdout);
  }
  umask(077);
  Serve(server.listener, server.socket_path);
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
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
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

}  // namespace xbase
