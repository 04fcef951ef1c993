// The container of a zip archive, read as Info-ZIP's unzip reads it: the
// end record is searched for over the whole tail (a comment may take
// 64 KiB), zip64 end records are followed, and bytes before the archive (a
// self-extractor's program, a prefix) are allowed for by correcting every
// offset by their count. The central directory says what the entries are;
// each entry's raw data is then read from behind its local header. Every
// byte comes through the platform's file services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace unzip {

// What the central directory says of one entry.
struct ZipEntry {
  std::string stored_name;  // the name's bytes as stored
  bool utf8 = false;        // the name is UTF-8 (flag bit 11, or a valid Unicode path field)
  std::uint16_t made_by = 0;  // the "version made by": its high byte is the host system
  std::uint16_t flags = 0;    // the general purpose bit flag
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0, dos_date = 0;
  std::int64_t unix_mtime = -1;  // from the extended timestamp field, -1 when none
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t local_offset = 0;  // of the local header in the file, prefix included

  bool Encrypted() const { return (flags & 1) != 0; }
  bool Directory() const;  // a name ending in a separator, or the directory attribute
  bool SymbolicLink() const;
  bool PlainFile() const;  // neither a directory nor a link nor a device
  std::uint32_t UnixType() const;  // the S_IFMT bits of a Unix entry's mode, else 0
};

class ZipArchive {
 public:
  ZipArchive() = default;
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens the archive: the DOS error of the open (0 when it opened), and
  // `problem` set when it opened but is no zip archive that can be read.
  dos::Word Open(const std::string& name, std::string* problem);
  const std::vector<ZipEntry>& Entries() const { return entries_; }
  std::uint64_t Size() const { return size_; }
  // Whether the central directory itself is encrypted (Open's problem then says so).
  bool DirectoryEncrypted() const { return directory_encrypted_; }
  // Where the central directory begins in the file (prefix included).
  std::uint64_t DirectoryStart() const { return directory_start_; }

  // The offset of the entry's data, from its local header; false (with the
  // reason) when that header is not there.
  bool DataOffset(const ZipEntry& entry, std::uint64_t* offset, std::string* problem);
  // Reads up to `count` bytes at `offset`: the count read, -1 on a read error.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);

 private:
  bool ReadCentralDirectory(std::string* problem);
  std::ptrdiff_t ReadThrough(std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                             std::size_t window_size);
  bool Exact(std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
             std::size_t window_size = 256 * 1024);

  // The bytes read last: local headers and small entries come from one
  // read instead of one each.
  struct Window {
    std::vector<std::uint8_t> bytes;
    std::uint64_t start = 0;
  };

  dos::FileHandle file_ = dos::kNoFile;
  Window window_;
  std::uint64_t size_ = 0;
  std::uint64_t directory_start_ = 0;
  bool directory_encrypted_ = false;
  std::uint64_t position_ = 0;  // of the file handle
  std::vector<ZipEntry> entries_;
};

// Reads an entry's raw data in pieces, never past its compressed size.
class RawData {
 public:
  RawData(ZipArchive& archive, std::uint64_t offset, std::uint64_t size)
      : archive_(archive), offset_(offset), left_(size) {}
  // As methods::ReadCompressed: the count, 0 at the end, -1 on a read error.
  std::ptrdiff_t Read(std::uint8_t* buffer, std::size_t size);
  std::uint64_t Left() const { return left_; }

 private:
  ZipArchive& archive_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

}  // namespace unzip
