// The listing of the directory searched last without regard to case.
//
// A name that is not on the host in its exact case is looked for among the
// directory's names; a run of new names in a large directory (an archive
// of thousands of files unpacked into one) would read the whole directory
// again for each. The listing is kept while the host tells (inotify) that
// nothing but this layer's own changes, which are applied to it, happened
// to the directory's entries; any other change, a lost event or a replaced
// host-call table drops it. Without inotify every search lists again. The
// watch is made and read directly, not through the host-call table: it
// only saves work, and the table's reads stay those of the files.
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <set>

#include "platform/dos_internal.h"
#include "platform/host.h"

namespace dos::detail {
namespace {

constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Listing {
  bool valid = false;
  std::string dir;
  int watcher = -1;         // the inotify instance, made once
  int watch = -1;           // its watch on `dir`
  unsigned generation = 0;  // of the host-call table the listing was read through
  std::map<std::string, std::set<std::string>> names;  // the host names by their capitals
  std::multiset<std::string> own_changes;  // names changed here whose events are still to come
};

// Never destroyed: exit steps still resolve names from exit().
Listing& Kept() {
  static auto* listing = new Listing;
  return *listing;
}

// Reads the events that came since the last look; false when any of them is
// not one of this layer's own changes.
bool OnlyOwnChanges(Listing& listing) {
  alignas(struct inotify_event) char buffer[8192];
  bool own = true;
  for (;;) {
    const ssize_t got = ::read(listing.watcher, buffer, sizeof buffer);
    if (got < 0) return own && errno == EAGAIN;
    if (got == 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->wd != listing.watch) continue;  // a watch dropped before
      const auto expected =
          event->len > 0 ? listing.own_changes.find(event->name) : listing.own_changes.end();
      if (expected == listing.own_changes.end()) {
        own = false;
      } else {
        listing.own_changes.erase(expected);
      }
    }
  }
}

bool Current(Listing& listing, const std::string& dir) {
  if (!listing.valid || listing.dir != dir || listing.generation != host::HostGeneration())
    return false;
  if (!OnlyOwnChanges(listing)) listing.valid = false;
  return listing.valid;
}

// Watches `dir` (before reading it, so that a change while it is read is
// seen next time); false when the host cannot.
bool Watch(Listing& listing, const std::string& dir) {
  if (listing.watcher < 0) {
    listing.watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (listing.watcher < 0) return false;
  }
  if (listing.watch >= 0) ::inotify_rm_watch(listing.watcher, listing.watch);
  listing.watch = ::inotify_add_watch(listing.watcher, dir.c_str(), kWatched);
  return listing.watch >= 0;
}

Word List(Listing& listing, const std::string& dir) {
  listing.valid = false;
  listing.own_changes.clear();
  const bool watched = Watch(listing, dir);
  DIR* entries = host::Host().opendir(dir.c_str());
  if (entries == nullptr) return FromErrno(errno, Step::kDirectory);
  listing.names.clear();
  while (struct ::dirent* entry = host::Host().readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names[Capitals(name)].emplace(name);
  }
  host::Host().closedir(entries);
  listing.dir = dir;
  listing.generation = host::HostGeneration();
  listing.valid = watched;
  return kOk;
}

std::string Parent(const std::string& host_path, std::string* name) {
  const size_t cut = host_path.rfind('/');
  *name = host_path.substr(cut + 1);
  return cut == 0 ? "/" : host_path.substr(0, cut);
}

}  // namespace

Word FindIgnoringCase(const std::string& dir, const std::string& part, std::string* found) {
  found->clear();
  Listing& listing = Kept();
  if (!Current(listing, dir)) {
    if (Word error = List(listing, dir); error != kOk) return error;
  }
  const auto match = listing.names.find(Capitals(part));
  if (match != listing.names.end()) *found = *match->second.begin();
  return kOk;
}

void NoteEntryChange(const std::string& host_path, bool added) {
  Listing& listing = Kept();
  std::string name;
  const std::string dir = Parent(host_path, &name);
  if (!listing.valid || listing.dir != dir) return;
  listing.own_changes.insert(name);
  const std::string key = Capitals(name);
  if (added) {
    listing.names[key].insert(name);
  } else if (auto names = listing.names.find(key); names != listing.names.end()) {
    names->second.erase(name);
    if (names->second.empty()) listing.names.erase(names);
  }
}

void ForgetListing() { Kept().valid = false; }

}  // namespace dos::detail
