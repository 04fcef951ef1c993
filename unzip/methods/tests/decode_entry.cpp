// A test tool: decodes the first entry of a zip archive with our decoders
// and writes it to standard output. Exit 0 when it decoded and its CRC-32
// matched, 1 when the data was damaged or the CRC-32 differs, 2 when the
// archive could not be read or its method is not one decoded here.
#include <cstdio>

#include "unzip/methods/tests/zip_entry.h"

int main(int argc, char** argv) {
  using namespace unzip::methods;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
    return 2;
  }
  const auto entry = testing::FirstEntry(testing::ReadFile(argv[1]));
  if (!entry || !Decodes(entry->facts.method)) {
    std::fprintf(stderr, "%s: no entry in a method decoded here\n", argv[1]);
    return 2;
  }
  const testing::Decoded decoded = testing::DecodeBytes(entry->facts, entry->data, 64 * 1024);
  std::fwrite(decoded.bytes.data(), 1, decoded.bytes.size(), stdout);
  if (decoded.status != DecodeStatus::kDone) {
    std::fprintf(stderr, "%s: damaged (status %d)\n", argv[1], static_cast<int>(decoded.status));
    return 1;
  }
  if (testing::Crc32(decoded.bytes) != entry->crc) {
    std::fprintf(stderr, "%s: CRC-32 differs\n", argv[1]);
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
