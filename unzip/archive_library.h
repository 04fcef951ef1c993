// libarchive, for the methods neither zlib nor our own decoders read
// (bzip2, LZMA, XZ, zstd, PPMd). It is loaded the first time an entry needs
// it, not at every start: with the libraries it brings (libxml2, ICU,
// nettle and more) it cost each run a millisecond, as much as a small
// archive's whole work.
#pragma once

#include <archive.h>

namespace unzip {

// The calls the tool makes.
struct ArchiveLibrary {
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_support_format_zip_streamable) support_format_zip_streamable = nullptr;
  decltype(&archive_read_open) read_open = nullptr;
  decltype(&archive_read_next_header) read_next_header = nullptr;
  decltype(&archive_read_data_block) read_data_block = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_set_error) set_error = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
};

// The library, loaded once; nullptr when it is not installed.
const ArchiveLibrary* LoadArchiveLibrary();

// The library's file, for the message when it is missing.
inline constexpr const char* kArchiveLibraryName = "libarchive.so.13";

}  // namespace unzip
