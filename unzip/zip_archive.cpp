#include "unzip/zip_archive.h"
#include "unzip/zlib_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace unzip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kSignatureRecord = 0x05054b50;  // a digital signature, after the records
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64Version2Size = 28;  // method, sizes, cipher, key length, ...
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint32_t kUnknown32 = 0xFFFFFFFF;
constexpr std::uint16_t kUnknown16 = 0xFFFF;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kTimestampField = 0x5455;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr std::uint8_t kUnixHost = 3;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
constexpr std::size_t kWindow = 256 * 1024;
// Local headers are read in a smaller window: one before each entry of an
// archive of large files must not read a whole window each.
constexpr std::size_t kHeaderWindow = 16 * 1024;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Get32(p)) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}

// What an end record and, for zip64, its larger twin say.
struct EndFacts {
  std::uint64_t end_offset = 0;  // where the central directory is followed by an end record
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;  // as stored, without the prefix
  bool spanned = false;
};

// The fields of an entry's extra block that change what it is.
void ReadExtra(const std::uint8_t* extra, std::size_t length, ZipEntry* entry,
               bool size32_unknown, bool csize32_unknown, bool offset32_unknown) {
  std::size_t at = 0;
  while (at + 4 <= length) {
    const std::uint16_t id = Get16(extra + at);
    const std::uint16_t size = Get16(extra + at + 2);
    const std::uint8_t* data = extra + at + 4;
    if (at + 4 + size > length) break;
    if (id == kZip64Field) {
      // Only the fields whose 32-bit form is all ones are there, in this order.
      std::size_t field = 0;
      auto next = [&](std::uint64_t* value) {
        if (field + 8 > size) return;
        *value = Get64(data + field);
        field += 8;
      };
      if (size32_unknown) next(&entry->uncompressed_size);
      if (csize32_unknown) next(&entry->compressed_size);
      if (offset32_unknown) next(&entry->local_offset);
    } else if (id == kTimestampField && size >= 5 && (data[0] & 1) != 0) {
      entry->unix_mtime = static_cast<std::int32_t>(Get32(data + 1));
    } else if (id == kUnicodePathField && size > 5 && data[0] == 1 && !entry->utf8) {
      // Info-ZIP's UTF-8 name, valid only while it belongs to the stored name.
      // Without zlib it cannot be checked, and the stored name stays.
      const auto& name = entry->stored_name;
      const ZlibLibrary* zlib = LoadZlibLibrary();
      if (zlib != nullptr && zlib->checksum(0L, reinterpret_cast<const Bytef*>(name.data()),
                                            static_cast<uInt>(name.size())) == Get32(data + 1)) {
        entry->stored_name.assign(reinterpret_cast<const char*>(data + 5), size - 5);
        entry->utf8 = true;
      }
    }
    at += 4 + size;
  }
}

}  // namespace

// An entry made on Unix says what it is by its Unix mode, when the mode
// has a type; entries made on DOS, OS/2 and Windows (and Unix ones without
// a type) by the DOS attribute byte. Some Unix archivers store FFh there.
std::uint32_t ZipEntry::UnixType() const {
  if ((made_by >> 8) != kUnixHost) return 0;
  return (external_attributes >> 16) & S_IFMT;
}

bool ZipEntry::Directory() const {
  if (!stored_name.empty() && (stored_name.back() == '/' || stored_name.back() == '\\'))
    return true;
  if (const std::uint32_t type = UnixType(); type != 0) return type == S_IFDIR;
  return (external_attributes & kDosDirectoryAttribute) != 0;
}

bool ZipEntry::SymbolicLink() const { return UnixType() == S_IFLNK; }

// A FIFO's entry holds what was read from the pipe: DOS has no pipes, so
// it is a plain file. Devices and sockets are none.
bool ZipEntry::PlainFile() const {
  if (Directory() || SymbolicLink()) return false;
  const std::uint32_t type = UnixType();
  return type == 0 || type == S_IFREG || type == S_IFIFO;
}

ZipArchive::~ZipArchive() {
  if (file_ != dos::kNoFile) dos::CloseFile(file_);
}

dos::Word ZipArchive::Open(const std::string& name, std::string* problem) {
  // The directory entry is looked up before the open because it supplies the size, which bounds
  // the later reads. The result of ReadCentralDirectory is not returned: a file that opens but
  // cannot be understood gives kOk with `problem` filled, so callers have to check both.
  problem->clear();
  dos::DirEntry entry;
  if (dos::Word error = dos::FindEntry(name, &entry); error != dos::kOk) return error;
  if (entry.directory) return dos::kFileNotFound;
  if (dos::Word error = dos::OpenFileForReading(name, &file_); error != dos::kOk) return error;
  size_ = entry.size;
  ReadCentralDirectory(problem);
  return dos::kOk;
}

std::ptrdiff_t ZipArchive::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  return ReadThrough(offset, buffer, count, kWindow);
}

std::ptrdiff_t ZipArchive::ReadThrough(std::uint64_t offset, std::uint8_t* buffer,
                                       std::size_t count, std::size_t window_size) {
  if (offset >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  Window& window = window_;
  auto direct = [&](std::uint64_t at, std::uint8_t* to, std::size_t n) -> std::ptrdiff_t {
    if (at != position_ && dos::SeekFile(file_, static_cast<std::int64_t>(at)) != dos::kOk) {
      position_ = ~0ULL;
      return -1;
    }
    std::uint32_t done = 0;
    if (dos::ReadFile(file_, to, static_cast<std::uint32_t>(n), &done) != dos::kOk) {
      position_ = ~0ULL;
      return -1;
    }
    position_ = at + done;
    return done;
  };
  if (offset >= window.start && offset + count <= window.start + window.bytes.size()) {
    std::memcpy(buffer, window.bytes.data() + (offset - window.start), count);
    return static_cast<std::ptrdiff_t>(count);
  }
  if (count >= window_size) return direct(offset, buffer, count);
  window.bytes.resize(window_size);
  const std::ptrdiff_t got = direct(offset, window.bytes.data(), window_size);
  if (got < 0) {
    window.bytes.clear();
    return -1;
  }
  window.bytes.resize(static_cast<std::size_t>(got));
  window.start = offset;
  const std::size_t n = std::min(count, window.bytes.size());
  std::memcpy(buffer, window.bytes.data(), n);
  return static_cast<std::ptrdiff_t>(n);
}

bool ZipArchive::Exact(std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                       std::size_t window_size) {
  while (count > 0) {
    const std::ptrdiff_t got = ReadThrough(offset, buffer, count, window_size);
    if (got <= 0) return false;
    offset += static_cast<std::uint64_t>(got);
    buffer += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ZipArchive::ReadCentralDirectory(std::string* problem) {
  // The end record: the last signature in the tail whose record fits.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size_, kEndSize + kMaxComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  const std::uint64_t tail_start = size_ - tail_size;
  if (!Exact(tail_start, tail.data(), tail.size())) {
    *problem = "cannot be read";
    return false;
  }
  std::ptrdiff_t found = -1;
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(tail.size()) - kEndSize; at >= 0; --at) {
    if (Get32(tail.data() + at) == kEndSignature) {
      found = at;
      break;
    }
  }
  if (found < 0) {
    *problem = "no end of central directory: not a zip archive, or cut short";
    return false;
  }
  const std::uint8_t* end = tail.data() + found;
  EndFacts facts;
  facts.end_offset = tail_start + static_cast<std::uint64_t>(found);
  facts.spanned = Get16(end + 4) != 0 || Get16(end + 6) != 0;
  facts.entries = Get16(end + 10);
  facts.directory_size = Get32(end + 12);
  facts.directory_offset = Get32(end + 16);

  // A zip64 locator just before it leads to the zip64 end record, which
  // with a prefix lies that many bytes later than it says.
  const bool wants64 = facts.entries == kUnknown16 || facts.directory_size == kUnknown32 ||
                       facts.directory_offset == kUnknown32;
  std::uint8_t locator[kZip64LocatorSize];
  if (facts.end_offset >= kZip64LocatorSize + kZip64EndSize &&
      Exact(facts.end_offset - kZip64LocatorSize, locator, sizeof locator) &&
      Get32(locator) == kZip64LocatorSignature) {
    const std::uint64_t stated = Get64(locator + 8);
    const std::uint64_t here = facts.end_offset - kZip64LocatorSize - kZip64EndSize;
    std::uint8_t record[kZip64EndSize];
    std::uint64_t at = stated;
    bool ok = Exact(at, record, sizeof record) && Get32(record) == kZip64EndSignature;
    if (!ok) {
      at = here;
      ok = Exact(at, record, sizeof record) && Get32(record) == kZip64EndSignature;
    }
    // A version 2 record (PKWARE's strong encryption) names the cipher of
    // an encrypted central directory.
    std::uint8_t version2[kZip64Version2Size];
    if (ok && Get64(record + 4) >= kZip64EndSize - 12 + kZip64Version2Size &&
        Exact(at + kZip64EndSize, version2, sizeof version2) && Get16(version2 + 18) != 0) {
      directory_encrypted_ = true;
      *problem = "its central directory is encrypted";
      return false;
    }
    if (ok) {
      // Its disk numbers decide: the classic record's may be all ones.
      facts.end_offset = at;
      facts.spanned = Get32(record + 16) != 0 || Get32(record + 20) != 0;
      facts.entries = Get64(record + 32);
      facts.directory_size = Get64(record + 40);
      facts.directory_offset = Get64(record + 48);
    } else if (wants64) {
      *problem = "the zip64 end of central directory is missing";
      return false;
    }
  } else if (wants64 && facts.entries != kUnknown16) {
    // Only an archive of 65535 entries may say so without zip64.
    *problem = "the zip64 end of central directory is missing";
    return false;
  }
  if (facts.spanned) {
    *problem = "an archive spanning several diskettes, which cannot be read here";
    return false;
  }
  if (facts.directory_size > facts.end_offset) {
    *problem = "the central directory is larger than the archive";
    return false;
  }
  // The prefix: how much later the directory lies than it says.
  const std::uint64_t directory_start = facts.end_offset - facts.directory_size;
  if (directory_start < facts.directory_offset) {
    *problem = "the central directory lies before the start of the file";
    return false;
  }
  const std::uint64_t prefix = directory_start - facts.directory_offset;
  directory_start_ = directory_start;

  std::vector<std::uint8_t> directory(static_cast<std::size_t>(facts.directory_size));
  if (!Exact(directory_start, directory.data(), directory.size())) {
    *problem = "the central directory cannot be read";
    return false;
  }
  entries_.clear();
  entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(facts.entries, 1 << 20)));
  std::size_t at = 0;
  while (at < directory.size()) {
    const std::uint8_t* p = directory.data() + at;
    // The digital signature record ends the directory; its check is not ours.
    if (directory.size() - at >= 6 && Get32(p) == kSignatureRecord &&
        std::size_t{6} + Get16(p + 4) == directory.size() - at)
      break;
    if (directory.size() - at < kCentralSize || Get32(p) != kCentralSignature) {
      *problem = "the central directory is damaged at entry " + std::to_string(entries_.size() + 1);
      return false;
    }
    const std::size_t name_length = Get16(p + 28);
    const std::size_t extra_length = Get16(p + 30);
    const std::size_t comment_length = Get16(p + 32);
    if (kCentralSize + name_length + extra_length + comment_length > directory.size() - at) {
      *problem = "the central directory is damaged at entry " + std::to_string(entries_.size() + 1);
      return false;
    }
    ZipEntry entry;
    entry.made_by = Get16(p + 4);
    entry.flags = Get16(p + 8);
    entry.method = Get16(p + 10);
    entry.dos_time = Get16(p + 12);
    entry.dos_date = Get16(p + 14);
    entry.crc32 = Get32(p + 16);
    entry.compressed_size = Get32(p + 20);
    entry.uncompressed_size = Get32(p + 24);
    entry.external_attributes = Get32(p + 38);
    entry.local_offset = Get32(p + 42);
    entry.utf8 = (entry.flags & kUtf8Flag) != 0;
    entry.stored_name.assign(reinterpret_cast<const char*>(p + kCentralSize), name_length);
    ReadExtra(p + kCentralSize + name_length, extra_length, &entry,
              entry.uncompressed_size == kUnknown32, entry.compressed_size == kUnknown32,
              entry.local_offset == kUnknown32);
    entry.local_offset += prefix;
    entries_.push_back(std::move(entry));
    at += kCentralSize + name_length + extra_length + comment_length;
  }
  if (entries_.size() != facts.entries &&
      (facts.entries != kUnknown16 || entries_.size() < facts.entries)) {
    *problem = "the central directory holds " + std::to_string(entries_.size()) +
               " entries where the end record says " + std::to_string(facts.entries);
    entries_.clear();
    return false;
  }
  return true;
}

bool ZipArchive::DataOffset(const ZipEntry& entry, std::uint64_t* offset, std::string* problem) {
  std::uint8_t header[kLocalSize];
  if (!Exact(entry.local_offset, header, sizeof header, kHeaderWindow) ||
      Get32(header) != kLocalSignature) {
    *problem = "its local header is missing";
    return false;
  }
  *offset = entry.local_offset + kLocalSize + Get16(header + 26) + Get16(header + 28);
  if (*offset > size_ || entry.compressed_size > size_ - *offset) {
    *problem = "its data runs past the end of the archive";
    return false;
  }
  return true;
}

std::ptrdiff_t RawData::Read(std::uint8_t* buffer, std::size_t size) {
  // The end is told by left_ alone, so 0 from ReadAt while bytes are still due becomes an error.
  // For the same reason `size` must be above 0 until the end is reached. The offset is passed with
  // each call, so several readers can take turns on one archive.
  if (left_ == 0) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
  const std::ptrdiff_t got = archive_.ReadAt(offset_, buffer, count);
  if (got <= 0) return -1;  // the archive ended before the entry's data did
  offset_ += static_cast<std::uint64_t>(got);
  left_ -= static_cast<std::uint64_t>(got);
  return got;
}

}  // namespace unzip
