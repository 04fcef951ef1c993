// A zip archive read through libarchive from a DOS file: libarchive only
// decodes; every byte it reads comes through the platform's file services
// and nothing is ever written by the library.
#pragma once

#include <archive.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace unzip {

class ZipSource {
 public:
  ZipSource() = default;
  ~ZipSource();
  ZipSource(const ZipSource&) = delete;
  ZipSource& operator=(const ZipSource&) = delete;

  // Opens the archive: the DOS error of the open (0 when it opened), and
  // `problem` set when it opened but is no zip archive that can be read.
  dos::Word Open(const std::string& name, std::string* problem);
  struct archive* Archive() {
    return archive_;
  }
  std::uint64_t Size() const { return size_; }

 private:
  static la_ssize_t Read(struct archive*, void* self, const void** block);
  static la_int64_t Seek(struct archive*, void* self, la_int64_t offset, int whence);
  static la_int64_t Skip(struct archive*, void* self, la_int64_t count);

  dos::FileHandle file_ = dos::kNoFile;
  std::uint64_t size_ = 0;
  std::int64_t position_ = 0;
  std::vector<unsigned char> buffer_;
  struct archive* archive_ = nullptr;
};

}  // namespace unzip
