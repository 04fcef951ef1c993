// Directory search: the files of one directory whose names match a DOS
// wild-card pattern, as functions 4Eh and 4Fh find them.
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>

#include "platform/dos/dos_image.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_tree.h"
#include "platform/host/host.h"

namespace dos {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One part (name or extension): "*" takes the rest, "?" any one character
// or none at the end.
bool PartMatches(std::string_view pattern, std::string_view name) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= name.size()) {
      if (pattern[i] == '?') continue;
      return false;
    }
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return i >= name.size();
}

void Split(std::string_view name, std::string_view* base, std::string_view* extension) {
  const std::size_t dot = name.rfind('.');
  *base = dot == std::string_view::npos ? name : name.substr(0, dot);
  *extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

Word FindFiles(std::string_view pattern, std::vector<std::string>* names) {
  names->clear();
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string directory(cut == std::string_view::npos ? "" : pattern.substr(0, cut + 1));
  const std::string wanted = Upper(pattern.substr(directory.size()));
  if (wanted.empty()) return kFileNotFound;
  detail::Resolved resolved;
  std::string lookup = directory.empty() || directory.back() == ':' ? directory + "." : directory;
  if (Word error = detail::Resolve(lookup, &resolved); error != kOk) return error;
  if (!resolved.exists) return kPathNotFound;
  std::string_view pattern_base, pattern_extension;
  Split(wanted, &pattern_base, &pattern_extension);
  auto matches = [&](const std::string& name) {
    std::string_view base, extension;
    const std::string upper = Upper(name);
    Split(upper, &base, &extension);
    return PartMatches(pattern_base, base) && PartMatches(pattern_extension, extension);
  };
  if (detail::IsImageDrive(resolved.drive)) {
    if (!S_ISDIR(resolved.entry.st_mode)) return kPathNotFound;
    std::vector<std::string> files;
    if (Word error = image::ListFiles(resolved, &files); error != kOk) return error;
    for (const std::string& name : files) {
      if (matches(name)) names->push_back(directory + name);
    }
    std::sort(names->begin(), names->end());
    return names->empty() ? kFileNotFound : kOk;
  }
  // Listed through a descriptor opened beneath the drive's root, and each
  // entry looked at relative to it.
  int fd = -1;
  if (Word error = tree::OpenBeneath(resolved.drive, tree::Join(resolved.parts),
                                     O_RDONLY | O_DIRECTORY, 0, detail::Step::kDirectory, &fd);
      error != kOk)
    return error;
  DIR* dir = platform::host::Host().fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    platform::host::Host().close(fd);
    return detail::FromErrno(error, detail::Step::kDirectory);
  }
  while (struct dirent* entry = platform::host::Host().readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !matches(name)) continue;
    struct ::stat own {}, info {};
    if (platform::host::Host().fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A link counts as what it leads to beneath the drive's root; one that
    // leads out of it or nowhere is no file here.
    if (tree::Followed(resolved.drive, resolved.parts, name, own, &info) != kOk ||
        S_ISDIR(info.st_mode))
      continue;
    names->push_back(directory + name);
  }
  platform::host::Host().closedir(dir);
  std::sort(names->begin(), names->end());
  return names->empty() ? kFileNotFound : kOk;
}

}  // namespace dos
