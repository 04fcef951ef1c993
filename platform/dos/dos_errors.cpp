// Host errors as DOS error numbers.
#include <cerrno>
#include <iterator>

#include "platform/dos/dos_internal.h"

namespace dos::detail {
namespace {

struct ErrorRow {
  int host;
  Word file, directory, read, write;
};

// errno          file  dir   read  write   why
constexpr ErrorRow kErrorTable[] = {
    {ENOENT, 2, 3, 2, 2},   // a missing directory part is resolved to 3 before
    {ENOTDIR, 3, 3, 3, 3},  // a file where a directory is expected
    {ENAMETOOLONG, 3, 3, 3, 3},   {ELOOP, 3, 3, 3, 3},
    {EACCES, 5, 5, 5, 5},         {EPERM, 5, 5, 5, 5},
    {EROFS, 5, 5, 5, 5},   // read-only file system: like a read-only file
    {EISDIR, 5, 5, 5, 5},  // DOS refuses to open a directory as a file
    {EEXIST, 5, 5, 5, 5},  // making a directory that exists
    {ENOTEMPTY, 5, 5, 5, 5},      {EBUSY, 5, 5, 5, 5},
    {ETXTBSY, 5, 5, 5, 5},        {EMFILE, 4, 4, 4, 4},
    {ENFILE, 4, 4, 4, 4},         {EBADF, 6, 6, 6, 6},
    {ENOMEM, 8, 8, 8, 8},         {ENOSPC, 101, 101, 101, 101},  // a full disk
    {EDQUOT, 101, 101, 101, 101}, {EFBIG, 101, 101, 101, 101},
    {EIO, 100, 100, 100, 101},  // device error: read fault, or write fault when writing
    {EINVAL, 1, 1, 1, 1},       // bad seek position or request: "invalid function"
    {ESPIPE, 1, 1, 1, 1},         {EOVERFLOW, 1, 1, 1, 1},
    {ENXIO, 15, 15, 15, 15},                                // the device behind a drive is gone
    {ENODEV, 15, 15, 15, 15},     {EXDEV, 17, 17, 17, 17},  // a rename to another drive
};

// Program start (exec) differs: DOS names its own causes.
struct ExecRow {
  int host;
  Word dos;
};
constexpr ExecRow kExecTable[] = {
    {ENOENT, 2},  // the program file (or its interpreter) is missing
    {ENOTDIR, 3},
    {EACCES, 5},  // not executable
    {EPERM, 5},
    {EISDIR, 5},
    {ETXTBSY, 5},
    {ENOEXEC, kInvalidFormat},     // 11: not a program of this host
    {E2BIG, kInvalidEnvironment},  // 10: arguments and environment too large
    {ENOMEM, 8},
    {EAGAIN, 8},  // no process slot
    {EMFILE, 4},
    {ENFILE, 4},
};

}  // namespace

// Anything not listed: a file or directory step is refused (5 or 3), a
// read fails (100), a write fails (101), a program does not start (8).
Word FromErrno(int error, Step step) {
  if (step == Step::kExec) {
    for (const ExecRow& row : kExecTable) {
      if (row.host == error) return row.dos;
    }
    return kNotEnoughMemory;
  }
  for (const ErrorRow& row : kErrorTable) {
    if (row.host != error) continue;
    switch (step) {
      case Step::kFile: return row.file;
      case Step::kDirectory: return row.directory;
      case Step::kRead: return row.read;
      default: return row.write;
    }
  }
  switch (step) {
    case Step::kFile: return kAccessDenied;
    case Step::kDirectory: return kPathNotFound;
    case Step::kRead: return kReadFault;
    default: return kWriteFault;
  }
}

}  // namespace dos::detail
