// Shared inside the DOS stand-in: host error mapping and name resolution.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace dos::detail {

// The kind of step a host error comes from; the same errno can mean a
// different DOS error for each (see the table in dos_errors.cpp).
enum class Step { kFile, kDirectory, kRead, kWrite, kExec };
Word FromErrno(int error, Step step);

// A DOS name resolved against the host tree of its drive.
struct Resolved {
  char drive = 0;
  std::vector<std::string>
      parts;            // host names below the drive root; a new last part is in capitals
  bool exists = false;  // the last part exists (always so for the root)
  std::string host_path;
};
// Walks the name component by component (case-insensitive, exact case
// first). Every part but the last must be an existing directory; a missing
// or invalid drive, a missing directory or a malformed name give 3.
Word Resolve(std::string_view name, Resolved* out);
// The same without looking at the host: for ExpandName.
Word Normalise(std::string_view name, Resolved* out);
// The host path to write through for a resolved name. Its directory part,
// with the host's links followed, must lie beneath the drive's root; so
// must the last part when it is a link and `follow_last` (which then gives
// the path it leads to). Without `follow_last` a link there is acted on
// itself. kOutsideDrive when a link leads out of the drive or nowhere.
Word WritablePath(const Resolved& resolved, bool follow_last, std::string* host_path);
// Opens (O_PATH) the directory at `real_path`, a path WritablePath gave on
// `drive`, a part at a time from the drive's root and following no link:
// a part swapped for a link (or anything else) since the path was checked
// gives kOutsideDrive instead of a directory somewhere else.
Word OpenBeneathRoot(char drive, const std::string& real_path, int* fd);

// The host name in `dir` that matches `part` without regard to case (the
// first in byte order), or "" when none does; dos_listing.cpp keeps a
// listing per directory while it changes only through this layer.
Word FindIgnoringCase(const std::string& dir, const std::string& part, std::string* found);
// This layer's own change to a directory entry (made, or removed), applied
// to the kept listing once the change succeeded.
void NoteEntryChange(const std::string& host_path, bool added);
void ForgetListing(const std::string& dir);  // the kept listing proved out of date

// The words of a DOS argument text: runs of characters between blanks and tabs.
std::vector<std::string> ArgumentWords(std::string_view args);

std::string Capitals(std::string_view name);  // ASCII letters in capitals, as DOS names have them
std::string HostPath(char drive, const std::vector<std::string>& parts);
Word HostStat(const std::string& path, struct ::stat* info, Step step);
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
