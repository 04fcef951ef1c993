// The listings of the directories searched without regard to case, one
// per directory.
//
// A name that is not on the host in its exact case is looked for among the
// directory's names; a run of new names (an archive of thousands of files
// unpacked, in whatever order its entries come, into a few directories)
// would read a directory again for each. Each listing is kept while the
// host tells (inotify) that nothing but this layer's own changes, which are
// applied to it, happened to the directory's entries; any other change, a
// lost event or a replaced host-call table drops it. At most kMaxKept
// directories are kept, the one used longest ago dropped first. Without
// inotify every search lists again. The watch is made and read directly,
// not through the host-call table: it only saves work, and the table's
// reads stay those of the files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <list>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/dos_internal.h"
#include "platform/host.h"

namespace dos::detail {
namespace {

constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::size_t kMaxKept = 256;

struct Listing {
  bool valid = false;
  std::string dir;
  int watch = -1;           // the inotify watch on `dir`
  unsigned generation = 0;  // of the host-call table the listing was read through
  std::map<std::string, std::set<std::string>> names;  // the host names by their capitals
  std::multiset<std::string> own_changes;  // names changed here whose events are still to come
};

struct Listings {
  int watcher = -1;                                // the inotify instance, made once
  std::list<Listing> kept;                         // the one used last first
  std::unordered_map<std::string, std::list<Listing>::iterator> by_dir;
  std::unordered_map<int, std::list<Listing>::iterator> by_watch;
};

// Never destroyed: exit steps still resolve names from exit().
Listings& Kept() {
  static auto* listings = new Listings;
  return *listings;
}

void Drop(Listings& all, std::list<Listing>::iterator listing) {
  if (listing->watch >= 0) {
    ::inotify_rm_watch(all.watcher, listing->watch);
    all.by_watch.erase(listing->watch);
  }
  all.by_dir.erase(listing->dir);
  all.kept.erase(listing);
}

// Reads the events that came since the last look: a listing whose
// directory changed by another hand is no longer valid; a lost event
// makes none valid.
void ReadEvents(Listings& all) {
  if (all.watcher < 0) return;
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(all.watcher, buffer, sizeof buffer);
    if (got <= 0) {
      if (got == 0 || errno != EAGAIN) {
        for (Listing& listing : all.kept) listing.valid = false;
      }
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        for (Listing& listing : all.kept) listing.valid = false;
        continue;
      }
      const auto found = all.by_watch.find(event->wd);
      if (found == all.by_watch.end()) continue;  // a watch dropped before
      Listing& listing = *found->second;
      const auto expected =
          event->len > 0 ? listing.own_changes.find(event->name) : listing.own_changes.end();
      if (expected == listing.own_changes.end()) {
        listing.valid = false;
      } else {
        listing.own_changes.erase(expected);
      }
    }
  }
}

// Lists `dir` into a fresh listing, watched before it is read so that a
// change while it is read is seen next time. Both go through `dir_fd`, the
// directory opened beneath its drive's root, never through the name.
Word List(Listings& all, const std::string& dir, int dir_fd, Listing** out) {
  if (auto old = all.by_dir.find(dir); old != all.by_dir.end()) Drop(all, old->second);
  while (all.kept.size() >= kMaxKept) Drop(all, std::prev(all.kept.end()));
  all.kept.emplace_front();
  Listing& listing = all.kept.front();
  listing.dir = dir;
  all.by_dir[dir] = all.kept.begin();
  if (all.watcher < 0) all.watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::string held = "/proc/self/fd/" + std::to_string(dir_fd);
  if (all.watcher >= 0) listing.watch = ::inotify_add_watch(all.watcher, held.c_str(), kWatched);
  if (listing.watch >= 0) {
    // The same directory under another name shares the watch: the older
    // listing goes, so that every event finds the one listing it belongs to.
    if (auto shared = all.by_watch.find(listing.watch); shared != all.by_watch.end()) {
      shared->second->watch = -1;
      Drop(all, shared->second);
    }
    all.by_watch[listing.watch] = all.kept.begin();
  }
  const int readable = Retry(
      [&] { return host::Host().openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  DIR* entries = readable < 0 ? nullptr : host::Host().fdopendir(readable);
  if (entries == nullptr) {
    const Word error = FromErrno(errno, Step::kDirectory);
    if (readable >= 0) host::Host().close(readable);
    Drop(all, all.kept.begin());
    return error;
  }
  while (struct ::dirent* entry = host::Host().readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names[Capitals(name)].emplace(name);
  }
  host::Host().closedir(entries);
  listing.generation = host::HostGeneration();
  listing.valid = listing.watch >= 0;
  *out = &listing;
  return kOk;
}

// The kept listing of `dir` when it is still true, moved to the front.
Listing* Current(Listings& all, const std::string& dir) {
  const auto found = all.by_dir.find(dir);
  if (found == all.by_dir.end()) return nullptr;
  ReadEvents(all);
  Listing& listing = *found->second;
  if (!listing.valid || listing.generation != host::HostGeneration()) return nullptr;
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
  listing.own_changes.insert(name);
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

}  // namespace dos::detail
