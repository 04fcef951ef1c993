// Drives backed by FAT diskette images: their volumes, the numbered sets
// of diskettes, and the files open on them.
#include "platform/dos/dos_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/dos/fat_volume.h"
#include "platform/host/host.h"

namespace dos::image {
namespace {

// Serves DOS file calls on FAT images from one table of drives and one of open files, both held in
// State(). A name operation looks up the drive's volume, opening it on first use, and turns the
// volume's status into a DOS error. Opening or creating a file also reserves a host descriptor,
// whose number keys the file table; later reads, writes and seeks find their file by that number.
// Each public function takes the lock on entry, and the helpers in the unnamed namespace take
// none, so they must be called with it held.
struct ImageDrive {
  bool attached = false;
  std::string value;  // DOS_DRIVE_X as given; "%n" in it numbers the diskettes
  int number = 1;
  std::string path;   // the image now in the drive
  std::unique_ptr<fat::Volume> volume;
};

// The position belongs to the handle, not to the file on the volume, so two handles open on the
// same file move independently.
struct OpenImageFile {
  char drive = 0;
  std::unique_ptr<fat::File> file;
  std::uint64_t position = 0;
};

// Never destroyed: exit steps still close files from exit().
// One lock for all of it: a volume is not to be used by two threads at
// once, and a table's worker thread reads (ReadAt) while the program's
// thread writes.
struct Images {
  std::recursive_mutex lock;
  ImageDrive drives[26];
  std::map<int, OpenImageFile> files;  // by handle
};

// Made on first call and shared from then on. The reference stays good for the whole run, so
// callers may hold pointers into the drive array across calls.
Images& State() {
  static auto* images = new Images;
  return *images;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Takes the letter in either case and gives null both for a character that is no drive letter and
// for a drive with no image attached. 'b' becomes 'B' and looks at drives[1].
ImageDrive* Find(char drive) {
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z') return nullptr;
  ImageDrive& found = State().drives[drive - 'A'];
  return found.attached ? &found : nullptr;
}

bool Numbered(const std::string& value) { return value.find("%n") != std::string::npos; }

// Puts the number in place of each "%n": "disk%n.img" with 12 gives "disk12.img". The search goes
// on behind the digits just written, so text already replaced is not scanned again. A value
// without "%n" comes back unchanged.
std::string PathOf(const std::string& value, int number) {
  std::string path = value;
  for (std::size_t at = path.find("%n"); at != std::string::npos; at = path.find("%n", at)) {
    path.replace(at, 2, std::to_string(number));
    at += std::to_string(number).size();
  }
  return path;
}

// How a volume's answer reads as a DOS error.
Word FromFat(const fat::Status& status, detail::Step step) {
  // Several volume errors fold into one DOS code, so a caller cannot tell an existing name from a
  // read-only file by the result. Only kHost looks at `step`, since only there does an errno need
  // mapping.
  switch (status.error) {
    case fat::Error::kOk: return kOk;
    case fat::Error::kNotFound: return kFileNotFound;
    case fat::Error::kPathNotFound:
    case fat::Error::kBadName: return kPathNotFound;
    case fat::Error::kExists:
    case fat::Error::kIsDirectory:
    case fat::Error::kNotEmpty:
    case fat::Error::kReadOnly:
    case fat::Error::kRefused: return kAccessDenied;
    case fat::Error::kFull: return kWriteFault;  // as a full disk: the write falls short
    case fat::Error::kBusy: return kLockViolation;
    case fat::Error::kDamaged: return kReadFault;
    case fat::Error::kHost: return detail::FromErrno(status.host_error, step);
  }
  // Reached only by an error value outside the cases above; it is refused rather than taken for
  // success.
  return kAccessDenied;
}

// The drive's volume, opened (or made, for a numbered set) when first needed.
Word VolumeOf(ImageDrive& drive, fat::Volume** out, std::string* problem) {
  *out = nullptr;
  // An open volume is kept until Insert, Attach or DetachAll drops it. After a failed open it
  // stays null, so the next operation on the drive tries again.
  if (!drive.volume) {
    struct ::stat info {};
    // The numbered test comes first, so a blank diskette is never made for a value that names a
    // single image.
    if (Numbered(drive.value) && platform::host::Host().stat(drive.path.c_str(), &info) != 0) {
      const fat::Status made = fat::MakeBlankImage(drive.path, fat::Diskette::k1440K);
      // kExists is let through: the image is there after all, and the open below decides whether
      // it can be used.
      if (!made.ok() && made.error != fat::Error::kExists) {
        if (problem != nullptr) *problem = made.problem;
        return FromFat(made, detail::Step::kWrite);
      }
    }
    const fat::Status opened = fat::Volume::Open(drive.path, &drive.volume);
    if (!opened.ok()) {
      if (problem != nullptr) *problem = opened.problem;
      // Only a host failure carries an errno worth mapping; whatever else stops the open, such as
      // content that is no usable volume, reads as a read fault.
      if (opened.error == fat::Error::kHost)
        return detail::FromErrno(opened.host_error, detail::Step::kDirectory);
      return kReadFault;
    }
  }
  *out = drive.volume.get();
  return kOk;
}

// Looks the letter up first, for callers that hold only a drive letter. A drive without an image
// gives kPathNotFound, and the text of an open failure is dropped, as only Attach passes it on.
Word VolumeOf(char letter, fat::Volume** out) {
  *out = nullptr;
  ImageDrive* drive = Find(letter);
  if (drive == nullptr) return kPathNotFound;
  return VolumeOf(*drive, out, nullptr);
}

OpenImageFile* FileOf(FileHandle file) {
  auto found = State().files.find(file);
  return found == State().files.end() ? nullptr : &found->second;
}

// A handle for an image's file: a descriptor of its own (of /dev/null), so
// that its number is never one of the host's files.
Word Handle(char drive, std::unique_ptr<fat::File> file, FileHandle* out) {
  // The descriptor only reserves a number, and no data passes through it. Opening it read-only
  // therefore does not limit writing, which goes to the fat::File.
  const int fd = detail::Retry(
      [] { return platform::host::Host().open("/dev/null", O_RDONLY | O_CLOEXEC, 0); });
  if (fd < 0) return detail::FromErrno(errno, detail::Step::kFile);
  OpenImageFile& open = State().files[fd];
  open.drive = drive;
  open.file = std::move(file);
  *out = fd;
  return kOk;
}

// Compares letters exactly, so `drive` must be in the same case as the letter stored when the file
// was opened.
void CloseFilesOf(char drive) {
  auto& files = State().files;
  for (auto it = files.begin(); it != files.end();) {
    if (it->second.drive != drive) {
      ++it;
      continue;
    }
    (void)it->second.file->Close();
    platform::host::Host().close(it->first);
    // erase gives the next entry, so the loop steps forward itself only for files of other drives.
    it = files.erase(it);
  }
}

}  // namespace

bool NamesImage(const std::string& value) {
  const Guard guard(State().lock);
  // A numbered value is accepted without looking at the host, because its images may not exist
  // until they are first needed.
  if (Numbered(value)) return true;
  struct ::stat info {};
  return platform::host::Host().stat(value.c_str(), &info) == 0 &&
         (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

bool Attach(char drive, const std::string& value, std::string* problem) {
  const Guard guard(State().lock);
  // The letter indexes the array directly, so it must be a capital from 'A' to 'Z'; Find is not
  // used here because the drive need not be attached yet.
  ImageDrive& slot = State().drives[drive - 'A'];
  // Files of the earlier image are closed while its volume still exists; the next line destroys
  // that volume.
  CloseFilesOf(drive);
  slot = ImageDrive{};
  slot.attached = true;
  slot.value = value;
  slot.path = PathOf(value, 1);
  fat::Volume* volume = nullptr;
  // Opening at once, rather than at first use, lets a bad image be reported here. On failure the
  // slot is emptied, so the letter is no image drive afterwards, even if it was one before.
  if (VolumeOf(slot, &volume, problem) != kOk) {
    slot = ImageDrive{};
    return false;
  }
  return true;
}

void DetachAll() {
  const Guard guard(State().lock);
  for (int i = 0; i < 26; ++i) {
    CloseFilesOf(static_cast<char>('A' + i));
    State().drives[i] = ImageDrive{};
  }
}

bool IsImage(char drive) {
  const Guard guard(State().lock);
  return Find(drive) != nullptr;
}

bool AnyAttached() {
  const Guard guard(State().lock);
  for (const ImageDrive& drive : State().drives) {
    if (drive.attached) return true;
  }
  return false;
}

std::string ImagePath(char drive) {
  const Guard guard(State().lock);
  const ImageDrive* found = Find(drive);
  return found ? found->path : std::string();
}

Word Insert(char letter, int number) {
  const Guard guard(State().lock);
  ImageDrive* drive = Find(letter);
  if (drive == nullptr || !Numbered(drive->value) || number < 1) return kOk;
  // Clearing bit 0x20 makes the letter a capital ('b', 0x62, becomes 'B', 0x42), as CloseFilesOf
  // needs. This must come before the volume is reset.
  CloseFilesOf(static_cast<char>(letter & ~0x20));
  drive->volume.reset();
  drive->number = number;
  drive->path = PathOf(drive->value, number);
  fat::Volume* volume = nullptr;
  // If the new image cannot be opened, the drive stays attached with the new number and path, and
  // a later operation tries the open again.
  return VolumeOf(*drive, &volume, nullptr);
}

std::vector<std::pair<std::string, std::string>> ChildDrives() {
  const Guard guard(State().lock);
  std::vector<std::pair<std::string, std::string>> drives;
  for (int i = 0; i < 26; ++i) {
    const ImageDrive& drive = State().drives[i];
    // The path passed on already has its number filled in, so the child sees a single image and
    // not a numbered set.
    if (drive.attached && Numbered(drive.value))
      drives.emplace_back(std::string("DOS_DRIVE_") + static_cast<char>('A' + i), drive.path);
  }
  return drives;
}

Looked Look(char drive, const std::vector<std::string>& parts) {
  const Guard guard(State().lock);
  Looked looked;
  fat::Volume* volume = nullptr;
  if ((looked.error = VolumeOf(drive, &volume)) != kOk) return looked;
  fat::Entry entry;
  const fat::Status status = volume->Find(parts, &entry);
  // A missing last name is an answer, not an error: `error` stays kOk and `found` false. A missing
  // directory on the way does come back as an error.
  if (status.error == fat::Error::kNotFound) return looked;
  if (!status.ok()) {
    looked.error = FromFat(status, detail::Step::kDirectory);
    return looked;
  }
  looked.found = true;
  looked.entry.directory = entry.directory();
  looked.entry.read_only = entry.read_only();
  looked.entry.size = entry.size;
  return looked;
}

Word Open(const detail::Resolved& name, bool write, FileHandle* out) {
  const Guard guard(State().lock);
  *out = kNoFile;
  fat::Volume* volume = nullptr;
  if (Word error = VolumeOf(name.drive, &volume); error != kOk) return error;
  std::unique_ptr<fat::File> file;
  if (const fat::Status status = volume->OpenFile(name.parts, write, &file); !status.ok())
    return FromFat(status, detail::Step::kFile);
  return Handle(name.drive, std::move(file), out);
}

Word Create(const detail::Resolved& name, bool exclusive, FileHandle* out) {
  const Guard guard(State().lock);
  *out = kNoFile;
  fat::Volume* volume = nullptr;
  if (Word error = VolumeOf(name.drive, &volume); error != kOk) return error;
  std::unique_ptr<fat::File> file;
  if (const fat::Status status = volume->CreateFile(name.parts, exclusive, &file); !status.ok())
    return FromFat(status, detail::Step::kFile);
  return Handle(name.drive, std::move(file), out);
}

Word Delete(const detail::Resolved& name) {
  const Guard guard(State().lock);
  fat::Volume* volume = nullptr;
  if (Word error = VolumeOf(name.drive, &volume); error != kOk) return error;
  return FromFat(volume->Delete(name.parts), detail::Step::kFile);
}

// Only the drive of `from` picks the volume, so the caller must make sure both names are on the
// same drive.
Word Rename(const detail::Resolved& from, const detail::Resolved& to) {
  const Guard guard(State().lock);
  fat::Volume* volume = nullptr;
  if (Word error = VolumeOf(from.drive, &volume); error != kOk) return error;
  return FromFat(volume->Rename(from.parts, to.parts), detail::Step::kFile);
}

Word MakeDirectory(const detail::Resolved& name) {
  const Guard guard(State().lock);
  fat::Volume* volume = nullptr;
  if (Word error = VolumeOf(name.drive, &volume); error != kOk) return error;
  return FromFat(volume->MakeDirectory(name.parts), detail::Step::kDirectory);
}

Word DiskFree(char drive, std::uint64_t* bytes) {
  const Guard guard(State().lock);
  *bytes = 0;
  fat::Volume* volume = nullptr;
  if (Word error = VolumeOf(drive, &volume); error != kOk) return error;
  return FromFat(volume->FreeBytes(bytes), detail::Step::kDirectory);
}

Word ListFiles(const detail::Resolved& directory, std::vector<std::string>* names) {
  const Guard guard(State().lock);
  names->clear();
  fat::Volume* volume = nullptr;
  if (Word error = VolumeOf(directory.drive, &volume); error != kOk) return error;
  std::vector<fat::Entry> entries;
  if (const fat::Status status = volume->List(directory.parts, &entries); !status.ok())
    return FromFat(status, detail::Step::kDirectory);
  for (const fat::Entry& entry : entries) {
    if (!entry.directory()) names->push_back(entry.name);
  }
  return kOk;
}

bool IsHandle(FileHandle file) {
  const Guard guard(State().lock);
  return FileOf(file) != nullptr;
}

// Sets an absolute position and does not compare it with the file's size. A negative offset is
// refused and leaves the position as it was.
Word Seek(FileHandle file, std::int64_t offset) {
  const Guard guard(State().lock);
  OpenImageFile* open = FileOf(file);
  if (open == nullptr) return kInvalidHandle;
  if (offset < 0) return kInvalidFunction;
  open->position = static_cast<std::uint64_t>(offset);
  return kOk;
}

Word Read(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  const Guard guard(State().lock);
  *done = 0;
  OpenImageFile* open = FileOf(file);
  if (open == nullptr) return kInvalidHandle;
  const fat::Status status = open->file->Read(open->position, buffer, count, done);
  // Moves by what was really transferred, also when the read failed part way, so the position
  // agrees with the count the caller gets.
  open->position += *done;
  return FromFat(status, detail::Step::kRead);
}

// Reads at the given offset and leaves the handle's position alone, so it does not disturb a
// sequence of Read and Write calls on the same handle.
Word ReadAt(FileHandle file, std::int64_t offset, void* buffer, std::uint32_t count,
            std::uint32_t* done) {
  const Guard guard(State().lock);
  *done = 0;
  OpenImageFile* open = FileOf(file);
  if (open == nullptr || offset < 0) return kInvalidHandle;
  return FromFat(open->file->Read(static_cast<std::uint64_t>(offset), buffer, count, done),
                 detail::Step::kRead);
}

Word Write(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  const Guard guard(State().lock);
  *done = 0;
  OpenImageFile* open = FileOf(file);
  if (open == nullptr) return kInvalidHandle;
  const fat::Status status = open->file->Write(open->position, buffer, count, done);
  open->position += *done;
  return FromFat(status, detail::Step::kWrite);
}

Word Size(FileHandle file, std::uint64_t* size) {
  const Guard guard(State().lock);
  *size = 0;
  OpenImageFile* open = FileOf(file);
  if (open == nullptr) return kInvalidHandle;
  *size = open->file->Size();
  return kOk;
}

Word Commit(FileHandle file) {
  const Guard guard(State().lock);
  OpenImageFile* open = FileOf(file);
  if (open == nullptr) return kInvalidHandle;
  return FromFat(open->file->Commit(), detail::Step::kWrite);
}

Word SetTime(FileHandle file, std::int64_t unix_seconds) {
  const Guard guard(State().lock);
  OpenImageFile* open = FileOf(file);
  if (open == nullptr) return kInvalidHandle;
  const ::time_t when = static_cast<::time_t>(unix_seconds);
  struct ::tm parts {};
  if (platform::host::Host().localtime_r(&when, &parts) == nullptr) return kInvalidFunction;
  // The time is stamped as local time. tm_year counts from 1900 and tm_mon from 0, so 70 and 0
  // become 1970 and 1.
  open->file->SetStamp(fat::StampOf(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                    parts.tm_hour, parts.tm_min, parts.tm_sec));
  return kOk;
}

Word Close(FileHandle file) {
  const Guard guard(State().lock);
  OpenImageFile* open = FileOf(file);
  if (open == nullptr) return kInvalidHandle;
  const fat::Status status = open->file->Close();
  // The entry goes before the descriptor is closed: once closed, the host may give the number to
  // another file, which must not be found in this table. The handle is gone even when closing the
  // file reports an error, so Close cannot be repeated.
  State().files.erase(file);
  platform::host::Host().close(file);
  return FromFat(status, detail::Step::kWrite);
}

}  // namespace dos::image
