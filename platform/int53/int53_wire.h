// What passes over the run time's socket, and where that socket is. Shared
// by the program side (int53_client.cpp, dos_vectors.cpp) and the run time.
//
// The socket is a Unix-domain SOCK_SEQPACKET socket, so every call is one
// message: a request is the eight registers (16 bytes, little-endian, in
// the order of int53::Registers); the reply is the eight registers, the
// way the call returns (int53::Resume) and the exit code (20 bytes). The
// Attach request carries kAttachFds descriptors (SCM_RIGHTS) in the order
// of AttachFd.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/int53/int53.h"

namespace int53::wire {

constexpr std::size_t kRequestSize = 16;
constexpr std::size_t kReplySize = 20;

enum AttachFd : int {
  kMemoryFd = 0,
  kInputFd = 1,
  kOutputFd = 2,
  kDirectoryFd = 3,
  kAttachFds = 4
};

void EncodeRequest(const Registers& regs, std::uint8_t* out);
Registers DecodeRequest(const std::uint8_t* in);
void EncodeReply(const Registers& regs, const CallOutcome& outcome, std::uint8_t* out);
// False when the reply's way of returning is none of Resume's.
bool DecodeReply(const std::uint8_t* in, Registers* regs, CallOutcome* outcome);

// How long each side looks for the other's message before it sleeps in
// the kernel: most calls are answered within microseconds, and a sleep and
// a wake-up on each side cost more than the call. None where the host has
// one processor, whose other side could not answer meanwhile.
std::chrono::microseconds LookBeforeWaiting();

// The environment variable that names the socket (tests, a second run time).
constexpr const char* kSocketVariable = "XBASE_RUNTIME_SOCKET";

// Where the socket is: $XBASE_RUNTIME_SOCKET when set (refused when its
// directory is another user's or open to others' writes: a file planted
// there could pose as the run time's socket or lock); else
// $XDG_RUNTIME_DIR/xbase-runtime.socket when that directory is ours and
// closed to others; else /tmp/xbase-runtime-UID/socket, whose directory is
// made with mode 0700 when `make_directory` and must be a real directory of
// ours that only we may enter. False with *error when no safe place exists.
bool SocketPath(bool make_directory, std::string* path, std::string* error);

// Connects to the run time at `path`; -1 when nobody answers there or the
// one answering runs as another user.
int Connect(const std::string& path);
// The same without the check of the user (tests of the run time's own check).
int ConnectUnchecked(const std::string& path);

// Sends the Attach request with the memory object, standard input and
// output and the current directory.
bool SendAttach(int socket, const std::uint8_t* request, int memory_fd);

// The user id of the socket's peer; false when the host cannot tell.
bool PeerUid(int socket, unsigned* uid);
// The process that listens on the other end of a connection (the kernel's
// record of it, not a number read from a file), when it runs as this
// user; 0 when it does not or the host cannot tell.
int PeerProcessOfOurs(int socket);

// The socket file a run time bound, told apart from anything that later
// takes its name.
struct SocketFile {
  unsigned long long device = 0, inode = 0;
  bool known = false;
};
SocketFile IdentifySocket(const std::string& path);
// Removes `path` only when it is still that socket.
void RemoveSocketIfSame(const std::string& path, const SocketFile& socket);
// Before binding: a socket of this user that no one answers on (left by a
// run time that was killed) is removed; one that a program answers on, and
// anything else of that name, is left alone and refused, naming the path.
bool ClearStaleSocket(const std::string& path, std::string* error);

}  // namespace int53::wire
