// The run time's socket: its place, its messages and the peer check.
#include "platform/int53/int53_wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/host/host.h"

namespace int53::wire {
namespace {

// Low byte first, whatever the host's own byte order: 0x1234 is written as 0x34, 0x12, and Get16
// joins them again as 0x34 | (0x12 << 8).
void Put16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t Get16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

// The order of this list is the message layout: ax at byte 0, dx at byte 6, es at byte 14.
// GetRegisters lists the same fields in the same order, so a change to one needs the same change
// in the other.
void PutRegisters(const Registers& regs, std::uint8_t* out) {
  const std::uint16_t words[8] = {regs.ax, regs.bx, regs.cx, regs.dx,
                                  regs.si, regs.di, regs.ds, regs.es};
  for (int i = 0; i < 8; ++i) Put16(out + 2 * i, words[i]);
}

Registers GetRegisters(const std::uint8_t* in) {
  Registers regs;
  std::uint16_t* words[8] = {&regs.ax, &regs.bx, &regs.cx, &regs.dx,
                             &regs.si, &regs.di, &regs.ds, &regs.es};
  for (int i = 0; i < 8; ++i) *words[i] = Get16(in + 2 * i);
  return regs;
}

// A directory that only its owner, we, may enter or change.
bool PrivateDirectory(const std::string& dir, std::string* error) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link planted under this name fails the S_ISDIR
  // test below even when it points to a directory of ours.
  if (platform::host::Host().lstat(dir.c_str(), &info) != 0) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  // The mask 077 covers every group and other bit: mode 0700 passes, 0750 and 0701 do not.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    *error = dir + " is not a directory of this user closed to others";
    return false;
  }
  return true;
}

// The directory of a named socket: ours (or root's) and closed to the
// writes of others.
bool SafeSocketDirectory(const std::string& path, std::string* error) {
  const std::size_t slash = path.rfind('/');
  // "/run/x/socket" gives "/run/x", "/socket" gives "/" rather than an empty name, and a bare
  // "socket" gives the current directory.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (platform::host::Host().stat(dir.c_str(), &info) != 0) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  // Reading and entering by others is allowed here, unlike in PrivateDirectory: a root-owned 0755
  // directory passes. A 1777 directory such as /tmp itself is refused, since the sticky bit does
  // not offset the write bits.
  if (!S_ISDIR(info.st_mode) || (info.st_uid != geteuid() && info.st_uid != 0) ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *error = dir + " is open to other users' writes: the run time's socket cannot be there";
    return false;
  }
  return true;
}

}  // namespace

void EncodeRequest(const Registers& regs, std::uint8_t* out) { PutRegisters(regs, out); }

Registers DecodeRequest(const std::uint8_t* in) { return GetRegisters(in); }

void EncodeReply(const Registers& regs, const CallOutcome& outcome, std::uint8_t* out) {
  PutRegisters(regs, out);
  // The registers fill bytes 0 to 15. The exit code travels as one byte, and the last two bytes
  // are zeroed so that no uninitialised memory is sent.
  out[16] = static_cast<std::uint8_t>(outcome.resume);
  out[17] = static_cast<std::uint8_t>(outcome.exit_code);
  out[18] = 0;
  out[19] = 0;
}

bool DecodeReply(const std::uint8_t* in, Registers* regs, CallOutcome* outcome) {
  *regs = GetRegisters(in);
  // The range test relies on kProgramEnd being the highest value of Resume. *regs is already
  // overwritten when this fails, so a caller that must keep its registers decodes into a copy, as
  // Interrupt53 does.
  if (in[16] > static_cast<std::uint8_t>(Resume::kProgramEnd)) return false;
  outcome->resume = static_cast<Resume>(in[16]);
  outcome->exit_code = in[17];
  return true;
}

bool SocketPath(bool make_directory, std::string* path, std::string* error) {
  // An empty variable counts as unset. A name that is set but refused ends the search with an
  // error instead of falling through to the default places.
  if (const char* named = platform::host::Host().getenv(kSocketVariable); named != nullptr && *named != '\0') {
    if (!SafeSocketDirectory(named, error)) return false;
    *path = named;
    return true;
  }
  if (const char* runtime = platform::host::Host().getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && *runtime != '\0') {
    // An unsuitable XDG_RUNTIME_DIR is no failure, as the /tmp directory is tried next, so its
    // message is dropped.
    std::string ignored;
    if (PrivateDirectory(runtime, &ignored)) {
      *path = std::string(runtime) + "/xbase-runtime.socket";
      return true;
    }
  }
  const std::string dir = "/tmp/xbase-runtime-" + std::to_string(geteuid());
  // EEXIST is accepted because the directory may remain from an earlier run; PrivateDirectory then
  // judges whatever is there, made just now or not.
  if (make_directory && platform::host::Host().mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!PrivateDirectory(dir, error)) return false;
  *path = dir + "/socket";
  return true;
}

bool PeerUid(int socket, unsigned* uid) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (platform::host::Host().getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  *uid = peer.uid;
  return true;
}

int PeerProcessOfOurs(int socket) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (platform::host::Host().getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return 0;
  return peer.uid == geteuid() && peer.pid > 1 ? peer.pid : 0;
}

SocketFile IdentifySocket(const std::string& path) {
  struct stat info {};
  if (platform::host::Host().lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  return {static_cast<unsigned long long>(info.st_dev),
          static_cast<unsigned long long>(info.st_ino), true};
}

void RemoveSocketIfSame(const std::string& path, const SocketFile& socket) {
  const SocketFile now = IdentifySocket(path);
  // Both sides must be known: two failed lookups would otherwise compare equal, with device and
  // inode 0 in each.
  if (socket.known && now.known && now.device == socket.device && now.inode == socket.inode)
    platform::host::Host().unlink(path.c_str());
}

bool ClearStaleSocket(const std::string& path, std::string* error) {
  struct stat info {};
  if (platform::host::Host().lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
    *error = path + " is there and is no socket of this user: it is left as it is";
    return false;
  }
  // Only a socket that no one answers on is stale: one that a program
  // listens on (of any kind: a connection of another type is refused with
  // EPROTOTYPE, a full backlog with EAGAIN) is that program's, and stays.
  const int probe = platform::host::Host().socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short of the array, and the zeroed address supplies the terminator
  // there.
  std::memcpy(address.sun_path, path.c_str(),
              std::min(path.size() + 1, sizeof address.sun_path - 1));
  int done;
  do {
    done = platform::host::Host().connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (done != 0 && errno == EINTR);
  // errno is saved before close, which may overwrite it.
  const int refused = done == 0 ? 0 : errno;
  platform::host::Host().close(probe);
  if (refused == ENOENT) return true;  // gone meanwhile
  // Only ECONNREFUSED lets the file be removed. A successful connection, and any other error such
  // as EACCES, leaves it in place.
  if (refused != ECONNREFUSED) {
    *error = path + " is a socket another program answers on: it is left as it is, and the "
             "run time does not start (set XBASE_RUNTIME_SOCKET to another path)";
    return false;
  }
  platform::host::Host().unlink(path.c_str());
  return true;
}

bool SendAttach(int socket, const std::uint8_t* request, int memory_fd) {
  // The current directory has no descriptor of its own, so one is opened just for this message.
  // The order in fds must stay that of AttachFd, since the receiver knows the descriptors by
  // position alone.
  const int cwd = platform::host::Host().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (cwd < 0) return false;
  const int fds[kAttachFds] = {memory_fd, STDIN_FILENO, STDOUT_FILENO, cwd};
  // CMSG_SPACE counts the padding the buffer needs, while cmsg_len below takes CMSG_LEN, without
  // it. The alignment lets the bytes be used as a cmsghdr.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  struct iovec part {
    const_cast<std::uint8_t*>(request), kRequestSize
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
  do {
    sent = platform::host::Host().sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // The message holds its own references to the descriptors once sent, so our copy can be closed
  // before the peer has received it.
  platform::host::Host().close(cwd);
  return sent == static_cast<ssize_t>(kRequestSize);
}

int ConnectUnchecked(const std::string& path) {
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The name must leave room for its terminating zero: with Linux's 108-byte sun_path, 107
  // characters fit and 108 are refused.
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = platform::host::Host().socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int done;
  do {
    done = platform::host::Host().connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (done != 0 && errno == EINTR);
  if (done != 0) {
    platform::host::Host().close(fd);
    return -1;
  }
  return fd;
}

int Connect(const std::string& path) {
  const int fd = ConnectUnchecked(path);
  unsigned uid = 0;
  // A peer whose user cannot be determined is treated like another user's. A failed connection
  // skips the check and returns its -1 below.
  if (fd >= 0 && (!PeerUid(fd, &uid) || uid != geteuid())) {
    platform::host::Host().close(fd);
    return -1;
  }
  return fd;
}

std::chrono::microseconds LookBeforeWaiting() {
  // Worked out once per process. hardware_concurrency may return 0 for unknown, which counts as
  // one processor and gives no looking time; Receive still makes one non-blocking try in that
  // case.
  static const bool others = std::thread::hardware_concurrency() > 1;
  return others ? std::chrono::microseconds(50) : std::chrono::microseconds(0);
}

}  // namespace int53::wire
