// A drive's backend: the one narrow face through which every name
// operation of the DOS services (files, directories, search, locks,
// program starts) reaches a drive's storage. Today each drive is a host
// folder; a drive backed by something else (a diskette image) provides
// the same few operations on directories it holds open, and the rest of
// the layer does not change.
//
// A host folder: the drive's root is held open (O_PATH) from the moment
// the drives are read. Every directory is opened from that root by its
// host names below it, at the moment an operation needs it: with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), or, where the host has
// no openat2 (and for an absolute link, which the kernel refuses beneath
// a root but which may still name a place inside the drive), by a walk a
// part at a time with O_NOFOLLOW | O_DIRECTORY that reads each link and
// walks its target in its place, taking ".." from its own stack so that it
// never climbs above the root. Everything else is made relative to a
// directory so opened, on the entry itself: openat with O_NOFOLLOW,
// unlinkat, renameat2, mkdirat, fstatat with AT_SYMLINK_NOFOLLOW. A link
// at an entry is followed only through the same resolution from the root.
// A link that leads out of the drive gives kOutsideDrive (96), at the
// moment of the operation, whatever it was a moment before; a link inside
// the drive works. Every call goes through the host-call table.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace dos::tree {

using detail::Held;

// "A/B/C" from the first `count` parts ("" for none: the root itself).
std::string Join(const std::vector<std::string>& parts, std::size_t count);
inline std::string Join(const std::vector<std::string>& parts) { return Join(parts, parts.size()); }

// Opens `path` (host names below the root of `drive`, '/' between them;
// "" is the root) beneath the drive's root, with the flags and mode of
// openat (O_CLOEXEC is added). A link at the last part is followed, beneath
// the root too, unless `flags` hold O_NOFOLLOW. `step` says how a host
// error reads as a DOS one.
Word OpenBeneath(char drive, const std::string& path, int flags, mode_t mode, detail::Step step,
                 int* fd);
// The directory `parts` (host names below the root), opened O_PATH.
Word OpenDirectory(char drive, const std::vector<std::string>& parts, Held* directory);
// What the entry `name` of the directory `parts` (held open as `dir`) is:
// `own` is the entry itself (a link not followed), `*followed` what a link
// leads to. kOutsideDrive for a link that leads out of the drive,
// kFileNotFound for one that leads nowhere.
Word Followed(char drive, const std::vector<std::string>& parts, const std::string& name,
              const struct ::stat& own, struct ::stat* followed);

}  // namespace dos::tree
