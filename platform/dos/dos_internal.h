// Shared inside the DOS stand-in: host error mapping and name resolution.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

namespace dos::detail {

// The kind of step a host error comes from; the same errno can mean a
// different DOS error for each (see the table in dos_errors.cpp).
enum class Step { kFile, kDirectory, kRead, kWrite, kExec };
Word FromErrno(int error, Step step);

// A descriptor opened by this layer, closed with the object.
class Held {
 public:
  Held() = default;
  explicit Held(int fd) : fd_(fd) {}
  Held(Held&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Held& operator=(Held&& other) noexcept;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held();
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The root of a drive, held open (O_PATH) since the drives were read, and
// its canonical host path; -1 and "" for a drive that does not exist.
int DriveRoot(char drive);
std::string DriveRootPath(char drive);

// A DOS name resolved against the host tree of its drive.
struct Resolved {
  char drive = 0;
  std::vector<std::string>
      parts;            // host names below the drive root; a new last part is in capitals
  bool exists = false;  // the last part exists (always so for the root)
  // The listing's and the messages' name for it; never opened by this name.
  std::string host_path;
  // The directory that holds the last part, opened beneath the drive's
  // root (dos_tree.h); not open for the root itself, nor after Normalise.
  Held parent;
  struct ::stat entry {};  // the last part itself, a link not followed, when it exists
  const std::string& last() const { return parts.back(); }  // not for the root
};
// Walks the name component by component (case-insensitive, exact case
// first), each directory opened beneath the drive's root. Every part but
// the last must be an existing directory; a missing or invalid drive, a
// missing directory or a malformed name give 3, a link on the way that
// leads out of the drive kOutsideDrive.
Word Resolve(std::string_view name, Resolved* out);
// Whether the drive is backed by a diskette image (dos_image.h) rather
// than a host folder.
bool IsImageDrive(char drive);
// The same without looking at the host: for ExpandName.
Word Normalise(std::string_view name, Resolved* out);

// The host name in `dir` (held open as `dir_fd`) that matches `part`
// without regard to case (the first in byte order), or "" when none does;
// dos_listing.cpp keeps a listing per directory while it changes only
// through this layer, read from the descriptor.
Word FindIgnoringCase(const std::string& dir, int dir_fd, const std::string& part,
                      std::string* found);
// This layer's own change to a directory entry (made, or removed), applied
// to the kept listing once the change succeeded.
void NoteEntryChange(const std::string& host_path, bool added);
void ForgetListing(const std::string& dir);  // the kept listing proved out of date
// The program took, or gave back, the lock of the host directory `dir`:
// listings at and below it are kept only while it holds it.
void NoteLockHeld(FileHandle lock, const std::string& dir);
void NoteLockGiven(FileHandle lock);

// The words of a DOS argument text: runs of characters between blanks and tabs.
std::vector<std::string> ArgumentWords(std::string_view args);

std::string Capitals(std::string_view name);  // ASCII letters in capitals, as DOS names have them
std::string HostPath(char drive, const std::vector<std::string>& parts);
bool ReadOnly(const struct ::stat& info);  // no write permission for anyone: the DOS attribute

// Calls a host function again while it fails with EINTR: a signal is only
// noted by its handler and acted on at the next safe point.
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

}  // namespace dos::detail
