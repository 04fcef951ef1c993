// Drives backed by a FAT diskette image (fat_volume.h): the second backend
// of the DOS services beside the host folder (dos_tree.h). A DOS_DRIVE_X
// value that names a regular file or a block device, or holds "%n" (a
// numbered set of images, one per diskette), makes X: such a drive. Names
// are resolved as on a folder (dos_names.cpp); each operation on a name of
// an image drive, and on a file or held directory of one, comes here.
//
// The image is read until the drive is written to (fat::Volume); a full
// diskette fails a write as a full disk does (101), a write-protected
// image (nobody may write it) refuses as a read-only file does (5). No
// name of an image lies outside its drive: the volume has no links.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace dos::image {

// Whether a DOS_DRIVE_X value names an image rather than a folder.
bool NamesImage(const std::string& value);
// Makes `drive` an image drive of the value (the first of a numbered
// set); false with what is wrong when the image cannot be read.
bool Attach(char drive, const std::string& value, std::string* problem);
void DetachAll();
bool IsImage(char drive);
bool AnyAttached();  // some drive is an image drive (the drives need not be read for it)
std::string ImagePath(char drive);  // the image now in the drive
// The diskette numbered `number` goes into a drive of a numbered set (a
// missing image made as a blank 1.44 MB diskette); the files open on the
// drive are closed first. Nothing for another drive.
Word Insert(char drive, int number);
// DOS_DRIVE_X for a program started from here: the image now in each
// drive of a numbered set.
std::vector<std::pair<std::string, std::string>> ChildDrives();

// What a name of an image drive is (`parts`: its names below the root).
struct Looked {
  Word error = kOk;
  bool found = false;
  DirEntry entry;
};
Looked Look(char drive, const std::vector<std::string>& parts);

// The operations on a resolved name of an image drive.
Word Open(const detail::Resolved& name, bool write, FileHandle* out);
Word Create(const detail::Resolved& name, bool exclusive, FileHandle* out);
Word Delete(const detail::Resolved& name);
Word Rename(const detail::Resolved& from, const detail::Resolved& to);
Word MakeDirectory(const detail::Resolved& name);
Word DiskFree(char drive, std::uint64_t* bytes);
// The names of the files (not directories) of a directory.
Word ListFiles(const detail::Resolved& directory, std::vector<std::string>* names);

// Files of image drives, in the handle space of the layer's own files.
bool IsHandle(FileHandle file);
Word Seek(FileHandle file, std::int64_t offset);
Word Read(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done);
Word ReadAt(FileHandle file, std::int64_t offset, void* buffer, std::uint32_t count,
            std::uint32_t* done);
Word Write(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done);
Word Size(FileHandle file, std::uint64_t* size);
Word Commit(FileHandle file);
Word SetTime(FileHandle file, std::int64_t unix_seconds);
Word Close(FileHandle file);

}  // namespace dos::image
