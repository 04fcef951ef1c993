/*
 * Feeds a DOS file to libarchive through three callbacks. Open finds and opens the file, registers
 * Read, Seek and Skip with `this` as their data, and lets libarchive look for a zip archive, after
 * which the callbacks run whenever the library needs bytes. They share position_, which has to
 * match the file handle because relative seeks and skip counts are worked out from it.
 */
#include "unzip/zip_source.h"

namespace unzip {
namespace {

constexpr std::uint32_t kReadBlock = 1 << 20;

}  // namespace

ZipSource::~ZipSource() {
  // The library goes first, while the handle its callbacks use is still open. No close callback is
  // registered, so the file is closed here.
  if (archive_ != nullptr) archive_read_free(archive_);
  if (file_ != dos::kNoFile) dos::CloseFile(file_);
}

dos::Word ZipSource::Open(const std::string& name, std::string* problem) {
  problem->clear();
  dos::DirEntry entry;
  if (dos::Word error = dos::FindEntry(name, &entry); error != dos::kOk) return error;
  if (entry.directory) return dos::kFileNotFound;
  if (dos::Word error = dos::OpenFileForReading(name, &file_); error != dos::kOk) return error;
  size_ = entry.size;
  buffer_.resize(kReadBlock);
  archive_ = archive_read_new();
  if (archive_ == nullptr) return dos::kNotEnoughMemory;
  // The seekable reader: the central directory decides what the entries are.
  archive_read_support_format_zip_seekable(archive_);
  archive_read_set_read_callback(archive_, Read);
  archive_read_set_seek_callback(archive_, Seek);
  archive_read_set_skip_callback(archive_, Skip);
  archive_read_set_callback_data(archive_, this);
  // The callbacks have to be set by now, since opening already reads and seeks. A failure here
  // still returns kOk and is told only through `problem`.
  if (archive_read_open1(archive_) != ARCHIVE_OK) {
    const char* why = archive_error_string(archive_);
    *problem = why != nullptr ? why : "not a zip archive";
  }
  return dos::kOk;
}

la_ssize_t ZipSource::Read(struct archive* archive, void* self, const void** block) {
  auto* source = static_cast<ZipSource*>(self);
  std::uint32_t done = 0;
  if (dos::Word error = dos::ReadFile(source->file_, source->buffer_.data(), kReadBlock, &done);
      error != dos::kOk) {
    // The text becomes the archive's error string, which Open copies if the failure happens while
    // opening.
    archive_set_error(archive, EIO, "read error %u", static_cast<unsigned>(error));
    return -1;
  }
  source->position_ += done;
  *block = source->buffer_.data();
  // At the end of the file this is 0, which libarchive takes as the end. The block stays valid
  // until the next read refills the buffer.
  return done;
}

la_int64_t ZipSource::Seek(struct archive*, void* self, la_int64_t offset, int whence) {
  auto* source = static_cast<ZipSource*>(self);
  std::int64_t to = offset;
  // SEEK_SET leaves the offset as it is. With a size of 5000, an offset of -22 from SEEK_END gives
  // 4978.
  if (whence == SEEK_CUR) to += source->position_;
  if (whence == SEEK_END) to += static_cast<std::int64_t>(source->size_);
  if (to < 0 || dos::SeekFile(source->file_, to) != dos::kOk) return ARCHIVE_FATAL;
  source->position_ = to;
  return to;
}

la_int64_t ZipSource::Skip(struct archive* archive, void* self, la_int64_t count) {
  auto* source = static_cast<ZipSource*>(self);
  const std::int64_t from = source->position_;
  // Returning 0 is no error to libarchive: it reads the bytes and drops them instead.
  if (Seek(archive, self, count, SEEK_CUR) < 0) return 0;
  return source->position_ - from;
}

}  // namespace unzip
