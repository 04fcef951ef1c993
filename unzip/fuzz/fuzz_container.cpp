// libFuzzer target over the zip container and what the archive tool does
// with each entry before writing: the end record, zip64 and prefix search,
// the central directory, names to DOS names and their check, local headers,
// and decoding by method (at most the declared size, and 1 MiB in all).
#include <stdlib.h>

#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "unzip/entry_data.h"
#include "unzip/entry_names.h"
#include "unzip/zip_archive.h"

namespace {

// The one archive each input becomes, in a scratch directory, with C: the
// host root (so the working directory, and libFuzzer's relative corpus
// names, stay as they are).
const std::string& ArchivePath() {
  // Never destroyed: the exit handler still needs it.
  static const auto* path = new std::string([] {
    char pattern[] = "/tmp/pkunzip_fuzz_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) abort();
    unsetenv("DOS_DRIVE_C");
    dos::ReloadDrives();
    std::atexit([] {
      std::remove(ArchivePath().c_str());
      std::remove(ArchivePath().substr(0, ArchivePath().rfind('/')).c_str());
    });
    return std::string(dir) + "/F.ZIP";
  }());
  return *path;
}

// The same as a DOS name on C:.
std::string DosName(const std::string& host) {
  std::string name = "C:" + host;
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ArchivePath();
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  unzip::ZipArchive archive;
  std::string problem;
  static const std::string dos_name = DosName(path);
  if (archive.Open(dos_name, &problem) != dos::kOk || !problem.empty()) return 0;
  std::uint64_t total = 0;
  for (const unzip::ZipEntry& entry : archive.Entries()) {
    std::string dos_name, why;
    if (unzip::DosBytes(entry.stored_name, entry.utf8, &dos_name, &why)) {
      (void)unzip::CheckEntryName(dos_name);
    }
    (void)unzip::ShownName(entry.stored_name, entry.utf8);
    std::uint64_t offset = 0;
    if (!entry.PlainFile() || entry.Encrypted() || !archive.DataOffset(entry, &offset, &why))
      continue;
    std::uint64_t written = 0;
    (void)unzip::DecodeEntry(
        archive, entry, offset,
        [&](const std::uint8_t*, std::size_t n) {
          written += n;
          total += n;
          return written <= entry.uncompressed_size && total <= (1u << 20);
        },
        &why);
    if (total > (1u << 20)) break;
  }
  return 0;
}
