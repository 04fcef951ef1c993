// One entry's data decoded by its method: stored and deflated data here
// (zlib), the DOS archivers' methods through methods/decoder.h, and what
// else libarchive decodes (bzip2, LZMA, XZ, zstd, PPMd) through it, one
// entry at a time. The caller checks the size and the CRC-32 as the bytes
// pass through its writer.
#pragma once

#include <cstdint>
#include <string>

#include "unzip/methods/decoder.h"
#include "unzip/zip_archive.h"

namespace unzip {

enum class DataStatus {
  kDone,          // every byte decoded and handed to the writer
  kDamaged,       // the data breaks the method's rules, or the method is unknown here
  kWriteStopped,  // the writer said stop
};

// Decodes the entry whose data begins at `data_offset`; `why` says what
// went wrong when it is damaged.
DataStatus DecodeEntry(ZipArchive& archive, const ZipEntry& entry, std::uint64_t data_offset,
                       const methods::WriteDecoded& write, std::string* why);

// The name of a compression method, for messages.
std::string MethodName(std::uint16_t method);

}  // namespace unzip
