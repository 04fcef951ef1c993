// The directory lock: one program at a time works on a directory's files.
//
// The lock is the host's advisory lock on the directory itself, so nothing
// is left behind when a program is killed: the host drops it with the
// program's last descriptor.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_tree.h"
#include "platform/host/host.h"

namespace dos {

Word LockDirectory(std::string_view path, FileHandle* lock) {
  *lock = kNoFile;
  detail::Resolved resolved;
  if (Word error = detail::Resolve(path.empty() ? std::string_view(".") : path, &resolved);
      error != kOk)
    return error;
  if (!resolved.exists) return kPathNotFound;
  // An image is locked by the volume itself while a change is pending.
  if (detail::IsImageDrive(resolved.drive)) return kOk;
  int fd = -1;
  if (Word error = tree::OpenBeneath(resolved.drive, tree::Join(resolved.parts),
                                     O_RDONLY | O_DIRECTORY, 0, detail::Step::kDirectory, &fd);
      error != kOk)
    return error;
  if (detail::Retry([&] { return platform::host::Host().flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno;
    platform::host::Host().close(fd);
    if (error == EWOULDBLOCK) return kLockViolation;
    return detail::FromErrno(error, detail::Step::kDirectory);
  }
  *lock = fd;
  detail::NoteLockHeld(fd, resolved.host_path);
  return kOk;
}

Word LockFile(FileHandle file) {
  if (detail::Retry([&] { return platform::host::Host().flock(file, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return kLockViolation;
    return detail::FromErrno(errno, detail::Step::kFile);
  }
  return kOk;
}

void UnlockDirectory(FileHandle lock) {
  if (lock == kNoFile) return;
  detail::NoteLockGiven(lock);
  platform::host::Host().close(lock);
}

}  // namespace dos
