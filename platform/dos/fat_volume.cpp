// A FAT12 or FAT16 volume in an image: the image and its working copy,
// the FAT, directories and their entries, open files.
#include "platform/dos/fat_volume.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos/fat_bytes.h"
#include "platform/host/host.h"

namespace fat {
namespace {

// For refusals that the error code explains by itself: no host errno and no text.
Status Fail(Error error) { return Status{error, 0, {}}; }
Status Damaged(std::string problem) { return Status{Error::kDamaged, 0, std::move(problem)}; }
Status HostFailure(const std::string& what, int error) {
  return Status{Error::kHost, error, what + ": " + std::strerror(error)};
}

// Repeats a host call only while a signal interrupts it. Other results come back as they are,
// short reads and writes included, and errno is left for the caller to inspect.
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// Resetting the descriptor to -1 makes a second call do nothing, so cleanup paths may overlap.
void CloseFd(int* fd) {
  if (*fd >= 0) platform::host::Host().close(*fd);
  *fd = -1;
}

// Directory entry fields.
constexpr std::size_t kAttributes = 0x0B, kTime = 0x16, kDate = 0x18, kCluster = 0x1A,
                      kSize = 0x1C;
// A first byte of kDeleted marks a freed entry, and an attribute byte equal to kLongName marks a
// piece of a long name. Both kinds stay in the directory and must be skipped in searches.
constexpr std::uint8_t kDeleted = 0xE5, kLongName = 0x0F;

// Only a to z change; bytes above 0x7F are kept as they are, since their meaning depends on the
// code page.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The 11 bytes of a DOS name's entry: name and extension, blank-padded,
// in capitals; false for what DOS does not take as a name.
bool ShortName(std::string_view part, std::string* raw) {
  static constexpr std::string_view kRefused = "\"*+,./:;<=>?[\\]| ";
  const std::size_t dot = part.find('.');
  const std::string_view base = part.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : part.substr(dot + 1);
  // The empty-base test also refuses "." and "..", so no path can reach the dot entries of a
  // directory by name.
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty() && dot + 1 != part.size()) return false;
  std::string out(11, ' ');
  auto copy = [&out](std::string_view from, std::size_t at) {
    for (char c : from) {
      const auto byte = static_cast<unsigned char>(c);
      // The refused set holds the dot itself, so a second dot in the extension fails here: "A.B.C"
      // is no name.
      if (byte < 0x20 || byte == 0x7F || kRefused.find(c) != std::string_view::npos) return false;
      out[at++] = Upper(c);
    }
    return true;
  };
  if (!copy(base, 0) || !copy(extension, 8)) return false;
  // A name that really begins with byte 0xE5 would read as a deleted entry, so that byte is stored
  // as 0x05; Shown turns it back.
  if (static_cast<unsigned char>(out[0]) == kDeleted) out[0] = 0x05;
  *raw = std::move(out);
  return true;
}

// The 11 bytes as stored, compared as DOS would see them (in capitals).
std::string Canonical(const std::uint8_t* raw) {
  std::string out(reinterpret_cast<const char*>(raw), 11);
  for (char& c : out) c = Upper(c);
  return out;
}

// The stored form back to a name for people: "README  TXT" becomes "README.TXT", and a blank
// extension leaves no dot.
std::string Shown(const std::uint8_t* raw) {
  std::string name = Canonical(raw);
  if (static_cast<unsigned char>(name[0]) == 0x05) name[0] = static_cast<char>(kDeleted);
  std::string base = name.substr(0, 8), extension = name.substr(8, 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!extension.empty() && extension.back() == ' ') extension.pop_back();
  return extension.empty() ? base : base + "." + extension;
}

// Only for error texts; the empty path, the root, shows as a single backslash.
std::string Joined(const Path& path) {
  std::string text;
  for (const std::string& part : path) text += "\\" + part;
  return text.empty() ? "\\" : text;
}

// The end mark and deleted entries are excluded first, since their leftover attribute byte may
// still look like a long name's.
bool LongNamePart(const std::uint8_t* raw) {
  return raw[0] != 0 && raw[0] != kDeleted && raw[kAttributes] == kLongName;
}
// An entry with a short name: a file or a directory ("." and ".." too).
bool Live(const std::uint8_t* raw) {
  return raw[0] != 0 && raw[0] != kDeleted && raw[kAttributes] != kLongName &&
         (raw[kAttributes] & kVolumeLabel) == 0;
}
// The first byte is enough to tell, because ShortName never yields a name that begins with a dot.
bool Dots(const std::uint8_t* raw) { return raw[0] == '.'; }

// A directory is given size 0 whatever its entry says; its extent comes from its cluster chain
// alone.
Entry Decode(const std::uint8_t* raw) {
  Entry entry;
  entry.name = Shown(raw);
  entry.attributes = raw[kAttributes];
  entry.stamp = Stamp{static_cast<std::uint16_t>(Get16(raw + kDate)),
                      static_cast<std::uint16_t>(Get16(raw + kTime))};
  entry.cluster = static_cast<std::uint16_t>(Get16(raw + kCluster));
  entry.size = entry.directory() ? 0 : Get32(raw + kSize);
  return entry;
}

// `name` must hold at least the 11 padded bytes, which are copied without a terminator. The size
// field stays 0 from the memset, as a new file and a directory both need.
void MakeEntry(std::uint8_t raw[32], const std::string& name, std::uint8_t attributes,
               std::uint16_t cluster, Stamp stamp) {
  std::memset(raw, 0, 32);
  std::memcpy(raw, name.data(), 11);
  raw[kAttributes] = attributes;
  Put16(raw + kTime, stamp.time);
  Put16(raw + kDate, stamp.date);
  Put16(raw + kCluster, cluster);
}

}  // namespace

// A copy of one 32-byte entry with its byte position in the image, so that a single entry can be
// rewritten in place. It is a snapshot: after a write to the directory or a reload it has to be
// read again.
struct Volume::Slot {
  std::uint64_t offset = 0;
  std::uint8_t raw[32] = {};
};

// An entry found by its path, or the place where it would be.
struct Volume::Located {
  bool root = false;
  bool found = false;
  // Describes the target only when `found` is set. After kNotFound below a subdirectory it still
  // holds the last directory passed through, so callers then rely on `parent` and `raw_name`
  // alone.
  Entry entry;
  std::string raw_name;            // the last part's 11 bytes
  std::uint16_t parent = 0;        // the first cluster of its directory; 0: the root
  std::vector<Slot> slots;         // its directory's entries
  std::size_t index = 0;           // its slot, when found
};

// --- The image and its working copy ---------------------------------------

Status Volume::Open(const std::string& host_path, std::unique_ptr<Volume>* out) {
  out->reset();
  std::unique_ptr<Volume> volume(new Volume);
  // Links are resolved once here. A commit renames the working copy over path_, and with an
  // unresolved path that would replace a link instead of the image it leads to.
  char real[PATH_MAX];
  if (platform::host::Host().realpath(host_path.c_str(), real) == nullptr)
    return HostFailure("cannot find " + host_path, errno);
  volume->path_ = real;
  if (Status status = volume->Load(); !status.ok()) return status;
  *out = std::move(volume);
  return Status{};
}

// Discards a change not yet committed. Each File keeps a bare pointer to its Volume and uses it
// when closing, so files must be destroyed before the volume.
Volume::~Volume() {
  DropChange();
  CloseFd(&fd_);
}

// Rebuilds the state read from the image: descriptor, identity, layout, FAT and reservations. It
// first drops a pending change and the lock, so a caller that needs to keep the lock has to hide
// lock_fd_ beforehand.
Status Volume::Load() {
  DropChange();
  CloseFd(&fd_);
  struct ::stat info {};
  // The kind is tested before the open, because opening something like a pipe could wait for a
  // partner.
  if (platform::host::Host().stat(path_.c_str(), &info) != 0)
    return HostFailure("cannot find " + path_, errno);
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
    return Damaged(path_ + " is neither an image file nor a block device");
  device_ = S_ISBLK(info.st_mode);
  fd_ = Retry([&] { return platform::host::Host().open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0); });
  if (fd_ < 0) return HostFailure("cannot read " + path_, errno);
  if (platform::host::Host().fstat(fd_, &info) != 0) return HostFailure("cannot read " + path_, errno);
  // Device, inode and modification time in nanoseconds together tell Refresh whether the image is
  // still the one read.
  image_id_[0] = info.st_dev;
  image_id_[1] = info.st_ino;
  image_id_[2] = static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL +
                 static_cast<unsigned long long>(info.st_mtim.tv_nsec);
  // stat gives no usable size for a block device, so its end is sought instead.
  if (device_) {
    const off_t end = platform::host::Host().lseek(fd_, 0, SEEK_END);
    if (end < 0) return HostFailure("cannot read " + path_, errno);
    image_size_ = static_cast<std::uint64_t>(end);
  } else {
    image_size_ = static_cast<std::uint64_t>(info.st_size);
  }
  // Files opened before this point carry the former number and are refused from now on: their
  // cluster chains may no longer match the FAT.
  ++generation_;
  damage_.clear();
  std::uint8_t boot[512] = {};
  // An empty layout makes ReadBytes take the image's size as its limit, as the volume's own size
  // is not known until the boot sector has been read.
  layout_ = Layout{};
  // A shorter image leaves `boot` zeroed and unread; ReadLayout then refuses it by its size.
  if (image_size_ >= sizeof boot) {
    if (Status status = ReadBytes(0, boot, sizeof boot); !status.ok()) return status;
  }
  if (Status status = ReadLayout(boot, sizeof boot, image_size_, &layout_); !status.ok()) {
    status.problem = path_ + ": " + status.problem;
    return status;
  }
  // Only the first FAT copy is read and kept in memory; FlushFat brings the others into line where
  // sectors change.
  fat_.assign(std::size_t{layout_.sectors_per_fat} * layout_.bytes_per_sector, 0);
  if (Status status = ReadBytes(std::uint64_t{layout_.reserved_sectors} * layout_.bytes_per_sector,
                                fat_.data(), fat_.size());
      !status.ok())
    return status;
  if (fat_[0] != layout_.media) {
    static const char kDigits[] = "0123456789ABCDEF";
    auto hex = [](unsigned v) { return std::string{kDigits[v >> 4], kDigits[v & 15], 'h'}; };
    return Damaged(path_ + ": the FAT's first entry (" + hex(fat_[0]) +
                   ") does not repeat the media descriptor (" + hex(layout_.media) +
                   "): its FAT is damaged");
  }
  dirty_sectors_.assign(layout_.sectors_per_fat, false);
  // Indexed by cluster number, so the two numbers below the first cluster have places that are
  // never used.
  reserved_.assign(std::size_t{layout_.clusters} + 2, false);
  free_hint_ = 2;
  return Status{};
}

// Another program may have committed a change since the volume last looked.
Status Volume::Refresh() {
  // While a change is pending, the working copy is what counts and the image is locked, so a
  // reload would throw the change away. Devices are not watched at all.
  if (changing_ || device_) return Status{};
  struct ::stat info {};
  if (platform::host::Host().stat(path_.c_str(), &info) != 0)
    return HostFailure("cannot find " + path_, errno);
  const unsigned long long mtime =
      static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL +
      static_cast<unsigned long long>(info.st_mtim.tv_nsec);
  if (info.st_dev == image_id_[0] && info.st_ino == image_id_[1] && mtime == image_id_[2])
    return Status{};
  return Load();
}

// Reads exactly `count` bytes or fails; a short read is continued where it stopped.
Status Volume::ReadBytes(std::uint64_t offset, void* buffer, std::size_t count) {
  const std::uint64_t limit =
      layout_.total_sectors == 0 ? image_size_
                                 : std::uint64_t{layout_.total_sectors} * layout_.bytes_per_sector;
  // Compared by subtraction, since offset + count could overflow; the first test keeps limit -
  // offset from going below zero.
  if (offset > limit || count > limit - offset) return Damaged(path_ + ": a read past the volume");
  // The working copy comes first, so operations inside a change see what was already written
  // there. On a device lock_fd_ serves instead, and outside a change the read-only descriptor.
  const int fd = work_fd_ >= 0 ? work_fd_ : (lock_fd_ >= 0 ? lock_fd_ : fd_);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = Retry([&] {
      return platform::host::Host().pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    });
    if (got < 0) return HostFailure("cannot read " + path_, errno);
    if (got == 0) return Damaged(path_ + ": the image ends before the volume");
    done += static_cast<std::size_t>(got);
  }
  return Status{};
}

// The counterpart of ReadBytes, allowed only between BeginChange and the end of the change. On an
// image file the bytes reach the working copy; on a device they go to the device itself.
Status Volume::WriteBytes(std::uint64_t offset, const void* buffer, std::size_t count) {
  if (!changing_) return HostFailure("cannot write " + path_, EBADF);
  const std::uint64_t limit = std::uint64_t{layout_.total_sectors} * layout_.bytes_per_sector;
  if (offset > limit || count > limit - offset) return Damaged(path_ + ": a write past the volume");
  const int fd = work_fd_ >= 0 ? work_fd_ : lock_fd_;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = Retry([&] {
      return platform::host::Host().pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    });
    if (put < 0) return HostFailure("cannot write " + path_, errno);
    if (put == 0) return HostFailure("cannot write " + path_, EIO);
    done += static_cast<std::size_t>(put);
  }
  // Tells CommitChange that there is something to commit; without it the working copy is simply
  // discarded.
  written_ = true;
  return Status{};
}

// Takes the image for a change: writable, locked, read afresh when another
// program changed it, and (an image file) copied to the working copy.
Status Volume::BeginChange() {
  // Operations run while a file is open for writing join the change already pending, and share its
  // working copy and its commit.
  if (changing_) return Status{};
  if (!damage_.empty()) return Damaged(damage_);
  // The lock may still be held from the commit before, when writers were open; it is then used
  // again without a gap.
  if (lock_fd_ < 0) {
    lock_fd_ = Retry([&] { return platform::host::Host().open(path_.c_str(), O_RDWR | O_CLOEXEC, 0); });
    if (lock_fd_ < 0) {
      const int error = errno;
      if (error == EACCES || error == EROFS || error == EPERM)
        return Status{Error::kReadOnly, error, path_ + " may not be written"};
      return HostFailure("cannot write " + path_, error);
    }
    // Does not wait: another holder of the lock gives kBusy at once. errno is saved before the
    // descriptor is closed, as the close may overwrite it.
    if (platform::host::Host().flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      CloseFd(&lock_fd_);
      if (error == EWOULDBLOCK) return Status{Error::kBusy, error, path_ + " is being changed"};
      return HostFailure("cannot lock " + path_, error);
    }
    // Read afresh when the image is not the one read (a commit came between).
    struct ::stat info {};
    if (platform::host::Host().fstat(lock_fd_, &info) != 0) {
      const int error = errno;
      CloseFd(&lock_fd_);
      return HostFailure("cannot read " + path_, error);
    }
    // An image nobody may write is a write-protected diskette, also for the superuser.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      CloseFd(&lock_fd_);
      return Status{Error::kReadOnly, EACCES, path_ + " may not be written"};
    }
    // A commit renames a new file over the image, so another inode under the same path means other
    // contents. Open writers hold chains taken from the former image and cannot be carried across
    // a reload, hence kBusy for them.
    if (!device_ && (info.st_ino != image_id_[1] || info.st_dev != image_id_[0])) {
      if (open_writers_ > 0) {
        CloseFd(&lock_fd_);
        return Status{Error::kBusy, EAGAIN, path_ + " was changed by another program"};
      }
      // Load ends by way of DropChange in Unlock, which would give up the lock just taken. With
      // lock_fd_ set to -1 it finds none, and the descriptor is put back afterwards.
      const int held = lock_fd_;
      lock_fd_ = -1;
      Status status = Load();
      lock_fd_ = held;
      if (!status.ok()) {
        CloseFd(&lock_fd_);
        return status;
      }
    }
  }
  if (!device_) {
    const std::size_t slash = path_.rfind('/');
    // Lies beside the image, because a rename can replace it in one step only within one file
    // system: "/d/disk.img" gets "/d/.disk.img.new".
    work_path_ = path_.substr(0, slash + 1) + "." + path_.substr(slash + 1) + ".new";
    for (int attempt = 0; attempt < 2 && work_fd_ < 0; ++attempt) {
      work_fd_ = Retry([&] {
        return platform::host::Host().open(work_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      });
      // One a killed change left: the image's lock says nobody uses it.
      if (work_fd_ < 0 && errno == EEXIST && attempt == 0)
        (void)platform::host::Host().unlink(work_path_.c_str());
      else if (work_fd_ < 0)
        return HostFailure("cannot make " + work_path_, errno);
    }
    // copy_file_range advances `from` and `to` itself, and `copied` keeps the same count for the
    // loops.
    off_t from = 0, to = 0;
    std::uint64_t copied = 0;
    bool by_hand = false;
    while (copied < image_size_ && !by_hand) {
      const ssize_t step = Retry([&] {
        return platform::host::Host().copy_file_range(lock_fd_, &from, work_fd_, &to,
                                            static_cast<std::size_t>(image_size_ - copied));
      });
      // These errors mean that the host cannot copy this way between the two files. The loop below
      // then goes on from `copied`, so what was already copied is not repeated.
      if (step < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        by_hand = true;
      } else if (step <= 0) {
        const int error = step < 0 ? errno : EIO;
        DropWorkCopy();
        return HostFailure("cannot copy " + path_, error);
      } else {
        copied += static_cast<std::uint64_t>(step);
      }
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    while (copied < image_size_) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), image_size_ - copied));
      ssize_t got = Retry([&] {
        return platform::host::Host().pread(lock_fd_, buffer.data(), want, static_cast<off_t>(copied));
      });
      ssize_t put = got > 0 ? Retry([&] {
        return platform::host::Host().pwrite(work_fd_, buffer.data(), static_cast<std::size_t>(got),
                                   static_cast<off_t>(copied));
      })
                            : got;
      // A short write is treated as a failure rather than continued. When the read fails, `put`
      // repeats its result, so errno still belongs to the call that failed.
      if (got <= 0 || put != got) {
        const int error = (got < 0 || put < 0) ? errno : EIO;
        DropWorkCopy();
        return HostFailure("cannot copy " + path_, error);
      }
      copied += static_cast<std::uint64_t>(put);
    }
  }
  // Set only when the copy is complete: until then WriteBytes refuses, and a failed start never
  // looks like a pending change.
  changing_ = true;
  written_ = false;
  return Status{};
}

// Closes and removes the working copy if there is one; the image is not touched.
void Volume::DropWorkCopy() {
  if (work_fd_ >= 0) {
    CloseFd(&work_fd_);
    (void)platform::host::Host().unlink(work_path_.c_str());
  }
}

// The pending change becomes the image: the working copy committed and
// renamed over it, or a device's writes committed.
Status Volume::CommitChange() {
  // With no change pending this succeeds at once, which lets Finish call it after operations that
  // never began one.
  if (!changing_) return Status{};
  Status status;
  // Nothing was written, so the image keeps its inode and time, and other programs see no change
  // to reload.
  if (!written_) {
    DropWorkCopy();
  } else if (device_) {
    if (Retry([&] { return platform::host::Host().fsync(lock_fd_); }) != 0)
      status = HostFailure("cannot commit " + path_, errno);
  } else {
    struct ::stat info {};
    int error = 0;
    // The contents are stored before the rename; otherwise a crash could leave the image's name on
    // a file whose data never reached the disk.
    if (Retry([&] { return platform::host::Host().fsync(work_fd_); }) != 0) error = errno;
    // The working copy was made with mode 0600, so it takes over the image's permissions and
    // group. Failing at this does not stop the commit, and the owner is left as it is.
    if (error == 0 && platform::host::Host().fstat(lock_fd_, &info) == 0) {
      (void)platform::host::Host().fchmod(work_fd_, info.st_mode & 07777);
      (void)platform::host::Host().fchown(work_fd_, static_cast<uid_t>(-1), info.st_gid);
    }
    // The new image is locked before it takes the name.
    if (error == 0 && platform::host::Host().flock(work_fd_, LOCK_EX | LOCK_NB) != 0) error = errno;
    if (error == 0 && platform::host::Host().rename(work_path_.c_str(), path_.c_str()) != 0) error = errno;
    if (error != 0) {
      status = HostFailure("cannot write " + path_, error);
    } else {
      // The former image's descriptors go (and its lock with them).
      if (lock_fd_ != fd_) CloseFd(&lock_fd_);
      lock_fd_ = -1;
      CloseFd(&fd_);
      // The former working copy is now the image, and one descriptor serves for reading and for
      // holding the lock. Unlock tells this case by lock_fd_ being equal to fd_.
      fd_ = work_fd_;
      lock_fd_ = fd_;
      work_fd_ = -1;
      // Takes on the new file's identity, so that the next Refresh does not mistake this commit
      // for another program's and invalidate the open files.
      if (platform::host::Host().fstat(fd_, &info) == 0) {
        image_id_[0] = info.st_dev;
        image_id_[1] = info.st_ino;
        image_id_[2] = static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL +
                       static_cast<unsigned long long>(info.st_mtim.tv_nsec);
      }
      const std::size_t slash = path_.rfind('/');
      // path_ comes from realpath and is absolute, so a slash is always found; an image directly
      // below the root needs "/" rather than an empty name.
      const std::string dir = slash == 0 ? "/" : path_.substr(0, slash);
      const int dir_fd =
          Retry([&] { return platform::host::Host().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
      // The image is whole under its name: a directory that cannot be
      // committed only leaves the name's durability to the host.
      if (dir_fd >= 0) {
        (void)Retry([&] { return platform::host::Host().fsync(dir_fd); });
        platform::host::Host().close(dir_fd);
      }
    }
  }
  changing_ = false;
  if (!status.ok()) {
    // What the image holds is the volume: the change is forgotten.
    DropChange();
    // The FAT in memory still holds the lost change, so it is read again from the image. If that
    // fails too, the text stays in damage_, and Locate and BeginChange refuse from then on.
    const Status reload = Load();
    if (!reload.ok()) damage_ = reload.problem;
    return status;
  }
  // Files still open for writing expect a change to be pending, so the next one begins at once,
  // with the lock held throughout and a fresh working copy.
  if (open_writers_ > 0) return BeginChange();
  Unlock();
  return Status{};
}

// The end of an operation that may have changed the volume: done, or
// refused before it wrote (the pending change stays whole and is
// committed), or failed on the way (the change is dropped, and the volume
// is what the image holds).
Status Volume::Finish(Status result) {
  // Operations end here with their own result, which decides between commit and drop. The caller
  // gets that result back unless the commit itself fails.
  if (result.ok()) return CommitChange();
  // These two can strike halfway through a series of writes, so what is pending may be
  // inconsistent. The reload gives the volume a new generation, and other open files are refused
  // from then on.
  if (result.error == Error::kHost || result.error == Error::kDamaged) {
    DropChange();
    const Status reload = Load();
    if (!reload.ok()) damage_ = reload.problem;
    return result;
  }
  // Refusals such as kExists or kFull leave a consistent state, so earlier work that shares the
  // pending change is kept and committed, while the caller still learns of the refusal.
  const Status committed = CommitChange();
  return committed.ok() ? result : committed;
}

void Volume::Unlock() {
  if (lock_fd_ < 0) return;
  // The volume goes on reading through this descriptor, so only the lock is given up. A separate
  // lock descriptor is closed, which releases its lock as well.
  if (lock_fd_ == fd_) {
    (void)platform::host::Host().flock(lock_fd_, LOCK_UN);
    lock_fd_ = -1;
  } else {
    CloseFd(&lock_fd_);
  }
}

// Forgets the working copy and the lock but not the FAT in memory, which may already be altered.
// The failure paths therefore call Load right after it.
void Volume::DropChange() {
  DropWorkCopy();
  changing_ = false;
  Unlock();
}

// --- The FAT ------------------------------------------------------------------

std::uint16_t Volume::EndMark() const { return layout_.fat_bits == 12 ? 0xFFF : 0xFFFF; }

// `cluster` must be at most clusters + 1, the range ReadLayout checked the FAT's length against.
// The value is returned raw: 0 for free, a mark, or the next cluster.
std::uint16_t Volume::Next(std::uint16_t cluster) const {
  if (layout_.fat_bits == 16) return static_cast<std::uint16_t>(Get16(&fat_[2u * cluster]));
  // Two 12-bit entries share three bytes, so entry n begins at byte n * 3 / 2. Clusters 4 and 5
  // lie at bytes 6 and 7: the even one is the low 12 bits of its word, the odd one the high 12.
  const std::size_t at = cluster + cluster / 2u;
  const std::uint32_t word = Get16(&fat_[at]);
  return static_cast<std::uint16_t>((cluster & 1) ? word >> 4 : word & 0xFFF);
}

// Changes only the FAT in memory and marks its sectors; nothing reaches the image until FlushFat.
void Volume::SetNext(std::uint16_t cluster, std::uint16_t value) {
  std::size_t at = 0;
  if (layout_.fat_bits == 16) {
    at = 2u * cluster;
    Put16(&fat_[at], value);
  } else {
    at = cluster + cluster / 2u;
    // The word also holds four bits of the neighbouring entry, which are masked out and kept: the
    // low four for an odd cluster, the high four for an even one.
    std::uint32_t word = Get16(&fat_[at]);
    word = (cluster & 1) ? (word & 0x000F) | (std::uint32_t{value} << 4)
                         : (word & 0xF000) | (value & 0xFFFu);
    Put16(&fat_[at], word);
  }
  // A 12-bit entry can straddle two sectors. With 512-byte sectors, cluster 341 lies at bytes 511
  // and 512, so sectors 0 and 1 are both marked.
  dirty_sectors_[at / layout_.bytes_per_sector] = true;
  dirty_sectors_[(at + 1) / layout_.bytes_per_sector] = true;
  // Keeps the hint at or below the lowest cluster just freed, so that Allocate finds it in its
  // first pass.
  if (value == 0 && cluster < free_hint_) free_hint_ = cluster;
}

// Every FAT copy gets the changed sectors of the first, copy after copy.
Status Volume::FlushFat() {
  const std::uint32_t bps = layout_.bytes_per_sector;
  for (std::uint32_t copy = 0; copy < layout_.fats; ++copy) {
    for (std::uint32_t sector = 0; sector < layout_.sectors_per_fat; ++sector) {
      if (!dirty_sectors_[sector]) continue;
      const std::uint64_t at =
          (std::uint64_t{layout_.reserved_sectors} + std::uint64_t{copy} * layout_.sectors_per_fat +
           sector) *
          bps;
      if (Status status = WriteBytes(at, &fat_[std::size_t{sector} * bps], bps); !status.ok())
        return status;
    }
  }
  // The marks are cleared only when all copies are written, because every copy is driven by the
  // same marks.
  std::fill(dirty_sectors_.begin(), dirty_sectors_.end(), false);
  return Status{};
}

Status Volume::ChainOf(std::uint16_t first, std::uint32_t size, bool directory,
                       std::vector<std::uint16_t>* chain, const std::string& name) {
  // Collects a chain and checks it fully before it is used, so that callers can index the result
  // without checks of their own. The first failure ends the walk and leaves the part read so far
  // in *chain.
  chain->clear();
  const std::uint32_t last = layout_.clusters + 1;
  // Cluster 0 means no clusters, which only an empty file may have. For a directory it would be
  // taken as the root by ReadDirectory.
  if (first == 0) {
    if (directory) return Damaged(path_ + ": the directory " + name + " has no cluster");
    if (size != 0)
      return Damaged(path_ + ": " + name + " holds " + std::to_string(size) +
                     " bytes but no cluster");
    return Status{};
  }
  if (first < 2 || first > last)
    return Damaged(path_ + ": " + name + " begins at cluster " + std::to_string(first) +
                   ", outside the data area");
  // The top eight values all count as the end, not just the one EndMark writes, since other
  // systems may use any of them.
  const std::uint16_t end = layout_.fat_bits == 12 ? 0xFF8 : 0xFFF8;
  const std::uint16_t bad = layout_.fat_bits == 12 ? 0xFF7 : 0xFFF7;
  std::uint16_t cluster = first;
  for (;;) {
    chain->push_back(cluster);
    // A chain cannot be longer than the number of clusters without visiting one twice, so this
    // bound ends a loop without a record of visited clusters.
    if (chain->size() > layout_.clusters)
      return Damaged(path_ + ": the cluster chain of " + name + " runs in a loop");
    const std::uint16_t next = Next(cluster);
    if (next >= end) break;
    if (next == 0)
      return Damaged(path_ + ": the cluster chain of " + name + " runs into a free cluster");
    if (next == bad)
      return Damaged(path_ + ": the cluster chain of " + name + " runs into a bad cluster");
    if (next < 2 || next > last)
      return Damaged(path_ + ": the cluster chain of " + name + " leads outside the data area");
    // A reserved cluster belongs to a writer that has not yet put it in the FAT, so a chain on the
    // image cannot rightly contain it.
    if (reserved_[next])
      return Damaged(path_ + ": the cluster chain of " + name + " runs into a cluster in use");
    cluster = next;
  }
  if (!directory) {
    // The size has to need exactly the clusters of the chain: 2500 bytes in clusters of 1024 need
    // 3. An empty file that nevertheless has a first cluster is refused by this too.
    const std::uint64_t wanted =
        (std::uint64_t{size} + layout_.cluster_bytes() - 1) / layout_.cluster_bytes();
    if (chain->size() != wanted)
      return Damaged(path_ + ": " + name + " holds " + std::to_string(size) + " bytes, but its chain " +
                     std::to_string(chain->size()) + " clusters of " +
                     std::to_string(layout_.cluster_bytes()));
  }
  return Status{};
}

// The first free cluster not held by a writer, held now for the caller.
Status Volume::Allocate(std::uint16_t* cluster) {
  // Searches from the hint to the end, then from 2 up to just before the hint, so each cluster is
  // looked at once at most.
  const std::uint32_t last = layout_.clusters + 1;
  for (std::uint32_t pass = 0; pass < 2; ++pass) {
    const std::uint32_t from = pass == 0 ? free_hint_ : 2;
    const std::uint32_t to = pass == 0 ? last : free_hint_ - 1;
    for (std::uint32_t c = from; c <= to && c <= last; ++c) {
      const auto candidate = static_cast<std::uint16_t>(c);
      // A cluster given to a writer still reads as free in the FAT until the file is settled; the
      // reservation keeps it from being given out twice. The caller must end it, with Release or
      // in File::Settle.
      if (Next(candidate) == 0 && !reserved_[c]) {
        reserved_[c] = true;
        free_hint_ = c + 1;
        *cluster = candidate;
        return Status{};
      }
    }
  }
  return Fail(Error::kFull);
}

// Ends a reservation without touching the FAT. A cluster already linked there stays in use, and
// one never linked is free again.
void Volume::Release(std::uint16_t cluster) {
  reserved_[cluster] = false;
  if (cluster < free_hint_) free_hint_ = cluster;
}

// Flushes even for an empty chain, which also writes FAT sectors marked earlier.
Status Volume::FreeChain(const std::vector<std::uint16_t>& chain) {
  for (std::uint16_t cluster : chain) SetNext(cluster, 0);
  return FlushFat();
}

// Cluster 2 is the first of the data area, so lower numbers must not come here. On a 1.44 MB
// diskette cluster 5 lies at sector 33 + 3 = 36, byte 18432.
std::uint64_t Volume::ClusterOffset(std::uint16_t cluster) const {
  return (std::uint64_t{layout_.data_sector} +
          std::uint64_t{cluster - 2u} * layout_.sectors_per_cluster) *
         layout_.bytes_per_sector;
}

Status Volume::FreeBytes(std::uint64_t* bytes) {
  *bytes = 0;
  if (Status status = Refresh(); !status.ok()) return status;
  std::uint64_t free = 0;
  for (std::uint32_t c = 2; c <= layout_.clusters + 1; ++c) {
    // Clusters reserved by open writers count as taken, although the FAT does not show them yet.
    if (Next(static_cast<std::uint16_t>(c)) == 0 && !reserved_[c]) ++free;
  }
  *bytes = free * layout_.cluster_bytes();
  return Status{};
}

// --- Directories --------------------------------------------------------------

Status Volume::ReadDirectory(std::uint16_t first_cluster, std::vector<Slot>* slots,
                             std::vector<std::uint16_t>* chain, const std::string& name) {
  // Returns every slot in order, including deleted ones and those past the end mark. Readers must
  // stop at a zero first byte themselves, while AddEntry needs the slots behind it.
  slots->clear();
  chain->clear();
  std::vector<std::pair<std::uint64_t, std::size_t>> areas;
  // Cluster 0 stands for the root, which is a fixed run of sectors without a chain; `chain` then
  // stays empty.
  if (first_cluster == 0) {
    areas.emplace_back(std::uint64_t{layout_.root_sector} * layout_.bytes_per_sector,
                       std::size_t{layout_.root_entries} * 32);
  } else {
    if (Status status = ChainOf(first_cluster, 0, true, chain, name); !status.ok()) return status;
    for (std::uint16_t cluster : *chain) areas.emplace_back(ClusterOffset(cluster), layout_.cluster_bytes());
  }
  std::vector<std::uint8_t> bytes;
  for (const auto& [offset, count] : areas) {
    bytes.resize(count);
    if (Status status = ReadBytes(offset, bytes.data(), count); !status.ok()) return status;
    for (std::size_t at = 0; at + 32 <= count; at += 32) {
      Slot slot;
      slot.offset = offset + at;
      std::memcpy(slot.raw, &bytes[at], 32);
      slots->push_back(slot);
    }
  }
  return Status{};
}

Status Volume::Locate(const Path& path, Located* out) {
  *out = Located{};
  if (!damage_.empty()) return Damaged(damage_);
  // The root has no entry of its own, so one with only the directory attribute stands in. Its
  // `slots` are empty, and callers must not index them.
  if (path.empty()) {
    out->root = out->found = true;
    out->entry.attributes = kDirectory;
    return Status{};
  }
  std::uint16_t directory = 0;
  std::vector<std::uint16_t> chain;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool last = i + 1 == path.size();
    std::string raw;
    // A part that cannot be a name gives kBadName only at the end of the path; in the middle it is
    // a directory that cannot exist.
    if (!ShortName(path[i], &raw)) return Fail(last ? Error::kBadName : Error::kPathNotFound);
    const Path upto(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i));
    if (Status status = ReadDirectory(directory, &out->slots, &chain, Joined(upto)); !status.ok())
      return status;
    // Recorded before the search, so that after kNotFound the caller has the directory and the
    // stored name to create the entry with.
    out->parent = directory;
    out->raw_name = raw;
    out->found = false;
    for (std::size_t s = 0; s < out->slots.size(); ++s) {
      const std::uint8_t* entry = out->slots[s].raw;
      // A zero first byte ends the directory; what lies behind it may be old bytes and is never
      // compared.
      if (entry[0] == 0) break;
      if (!Live(entry) || Dots(entry) || Canonical(entry) != raw) continue;
      out->found = true;
      out->index = s;
      out->entry = Decode(entry);
      break;
    }
    // kNotFound promises that everything up to the last part exists, and CreateFile, Rename and
    // MakeDirectory build on that. A missing directory on the way gives kPathNotFound instead.
    if (!out->found) return Fail(last ? Error::kNotFound : Error::kPathNotFound);
    if (last) break;
    if (!out->entry.directory()) return Fail(Error::kPathNotFound);
    directory = out->entry.cluster;
    if (directory == 0) return Damaged(path_ + ": the directory " + Joined(path) + " has no cluster");
  }
  return Status{};
}

// A free slot of the directory (one after a live long-name part would
// join it), else a new cluster for it; the root cannot grow.
Status Volume::AddEntry(std::uint16_t directory, const std::uint8_t raw[32], std::uint64_t* slot) {
  std::vector<Slot> slots;
  std::vector<std::uint16_t> chain;
  if (Status status = ReadDirectory(directory, &slots, &chain, "a directory"); !status.ok())
    return status;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::uint8_t first = slots[i].raw[0];
    if (first != 0 && first != kDeleted) continue;
    if (first == kDeleted && i > 0 && LongNamePart(slots[i - 1].raw)) continue;
    // Using up the end mark would bring the slot after it into view, so the mark is moved on
    // first. In that order the directory has an end at each step.
    if (first == 0 && i + 1 < slots.size() && slots[i + 1].raw[0] != 0) {
      // What lies after the end mark stays behind it.
      const std::uint8_t zero = 0;
      if (Status status = WriteBytes(slots[i + 1].offset, &zero, 1); !status.ok()) return status;
    }
    *slot = slots[i].offset;
    return WriteBytes(slots[i].offset, raw, 32);
  }
  // The root's size is fixed by the boot sector, so it can be full while clusters are still free.
  if (directory == 0) return Fail(Error::kFull);
  std::uint16_t cluster = 0;
  if (Status status = Allocate(&cluster); !status.ok()) return status;
  // Zeros make each slot of the new cluster an end mark. They are written before the cluster is
  // linked, so that old data never shows as entries.
  const std::vector<std::uint8_t> zeros(layout_.cluster_bytes(), 0);
  Status status = WriteBytes(ClusterOffset(cluster), zeros.data(), zeros.size());
  if (status.ok()) {
    // The new cluster ends the chain and the former last one points to it; both go out in one
    // flush.
    SetNext(cluster, EndMark());
    SetNext(chain.back(), cluster);
    status = FlushFat();
  }
  Release(cluster);
  if (!status.ok()) return status;
  *slot = ClusterOffset(cluster);
  return WriteBytes(*slot, raw, 32);
}

// Marks the entry deleted, then the long-name parts before it.
Status Volume::DeleteSlots(const std::vector<Slot>& slots, std::size_t index) {
  // The entry goes first: a stop after it leaves only parts of a long name, which belong to no
  // file, rather than a file with half of one.
  const std::uint8_t deleted = kDeleted;
  if (Status status = WriteBytes(slots[index].offset, &deleted, 1); !status.ok()) return status;
  // The parts of a long name stand directly before their entry, so the walk goes backwards until
  // something else appears.
  for (std::size_t i = index; i > 0 && LongNamePart(slots[i - 1].raw); --i) {
    if (Status status = WriteBytes(slots[i - 1].offset, &deleted, 1); !status.ok()) return status;
  }
  return Status{};
}

// The first live label entry of the root counts. A label is not a file name, so it keeps its case
// and gets no dot; failures to read give an empty label.
std::string Volume::Label() {
  if (!Refresh().ok()) return {};
  std::vector<Slot> slots;
  std::vector<std::uint16_t> chain;
  if (!ReadDirectory(0, &slots, &chain, "\\").ok()) return {};
  for (const Slot& slot : slots) {
    if (slot.raw[0] == 0) break;
    if (slot.raw[0] == kDeleted || slot.raw[kAttributes] == kLongName) continue;
    if ((slot.raw[kAttributes] & kVolumeLabel) == 0) continue;
    std::string label(reinterpret_cast<const char*>(slot.raw), 11);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
  }
  return {};
}

Status Volume::Find(const Path& path, Entry* entry) {
  *entry = Entry{};
  if (Status status = Refresh(); !status.ok()) return status;
  Located at;
  if (Status status = Locate(path, &at); !status.ok()) return status;
  *entry = at.entry;
  return Status{};
}

Status Volume::List(const Path& directory, std::vector<Entry>* entries) {
  entries->clear();
  if (Status status = Refresh(); !status.ok()) return status;
  Located at;
  if (Status status = Locate(directory, &at); !status.ok()) return status;
  // A path that leads to a file is answered as a missing directory.
  if (!at.entry.directory()) return Fail(Error::kPathNotFound);
  std::vector<Slot> slots;
  std::vector<std::uint16_t> chain;
  if (Status status = ReadDirectory(at.root ? 0 : at.entry.cluster, &slots, &chain, Joined(directory));
      !status.ok())
    return status;
  for (const Slot& slot : slots) {
    if (slot.raw[0] == 0) break;
    if (Live(slot.raw) && !Dots(slot.raw)) entries->push_back(Decode(slot.raw));
  }
  return Status{};
}

// --- Changes to entries -----------------------------------------------------

Status Volume::FileFromEntry(const Located& at, bool write, std::unique_ptr<File>* out) {
  // Each writer counted here must be matched by the decrement in File::Close, since the count
  // decides whether a commit gives up the lock.
  std::unique_ptr<File> file(new File);
  file->volume_ = this;
  file->generation_ = generation_;
  file->open_ = true;
  file->writable_ = write;
  // The file remembers its entry by place in the image and by its 11 bytes; Settle compares the
  // two before it writes.
  file->slot_ = at.slots[at.index].offset;
  file->short_name_.assign(reinterpret_cast<const char*>(at.slots[at.index].raw), 11);
  file->size_ = at.entry.size;
  if (write) ++open_writers_;
  *out = std::move(file);
  return Status{};
}

Status Volume::OpenFile(const Path& path, bool write, std::unique_ptr<File>* out) {
  out->reset();
  if (Status status = Refresh(); !status.ok()) return status;
  Located at;
  if (Status status = Locate(path, &at); !status.ok()) return status;
  if (at.entry.directory()) return Fail(Error::kIsDirectory);
  if (write && at.entry.read_only()) return Fail(Error::kReadOnly);
  std::vector<std::uint16_t> chain;
  // The chain is checked before anything is locked or copied, so a damaged file is refused without
  // starting a change.
  if (Status status = ChainOf(at.entry.cluster, at.entry.size, false, &chain, Joined(path));
      !status.ok())
    return status;
  if (write) {
    if (Status status = BeginChange(); !status.ok()) return status;
    // BeginChange may have read the image afresh.
    if (Status status = Locate(path, &at); !status.ok()) return status;
    if (Status status = ChainOf(at.entry.cluster, at.entry.size, false, &chain, Joined(path));
        !status.ok())
      return status;
  }
  // Here kept_ counts the clusters that the FAT already links for this file; clusters that Write
  // adds behind them are only reserved.
  if (Status status = FileFromEntry(at, write, out); !status.ok()) return status;
  (*out)->chain_ = std::move(chain);
  (*out)->kept_ = (*out)->chain_.size();
  return Status{};
}

Status Volume::CreateFile(const Path& path, bool exclusive, std::unique_ptr<File>* out) {
  out->reset();
  if (Status status = Refresh(); !status.ok()) return status;
  if (path.empty()) return Fail(Error::kIsDirectory);
  if (Status status = BeginChange(); !status.ok()) return status;
  Located at;
  Status found = Locate(path, &at);
  Status status;
  if (found.ok()) {
    if (exclusive) status = Fail(Error::kExists);
    else if (at.entry.directory()) status = Fail(Error::kIsDirectory);
    else if (at.entry.read_only()) status = Fail(Error::kReadOnly);
    if (status.ok()) {
      std::vector<std::uint16_t> old;
      // A damaged chain is left where it is rather than freed in part.
      if (!ChainOf(at.entry.cluster, at.entry.size, false, &old, Joined(path)).ok()) old.clear();
      // An existing file is emptied in its handle only. The entry and the FAT keep the old
      // contents until Settle has written the new ones, and old_chain_ remembers what to free
      // then.
      status = FileFromEntry(at, true, out);
      if (status.ok()) {
        (*out)->old_chain_ = std::move(old);
        (*out)->size_ = 0;
        (*out)->changed_ = true;
      }
    }
  } else if (found.error == Error::kNotFound) {
    std::uint8_t raw[32];
    // The entry is written at once, with no cluster and size 0, so the name is taken and listed
    // while the file is still being filled.
    MakeEntry(raw, at.raw_name, kArchive, 0, Now());
    std::uint64_t slot = 0;
    status = AddEntry(at.parent, raw, &slot);
    if (status.ok()) {
      std::unique_ptr<File> file(new File);
      file->volume_ = this;
      file->generation_ = generation_;
      file->open_ = true;
      file->writable_ = true;
      file->slot_ = slot;
      file->short_name_ = at.raw_name;
      ++open_writers_;
      *out = std::move(file);
    }
  } else {
    status = found;
  }
  // On success the change stays pending for the new writer, and the file's Commit or Close ends
  // it. Only a failure is finished here.
  if (!status.ok()) return Finish(status);
  return status;
}

Status Volume::Delete(const Path& path) {
  if (Status status = Refresh(); !status.ok()) return status;
  Located at;
  if (Status status = Locate(path, &at); !status.ok()) return status;
  if (at.root || at.entry.directory()) return Fail(Error::kIsDirectory);
  if (at.entry.read_only()) return Fail(Error::kReadOnly);
  if (Status status = BeginChange(); !status.ok()) return status;
  // BeginChange may have reloaded the volume, so the positions found before it cannot be used any
  // longer.
  if (Status status = Locate(path, &at); !status.ok()) return Finish(status);
  std::vector<std::uint16_t> chain;
  // A chain that fails its check is not freed, as it may run into clusters of other files. The
  // entry still goes, and those clusters stay marked as used.
  const bool whole = ChainOf(at.entry.cluster, at.entry.size, false, &chain, Joined(path)).ok();
  // Entry first, clusters after: in between, clusters are merely unused, and no entry ever points
  // to freed ones.
  Status status = DeleteSlots(at.slots, at.index);
  if (status.ok() && whole) status = FreeChain(chain);
  return Finish(status);
}

Status Volume::Rename(const Path& from, const Path& to) {
  if (Status status = Refresh(); !status.ok()) return status;
  if (from.empty() || to.empty()) return Fail(Error::kRefused);
  if (Status status = BeginChange(); !status.ok()) return status;
  Status status;
  auto done = [this](Status result) { return Finish(std::move(result)); };
  Located source, target;
  if (status = Locate(from, &source); !status.ok()) return done(status);
  if (source.entry.read_only() && !source.entry.directory()) return done(Fail(Error::kReadOnly));
  status = Locate(to, &target);
  // A target that is not there is the usual case; Locate has then still given its directory and
  // its stored name.
  if (!status.ok() && status.error != Error::kNotFound) return done(status);
  const bool same_directory = source.parent == target.parent;
  // Directories change their name only within their parent: the \"..\" entry written by
  // MakeDirectory holds the parent's cluster, and nothing here rewrites it.
  if (source.entry.directory() && !same_directory) return done(Fail(Error::kRefused));
  std::uint8_t raw[32];
  std::memcpy(raw, source.slots[source.index].raw, 32);
  if (target.found) {
    // Both names lead to the same entry, as when only the case differs; going on would delete the
    // file as its own target.
    if (same_directory && target.index == source.index) return done(Status{});
    // Only a file may replace a file; with a directory on either side the existing name is
    // refused.
    if (target.entry.directory() || source.entry.directory()) return done(Fail(Error::kExists));
    if (target.entry.read_only()) return done(Fail(Error::kReadOnly));
    std::vector<std::uint16_t> old;
    const bool whole =
        ChainOf(target.entry.cluster, target.entry.size, false, &old, Joined(to)).ok();
    // The target's entry takes the file, then the old entry goes, then the
    // target's former clusters are freed.
    std::memcpy(raw, target.slots[target.index].raw, 11);
    status = WriteBytes(target.slots[target.index].offset, raw, 32);
    if (status.ok()) status = DeleteSlots(source.slots, source.index);
    if (status.ok() && whole) status = FreeChain(old);
    return done(status);
  }
  // Everything but the name is taken over from the source: attributes, stamp, cluster and size.
  std::memcpy(raw, target.raw_name.data(), 11);
  if (same_directory) {
    // One write gives the entry its new name; its long name no longer fits it.
    status = WriteBytes(source.slots[source.index].offset, raw, 11);
    for (std::size_t i = source.index; status.ok() && i > 0 && LongNamePart(source.slots[i - 1].raw);
         --i) {
      const std::uint8_t deleted = kDeleted;
      status = WriteBytes(source.slots[i - 1].offset, &deleted, 1);
    }
    return done(status);
  }
  // The new entry is written before the old one is deleted, so the file has at least one name at
  // each step.
  std::uint64_t slot = 0;
  status = AddEntry(target.parent, raw, &slot);
  if (status.ok()) {
    // The old directory read again: adding may not have changed it, but a
    // grown directory would be the same one only when they are one.
    status = Locate(from, &source);
    if (status.ok()) status = DeleteSlots(source.slots, source.index);
  }
  return done(status);
}

Status Volume::MakeDirectory(const Path& path) {
  if (Status status = Refresh(); !status.ok()) return status;
  if (path.empty()) return Fail(Error::kExists);
  Located at;
  Status found = Locate(path, &at);
  if (found.ok()) return Fail(Error::kExists);
  if (found.error != Error::kNotFound) return found;
  if (Status status = BeginChange(); !status.ok()) return status;
  // Looked up a second time because BeginChange may have read a newer image, in which the name
  // exists or its directory has moved.
  found = Locate(path, &at);
  if (found.ok()) return Finish(Fail(Error::kExists));
  if (found.error != Error::kNotFound) return Finish(found);
  std::uint16_t cluster = 0;
  if (Status status = Allocate(&cluster); !status.ok()) return Finish(status);
  // The directory's cluster with its "." and "..", then its chain, then its
  // entry in the parent.
  const Stamp stamp = Now();
  std::vector<std::uint8_t> first(layout_.cluster_bytes(), 0);
  MakeEntry(&first[0], ".          ", kDirectory, cluster, stamp);
  // For a directory made in the root, `parent` is 0, which is also how the \"..\" entry names the
  // root.
  MakeEntry(&first[32], "..         ", kDirectory, at.parent, stamp);
  Status status = WriteBytes(ClusterOffset(cluster), first.data(), first.size());
  if (status.ok()) {
    SetNext(cluster, EndMark());
    status = FlushFat();
  }
  Release(cluster);
  if (status.ok()) {
    std::uint8_t raw[32];
    MakeEntry(raw, at.raw_name, kDirectory, cluster, stamp);
    std::uint64_t slot = 0;
    status = AddEntry(at.parent, raw, &slot);
    // The parent has no room, and Finish commits after kFull, so the cluster linked above has to
    // be freed by hand or it would stay lost. If that flush fails, its error replaces kFull and
    // Finish drops the change.
    if (status.error == Error::kFull) {
      SetNext(cluster, 0);
      if (Status flushed = FlushFat(); !flushed.ok()) status = flushed;
    }
  }
  return Finish(status);
}

Status Volume::RemoveDirectory(const Path& path) {
  if (Status status = Refresh(); !status.ok()) return status;
  if (path.empty()) return Fail(Error::kRefused);
  Located at;
  if (Status status = Locate(path, &at); !status.ok()) return status;
  // A file under this name is answered as a missing directory, not as a refusal.
  if (!at.entry.directory()) return Fail(Error::kPathNotFound);
  std::vector<Slot> slots;
  std::vector<std::uint16_t> chain;
  if (Status status = ReadDirectory(at.entry.cluster, &slots, &chain, Joined(path)); !status.ok())
    return status;
  for (const Slot& slot : slots) {
    if (slot.raw[0] == 0) break;
    // Dot entries, labels, deleted entries and long-name parts do not count; only a live file or
    // subdirectory keeps the directory from being removed.
    if (Live(slot.raw) && !Dots(slot.raw)) return Fail(Error::kNotEmpty);
  }
  if (Status status = BeginChange(); !status.ok()) return status;
  Status status = Locate(path, &at);
  if (status.ok()) status = DeleteSlots(at.slots, at.index);
  if (status.ok()) status = FreeChain(chain);
  return Finish(status);
}

// --- Open files ------------------------------------------------------------------

File::~File() { (void)Close(); }

Status File::Read(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  if (!open_) return HostFailure("a closed file", EBADF);
  // The volume was loaded again after the file was opened, so its chain and the place of its entry
  // may be wrong.
  if (generation_ != volume_->generation_)
    return Status{Error::kBusy, ESTALE, volume_->path_ + " changed while a file was open"};
  // Reading at or past the end succeeds with *done at 0, and a read that crosses the end is cut
  // short.
  if (offset >= size_) return Status{};
  const std::uint64_t want = std::min<std::uint64_t>(count, size_ - offset);
  const std::uint32_t cluster_bytes = volume_->layout_.cluster_bytes();
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // One step per cluster, since neighbours in the chain need not be neighbours in the image. With
  // 1024-byte clusters, 1000 bytes from offset 1500 are 548 bytes at 476 in chain_[1], then 452 at
  // the start of chain_[2].
  while (*done < want) {
    const std::uint64_t at = offset + *done;
    const std::size_t index = static_cast<std::size_t>(at / cluster_bytes);
    const std::uint32_t within = static_cast<std::uint32_t>(at % cluster_bytes);
    const std::uint32_t step =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(cluster_bytes - within, want - *done));
    if (Status status =
            volume_->ReadBytes(volume_->ClusterOffset(chain_[index]) + within, bytes + *done, step);
        !status.ok())
      return status;
    *done += step;
  }
  return Status{};
}

Status File::Write(std::uint64_t offset, const void* buffer, std::uint32_t count,
                   std::uint32_t* done) {
  *done = 0;
  if (!open_) return HostFailure("a closed file", EBADF);
  if (!writable_) return Fail(Error::kReadOnly);
  if (generation_ != volume_->generation_)
    return Status{Error::kBusy, ESTALE, volume_->path_ + " changed while a file was open"};
  if (count == 0) return Status{};
  if (offset > size_) {
    // The gap up to the offset holds zeros.
    const std::vector<std::uint8_t> zeros(std::min<std::uint64_t>(offset - size_, 1 << 16), 0);
    // Calls itself at exactly size_, so the inner call has no gap to fill. Each round raises size_
    // by up to 64 KB until the offset is reached.
    while (size_ < offset) {
      std::uint32_t put = 0;
      const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(zeros.size(), offset - size_));
      if (Status status = Write(size_, zeros.data(), step, &put); !status.ok()) return status;
    }
  }
  const std::uint32_t cluster_bytes = volume_->layout_.cluster_bytes();
  std::uint64_t end = offset + count;
  // The entry's size field has 32 bits, so a file ends at 4294967295 bytes; what lies beyond is
  // reported as kFull.
  if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
  Status status;
  const std::uint64_t needed = (end + cluster_bytes - 1) / cluster_bytes;
  // Clusters are taken before any byte is written. They are only reserved here, and Settle links
  // them in the FAT.
  while (chain_.size() < needed) {
    std::uint16_t cluster = 0;
    status = volume_->Allocate(&cluster);
    if (!status.ok()) break;
    chain_.push_back(cluster);
  }
  // A full volume shortens the write instead of refusing it. With room for one 1024-byte cluster,
  // 3000 bytes at offset 0 put 1024 in place, set *done to 1024 and return kFull.
  end = std::min<std::uint64_t>(end, std::uint64_t{chain_.size()} * cluster_bytes);
  if (end < offset + count && status.ok()) status = Fail(Error::kFull);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t written = 0;
  while (offset + written < end) {
    const std::uint64_t at = offset + written;
    const std::size_t index = static_cast<std::size_t>(at / cluster_bytes);
    const std::uint32_t within = static_cast<std::uint32_t>(at % cluster_bytes);
    const std::uint32_t step =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(cluster_bytes - within, end - at));
    if (Status failed =
            volume_->WriteBytes(volume_->ClusterOffset(chain_[index]) + within, bytes + written, step);
        !failed.ok())
      return failed;
    // Progress is recorded after each step, so a later failure leaves *done and size_ matching
    // what was really written.
    written += step;
    *done = written;
    if (offset + written > size_) size_ = offset + written;
    changed_ = true;
  }
  return status;
}

// Marks the file as changed, so that the stamp is stored even when no data was written. It stays
// in force for later commits, where the current time would otherwise be used.
void File::SetStamp(Stamp stamp) {
  stamped_ = true;
  stamp_ = stamp;
  changed_ = true;
}

// The file's chain into the FAT copies, then its entry, then its former
// clusters freed.
Status File::Settle() {
  if (!changed_) return Status{};
  Volume& volume = *volume_;
  if (generation_ != volume.generation_)
    return Status{Error::kBusy, ESTALE, volume.path_ + " changed while a file was open"};
  std::uint8_t raw[32];
  if (Status status = volume.ReadBytes(slot_, raw, 32); !status.ok()) return status;
  // The slot is found by place, so its name is compared before it is overwritten; a deleted or
  // renamed entry differs in these bytes.
  if (std::memcmp(raw, short_name_.data(), 11) != 0)
    return Damaged(volume.path_ + ": the entry of an open file went away");
  const std::uint64_t cluster_bytes = volume.layout_.cluster_bytes();
  // Clusters beyond what the size needs (a write that failed midway) go back.
  const std::size_t needed = static_cast<std::size_t>((size_ + cluster_bytes - 1) / cluster_bytes);
  // Clusters up to kept_ are never given back here, because the FAT already links them.
  while (chain_.size() > std::max(needed, kept_)) {
    volume.Release(chain_.back());
    chain_.pop_back();
  }
  // Begins one before the new clusters, so that the last linked one gets its successor. With kept_
  // 2 and four clusters, entries 1, 2 and 3 are set, the last to the end mark.
  for (std::size_t i = kept_ == 0 ? 0 : kept_ - 1; i < chain_.size(); ++i)
    volume.SetNext(chain_[i], i + 1 < chain_.size() ? chain_[i + 1] : volume.EndMark());
  if (Status status = volume.FlushFat(); !status.ok()) return status;
  // The FAT shows these clusters as used from here on, so the reservations are no longer needed,
  // and ChainOf would refuse the file while they stood.
  for (std::size_t i = kept_; i < chain_.size(); ++i) volume.reserved_[chain_[i]] = false;
  kept_ = chain_.size();
  Put16(raw + kCluster, chain_.empty() ? 0 : chain_.front());
  Put32(raw + kSize, static_cast<std::uint32_t>(size_));
  raw[kAttributes] |= kArchive;
  const Stamp stamp = stamped_ ? stamp_ : Now();
  Put16(raw + kTime, stamp.time);
  Put16(raw + kDate, stamp.date);
  if (Status status = volume.WriteBytes(slot_, raw, 32); !status.ok()) return status;
  // The entry now points to the new chain, so the clusters of the former contents can go. Freed
  // earlier, they could be handed out while the entry still named them.
  if (!old_chain_.empty()) {
    if (Status status = volume.FreeChain(old_chain_); !status.ok()) return status;
    old_chain_.clear();
  }
  changed_ = false;
  return Status{};
}

// Makes the contents durable and leaves the file open: with this writer still counted,
// CommitChange begins the next change itself. For a file opened to read there is nothing to do.
Status File::Commit() {
  if (!open_) return HostFailure("a closed file", EBADF);
  if (!writable_) return Status{};
  return volume_->Finish(Settle());
}

Status File::Close() {
  if (!open_) return Status{};
  // Cleared before anything can fail, so the destructor's call after an explicit Close does
  // nothing and the writer is not counted down twice.
  open_ = false;
  if (!writable_) return Status{};
  const Status status = Settle();
  // Clusters not linked yet would otherwise stay reserved for good. After a reload the
  // reservations were already reset, and the numbers held here may belong to another layout.
  if (!status.ok() && generation_ == volume_->generation_) {
    for (std::size_t i = kept_; i < chain_.size(); ++i) volume_->Release(chain_[i]);
  }
  // Counted down before Finish, so that when the last writer closes, the commit gives up the lock
  // instead of beginning another change.
  --volume_->open_writers_;
  return volume_->Finish(status);
}

}  // namespace fat
