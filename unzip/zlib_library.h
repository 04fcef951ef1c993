// zlib, for the Deflate method and the CRC-32 every entry is checked by.
// It is loaded the first time an entry needs it, not at every start: a run
// that extracts nothing (--version, an archive without entries) then loads
// no library beyond the C library's own.
#pragma once

#include <zlib.h>

namespace unzip {

// The calls the tool makes.
struct ZlibLibrary {
  decltype(&crc32) checksum = nullptr;
  decltype(&inflateInit2_) inflate_start = nullptr;  // what the inflateInit2 macro calls
  decltype(&inflate) inflate_step = nullptr;
  decltype(&inflateEnd) inflate_end = nullptr;
};

// The library, loaded once; nullptr when it is not installed.
const ZlibLibrary* LoadZlibLibrary();

// The library's file, for the message when it is missing.
inline constexpr const char* kZlibLibraryName = "libz.so.1";

}  // namespace unzip
