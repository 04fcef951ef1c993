// libFuzzer target over the decoders: arbitrary data as any of the methods.
// Damaged data must end as a status, never as a stray access, a hang or
// more output than the entry declares.
//
// Input: a byte choosing the method (and Implode's flags), three bytes of
// declared size (least significant first; its lowest 20 bits, at most 1 MiB), a byte giving
// the size of the pieces the data is read in, then the compressed data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "unzip/methods/decoder.h"

namespace {

struct Choice {
  std::uint16_t method;
  std::uint16_t flags;
};

constexpr Choice kChoices[] = {
    {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {6, 2}, {6, 4}, {6, 6}, {9, 0},
};

constexpr std::size_t kHeader = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace unzip::methods;
  if (size < kHeader) return 0;
  const Choice choice = kChoices[data[0] % std::size(kChoices)];
  EntryFacts facts;
  facts.method = choice.method;
  facts.flags = choice.flags;
  facts.uncompressed_size = (data[1] | data[2] << 8 | data[3] << 16) & 0xFFFFF;
  const std::size_t piece = data[4] == 0 ? 65536 : data[4];
  const std::uint8_t* next = data + kHeader;
  const std::uint8_t* const end = data + size;
  facts.compressed_size = static_cast<std::uint64_t>(end - next);

  const ReadCompressed read = [&](std::uint8_t* buffer, std::size_t room) -> std::ptrdiff_t {
    std::size_t count = static_cast<std::size_t>(end - next);
    if (count > room) count = room;
    if (count > piece) count = piece;
    std::memcpy(buffer, next, count);
    next += count;
    return static_cast<std::ptrdiff_t>(count);
  };
  std::uint64_t written = 0;
  const WriteDecoded write = [&](const std::uint8_t*, std::size_t count) {
    written += count;
    if (written > facts.uncompressed_size) std::abort();  // never more than declared
    return true;
  };
  const DecodeStatus status = Decode(facts, read, write);
  if (status == DecodeStatus::kDone && written != facts.uncompressed_size) std::abort();
  return 0;
}
