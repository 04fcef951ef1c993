// The POSIX calls of the resident run time: its socket, the lock file, the
// program's shared memory and the descriptors a program passes at Attach.
// Each goes through the platform's host-call table (host.h), so a test can
// make an accept, a send or a map fail as it makes a file call fail. The
// calls keep the POSIX convention: -1 (MAP_FAILED for Mmap) and errno.
//
// The run time is a Unix server and sees descriptors and errno here; the
// programs' layers never include this header.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace posix {

// Sockets.
int Socket(int domain, int type, int protocol);
int Bind(int fd, const struct sockaddr* address, socklen_t length);
int Listen(int fd, int backlog);
int Accept4(int fd, int flags);  // the peer's address is not asked for
ssize_t Send(int fd, const void* buffer, size_t count, int flags);
ssize_t Recvmsg(int fd, struct msghdr* message, int flags);
int Setsockopt(int fd, int level, int name, const void* value, socklen_t length);

// Shared memory and descriptors.
void* Mmap(size_t length, int protection, int flags, int fd, off_t offset);
int Munmap(void* at, size_t length);
int Fcntl(int fd, int command, int argument);  // the commands with an int argument
int Fstat(int fd, struct stat* info);
int Dup2(int from, int to);
int Fchdir(int fd);
int Chdir(const char* path);
int Close(int fd);
mode_t Umask(mode_t mask);  // the mask it replaced

// Files: the socket's name and the lock file.
int Open(const char* path, int flags, mode_t mode);
int Unlink(const char* path);
int Flock(int fd, int operation);
int Ftruncate(int fd, off_t length);
ssize_t Pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset);
ssize_t Write(int fd, const void* buffer, size_t count);

}  // namespace posix
