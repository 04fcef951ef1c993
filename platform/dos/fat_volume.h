// A FAT12 or FAT16 volume in an image file (a diskette image, a small
// hard-disk image) or on a block device the user may read: its boot
// sector, FATs, root directory and subdirectories, 8.3 names, attributes,
// dates and free space, read and written without mounting.
//
// Long names, where present, are passed over: they never show and are
// never written (an entry that loses its short name, deleted or renamed,
// loses its long-name entries with it). An image whose boot sector or FAT
// does not hold together is refused at Open, and a file whose cluster
// chain is damaged at its opening, each with a text saying what is wrong.
//
// Changes and what a kill leaves. An image file is changed through a
// working copy beside it (".NAME.new"): every change goes there, and when
// the volume is whole again (a written file closed, an entry deleted,
// renamed or made) the copy is committed and renamed over the image in
// one step. At every moment the image is the volume before a change or
// after it, never between, also when the program is killed or the host's
// disk fills. A block device cannot be renamed: it is written in place in
// the order that leaves its existing files whole (a file's data first,
// then its chain in each FAT copy, then its directory entry; a deleted
// entry first, then its chain freed), so a kill leaves lost clusters at
// worst. The image is opened for reading only until the first change, and
// locked against other writers only while a change is pending. A volume
// that finds its image replaced since it last looked (another program
// committed a change) reads it afresh.
//
// Every host call goes through the host-call table (platform/host/host.h); no
// read or write reaches past the areas the boot sector gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fat {

enum class Error : std::uint8_t {
  kOk,
  kNotFound,      // no entry of that name
  kPathNotFound,  // a directory on the way is missing, or is a file
  kBadName,       // not a DOS 8.3 name
  kExists,        // the name is taken
  kIsDirectory,   // a file operation on a directory
  kNotEmpty,      // removing a directory that holds entries
  kReadOnly,      // the read-only attribute, or an image nobody may write here
  kRefused,       // what a FAT volume cannot do (the root, a directory moved elsewhere)
  kFull,          // no free cluster, or no free entry in the root directory
  kBusy,          // another program is changing the image
  kDamaged,       // the volume or a file's chain does not hold together
  kHost,          // a host call failed: `host_error` says how
};

struct Status {
  Error error = Error::kOk;
  int host_error = 0;   // errno of a failed host call (kHost)
  std::string problem;  // what is wrong, for kDamaged and kHost
  bool ok() const { return error == Error::kOk; }
};

// Directory entry attributes.
enum Attribute : std::uint8_t {
  kReadOnlyFile = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

// A date and time as a directory entry holds them.
struct Stamp {
  std::uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  std::uint16_t time = 0;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
};
Stamp StampOf(int year, int month, int day, int hour, int minute, int second);
Stamp Now();  // the DOS clock's date and time

struct Entry {
  std::string name;  // "NAME.EXT", blanks removed, as DOS shows it
  std::uint8_t attributes = 0;
  Stamp stamp;
  std::uint16_t cluster = 0;  // the first cluster; 0 for an empty file
  std::uint32_t size = 0;
  bool directory() const { return (attributes & kDirectory) != 0; }
  bool read_only() const { return (attributes & kReadOnlyFile) != 0; }
};

// What the boot sector gives, and what follows from it.
struct Layout {
  int fat_bits = 12;  // 12 or 16, decided by the count of clusters
  std::uint32_t bytes_per_sector = 512;
  std::uint32_t sectors_per_cluster = 1;
  std::uint32_t reserved_sectors = 1;
  std::uint32_t fats = 2;
  std::uint32_t root_entries = 224;
  std::uint32_t total_sectors = 2880;
  std::uint32_t sectors_per_fat = 9;
  std::uint8_t media = 0xF0;
  std::uint32_t clusters = 0;  // data clusters, numbered 2 .. clusters + 1
  std::uint32_t root_sector = 0, data_sector = 0;
  std::uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
};

// Reads the boot sector and checks that the areas it gives hold together
// inside an image of `image_size` bytes.
Status ReadLayout(const std::uint8_t* boot, std::size_t boot_size, std::uint64_t image_size,
                  Layout* out);

// The standard diskettes a blank image can be made as.
enum class Diskette : std::uint8_t { k360K, k720K, k1200K, k1440K, k2880K };
// Makes a blank formatted diskette image at the host path, all of it or
// nothing; kExists when the path names something already.
Status MakeBlankImage(const std::string& host_path, Diskette kind);

// A path on the volume: the names of its parts below the root, any case.
using Path = std::vector<std::string>;

class Volume;

// An open file of a volume. Reads see what the file holds now; what is
// written stays the writer's until Close, which makes it the file's all
// at once (its chain, then its entry) and commits the volume.
class File {
 public:
  ~File();  // closes, as Close, when not closed yet
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::uint64_t Size() const { return size_; }
  // Short at the end of the file.
  Status Read(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done);
  // Past the end the file grows (a gap is zeros). A full volume writes what
  // fits: `done` short, and kFull.
  Status Write(std::uint64_t offset, const void* buffer, std::uint32_t count,
               std::uint32_t* done);
  void SetStamp(Stamp stamp);  // the date and time the entry gets at Close
  // Makes what is written the file's, as Close does, and keeps it open.
  Status Commit();
  Status Close();

 private:
  friend class Volume;
  File() = default;
  Status Settle();

  Volume* volume_ = nullptr;
  unsigned generation_ = 0;
  bool open_ = false;
  bool writable_ = false;
  bool changed_ = false;
  std::uint64_t slot_ = 0;  // the byte offset of the file's directory entry
  std::string short_name_;  // the entry's 11 bytes, to recognise it at Close
  std::vector<std::uint16_t> chain_;  // the clusters, in order
  std::size_t kept_ = 0;              // how many of them are the entry's own
  std::vector<std::uint16_t> old_chain_;  // an emptied file's former clusters
  std::uint64_t size_ = 0;
  bool stamped_ = false;
  Stamp stamp_;
};

class Volume {
 public:
  // Reads the image at the host path; kDamaged (with what is wrong) when
  // it holds no FAT12 or FAT16 volume that holds together.
  static Status Open(const std::string& host_path, std::unique_ptr<Volume>* out);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  const Layout& layout() const { return layout_; }
  const std::string& host_path() const { return path_; }
  std::string Label();  // the root's volume label entry, "" when none
  Status FreeBytes(std::uint64_t* bytes);

  // The entry at the path (the root: a directory entry with no name).
  Status Find(const Path& path, Entry* entry);
  // The entries of a directory, "." and ".." left out, in stored order.
  Status List(const Path& directory, std::vector<Entry>* entries);

  // An existing file, for reading or, when `write`, for reading and writing.
  Status OpenFile(const Path& path, bool write, std::unique_ptr<File>* out);
  // A new file, or an existing one emptied (kExists when `exclusive`).
  // A new file's entry is there at once (empty), an emptied one keeps its
  // former contents for every other reader until the writer closes it; the
  // image holds either from the writer's Close on.
  Status CreateFile(const Path& path, bool exclusive, std::unique_ptr<File>* out);
  Status Delete(const Path& path);
  // Gives the entry the new name, replacing a file of that name. A file may
  // move to another directory; a directory only changes its name.
  Status Rename(const Path& from, const Path& to);
  Status MakeDirectory(const Path& path);
  Status RemoveDirectory(const Path& path);

 private:
  friend class File;
  struct Slot;
  struct Located;
  Volume() = default;

  // The image and its working copy.
  Status Load();
  Status Refresh();
  Status ReadBytes(std::uint64_t offset, void* buffer, std::size_t count);
  Status WriteBytes(std::uint64_t offset, const void* buffer, std::size_t count);
  Status BeginChange();
  Status CommitChange();
  Status Finish(Status result);
  void DropChange();
  void DropWorkCopy();
  void Unlock();

  // The FAT.
  std::uint16_t EndMark() const;
  std::uint16_t Next(std::uint16_t cluster) const;
  void SetNext(std::uint16_t cluster, std::uint16_t value);
  Status FlushFat();
  Status ChainOf(std::uint16_t first, std::uint32_t size, bool directory,
                 std::vector<std::uint16_t>* chain, const std::string& name);
  Status Allocate(std::uint16_t* cluster);
  void Release(std::uint16_t cluster);
  Status FreeChain(const std::vector<std::uint16_t>& chain);
  std::uint64_t ClusterOffset(std::uint16_t cluster) const;

  // Directories.
  Status ReadDirectory(std::uint16_t first_cluster, std::vector<Slot>* slots,
                       std::vector<std::uint16_t>* chain, const std::string& name);
  Status Locate(const Path& path, Located* out);
  Status AddEntry(std::uint16_t directory, const std::uint8_t raw[32], std::uint64_t* slot);
  Status DeleteSlots(const std::vector<Slot>& slots, std::size_t index);
  Status FileFromEntry(const Located& at, bool write, std::unique_ptr<File>* out);

  std::string path_;  // the image's host path, its links resolved
  bool device_ = false;
  int fd_ = -1;        // the image as read
  int lock_fd_ = -1;   // the image, writable and locked, while a change is pending
  int work_fd_ = -1;   // the working copy of an image file while a change is pending
  std::string work_path_;
  bool changing_ = false;  // a change is pending
  bool written_ = false;   // and has written something
  std::uint64_t image_size_ = 0;
  unsigned long long image_id_[3] = {};  // device, inode and modification time seen at load
  unsigned generation_ = 0;              // counts the loads: files of an older one are stale
  Layout layout_;
  std::vector<std::uint8_t> fat_;     // the first FAT copy
  std::vector<bool> dirty_sectors_;   // of the FAT, not yet written
  std::vector<bool> reserved_;        // clusters a writer holds, not yet in the FAT
  std::uint32_t free_hint_ = 2;       // no free cluster lies below it
  int open_writers_ = 0;
  std::string damage_;  // why the volume cannot go on, found after its opening
};

}  // namespace fat
