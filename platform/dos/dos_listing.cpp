// The listings of the directories searched without regard to case, one
// per directory.
//
// A name that is not on the host in its exact case is looked for among the
// directory's names; a run of new names (an archive of thousands of files
// unpacked, in whatever order its entries come, into a few directories)
// would read a directory again for each. A program that holds a
// directory's lock (LockDirectory: the archive tool its target, the
// converter its working directory) is the one writer there and below it,
// so the listings of those directories are kept and follow this layer's
// own changes, applied to them as they succeed; a listing read before the
// lock was taken, or after it was given back, is not trusted. Elsewhere
// every search lists the directory again: such searches are few, and the
// directories small. At most kMaxKept directories are kept, the one used
// longest ago dropped first.
//
// No host watch (inotify) tells of others' changes: its teardown, which
// the kernel makes wait for a grace period of its own, held every program
// that had made one 13 ms or more at its exit. What a watch would catch,
// a name made by another hand in another case under a held lock, is a
// writer that ignored the lock; an entry named in a listing that went away
// is noticed by its lookup, which lists again (ForgetListing).
#include <dirent.h>
#include <fcntl.h>

#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/host/host.h"

namespace dos::detail {
namespace {

constexpr std::size_t kMaxKept = 256;

struct Listing {
  bool valid = false;       // read under a lock held since, and not proved out of date
  std::string dir;
  unsigned generation = 0;  // of the host-call table the listing was read through
  std::map<std::string, std::set<std::string>> names;  // the host names by their capitals
};

// A directory this program holds the lock of, by the lock's handle.
struct HeldLock {
  FileHandle lock;
  std::string dir;
};

struct Listings {
  std::list<Listing> kept;  // the one used last first
  std::unordered_map<std::string, std::list<Listing>::iterator> by_dir;
  std::vector<HeldLock> locks;
};

// Never destroyed: exit steps still resolve names from exit().
Listings& Kept() {
  static auto* listings = new Listings;
  return *listings;
}

void Drop(Listings& all, std::list<Listing>::iterator listing) {
  all.by_dir.erase(listing->dir);
  all.kept.erase(listing);
}

bool AtOrBelow(const std::string& dir, const std::string& top) {
  if (dir.size() < top.size() || dir.compare(0, top.size(), top) != 0) return false;
  return dir.size() == top.size() || top == "/" || dir[top.size()] == '/';
}

// Whether `dir` is at or below a directory whose lock this program holds.
bool UnderHeldLock(const Listings& all, const std::string& dir) {
  for (const HeldLock& held : all.locks) {
    if (AtOrBelow(dir, held.dir)) return true;
  }
  return false;
}

// Lists `dir` into a fresh listing, kept when a held lock covers it. It is
// read through `dir_fd`, the directory opened beneath its drive's root,
// never through the name.
Word List(Listings& all, const std::string& dir, int dir_fd, Listing** out) {
  if (auto old = all.by_dir.find(dir); old != all.by_dir.end()) Drop(all, old->second);
  while (all.kept.size() >= kMaxKept) Drop(all, std::prev(all.kept.end()));
  all.kept.emplace_front();
  Listing& listing = all.kept.front();
  listing.dir = dir;
  all.by_dir[dir] = all.kept.begin();
  const int readable = Retry(
      [&] { return platform::host::Host().openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  DIR* entries = readable < 0 ? nullptr : platform::host::Host().fdopendir(readable);
  if (entries == nullptr) {
    const Word error = FromErrno(errno, Step::kDirectory);
    if (readable >= 0) platform::host::Host().close(readable);
    Drop(all, all.kept.begin());
    return error;
  }
  while (struct ::dirent* entry = platform::host::Host().readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names[Capitals(name)].emplace(name);
  }
  platform::host::Host().closedir(entries);
  listing.generation = platform::host::HostGeneration();
  listing.valid = UnderHeldLock(all, dir);
  *out = &listing;
  return kOk;
}

// The kept listing of `dir` when it is still true, moved to the front.
Listing* Current(Listings& all, const std::string& dir) {
  const auto found = all.by_dir.find(dir);
  if (found == all.by_dir.end()) return nullptr;
  Listing& listing = *found->second;
  if (!listing.valid || listing.generation != platform::host::HostGeneration()) return nullptr;
  all.kept.splice(all.kept.begin(), all.kept, found->second);
  return &listing;
}

std::string Parent(const std::string& host_path, std::string* name) {
  const size_t cut = host_path.rfind('/');
  *name = host_path.substr(cut + 1);
  return cut == 0 ? "/" : host_path.substr(0, cut);
}

}  // namespace

Word FindIgnoringCase(const std::string& dir, int dir_fd, const std::string& part,
                      std::string* found) {
  found->clear();
  Listings& all = Kept();
  Listing* listing = Current(all, dir);
  if (listing == nullptr) {
    if (Word error = List(all, dir, dir_fd, &listing); error != kOk) return error;
  }
  const auto match = listing->names.find(Capitals(part));
  if (match != listing->names.end()) *found = *match->second.begin();
  return kOk;
}

void NoteEntryChange(const std::string& host_path, bool added) {
  Listings& all = Kept();
  std::string name;
  const std::string dir = Parent(host_path, &name);
  const auto found = all.by_dir.find(dir);
  if (found == all.by_dir.end() || !found->second->valid) return;
  Listing& listing = *found->second;
  const std::string key = Capitals(name);
  if (added) {
    listing.names[key].insert(name);
  } else if (auto names = listing.names.find(key); names != listing.names.end()) {
    names->second.erase(name);
    if (names->second.empty()) listing.names.erase(names);
  }
}

void ForgetListing(const std::string& dir) {
  Listings& all = Kept();
  if (const auto found = all.by_dir.find(dir); found != all.by_dir.end())
    found->second->valid = false;
}

void NoteLockHeld(FileHandle lock, const std::string& dir) {
  Listings& all = Kept();
  all.locks.push_back({lock, dir});
  // What was listed before the lock was taken may have changed since.
  for (Listing& listing : all.kept) {
    if (AtOrBelow(listing.dir, dir)) listing.valid = false;
  }
}

void NoteLockGiven(FileHandle lock) {
  Listings& all = Kept();
  std::erase_if(all.locks, [lock](const HeldLock& held) { return held.lock == lock; });
  for (Listing& listing : all.kept) {
    if (!UnderHeldLock(all, listing.dir)) listing.valid = false;
  }
}

}  // namespace dos::detail
