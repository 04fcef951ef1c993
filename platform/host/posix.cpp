// The run time's POSIX calls, each through the host-call table.
#include "platform/host/posix.h"

#include "platform/host/host.h"

namespace posix {

using platform::host::Host;

// Each function here looks up its entry through Host() at the moment of the call and keeps
// nothing, so a replaced entry takes effect from the next call on. Results and errno go back
// untouched. Nothing is retried or completed: an interrupted call or a short transfer is left for
// the caller to handle.
int Socket(int domain, int type, int protocol) { return Host().socket(domain, type, protocol); }
int Bind(int fd, const struct sockaddr* address, socklen_t length) {
  return Host().bind(fd, address, length);
}
int Listen(int fd, int backlog) { return Host().listen(fd, backlog); }
int Accept4(int fd, int flags) { return Host().accept4(fd, nullptr, nullptr, flags); }
ssize_t Send(int fd, const void* buffer, size_t count, int flags) {
  return Host().send(fd, buffer, count, flags);
}
ssize_t Recvmsg(int fd, struct msghdr* message, int flags) {
  return Host().recvmsg(fd, message, flags);
}
int Setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  return Host().setsockopt(fd, level, name, value, length);
}

// The null address lets the kernel choose where the mapping goes. Failure is MAP_FAILED, not a
// null pointer, so a null check would miss it.
void* Mmap(size_t length, int protection, int flags, int fd, off_t offset) {
  return Host().mmap(nullptr, length, protection, flags, fd, offset);
}
int Munmap(void* at, size_t length) { return Host().munmap(at, length); }
int Fcntl(int fd, int command, int argument) { return Host().fcntl(fd, command, argument); }
int Fstat(int fd, struct stat* info) { return Host().fstat(fd, info); }
// An open `to` is closed first, without any report of an error from that close.
int Dup2(int from, int to) { return Host().dup2(from, to); }
int Fchdir(int fd) { return Host().fchdir(fd); }
int Chdir(const char* path) { return Host().chdir(path); }
int Close(int fd) { return Host().close(fd); }
mode_t Umask(mode_t mask) { return Host().umask(mask); }

int Open(const char* path, int flags, mode_t mode) { return Host().open(path, flags, mode); }
int Unlink(const char* path) { return Host().unlink(path); }
int Flock(int fd, int operation) { return Host().flock(fd, operation); }
int Ftruncate(int fd, off_t length) { return Host().ftruncate(fd, length); }
// Reads at the given offset and leaves the descriptor's file position alone, as Pwrite does; Write
// uses and advances that position.
ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) {
  return Host().pread(fd, buffer, count, offset);
}
ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return Host().pwrite(fd, buffer, count, offset);
}
ssize_t Write(int fd, const void* buffer, size_t count) { return Host().write(fd, buffer, count); }

}  // namespace posix
