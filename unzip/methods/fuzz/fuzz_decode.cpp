// libFuzzer target over the decoders: arbitrary data as any of the methods.
// Damaged data must end as a status, never as a stray access, a hang or
// more output than the entry declares; and the pieces the data is read in
// must change nothing.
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

struct Run {
  unzip::methods::DecodeStatus status;
  std::uint64_t written = 0;
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a of the output
};

Run DecodeInPieces(const unzip::methods::EntryFacts& facts, const std::uint8_t* next,
                   std::size_t size, std::size_t piece) {
  using namespace unzip::methods;
  const std::uint8_t* const end = next + size;
  const ReadCompressed read = [&](std::uint8_t* buffer, std::size_t room) -> std::ptrdiff_t {
    std::size_t count = static_cast<std::size_t>(end - next);
    if (count > room) count = room;
    if (count > piece) count = piece;
    std::memcpy(buffer, next, count);
    next += count;
    return static_cast<std::ptrdiff_t>(count);
  };
  Run run;
  const WriteDecoded write = [&](const std::uint8_t* bytes, std::size_t count) {
    run.written += count;
    if (run.written > facts.uncompressed_size) std::abort();  // never more than declared
    for (std::size_t i = 0; i < count; ++i) run.hash = (run.hash ^ bytes[i]) * 1099511628211u;
    return true;
  };
  run.status = Decode(facts, read, write);
  if (run.status == DecodeStatus::kDone && run.written != facts.uncompressed_size) std::abort();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace unzip::methods;
  if (size < kHeader) return 0;
  const Choice choice = kChoices[data[0] % std::size(kChoices)];
  EntryFacts facts;
  facts.method = choice.method;
  facts.flags = choice.flags;
  facts.uncompressed_size = (data[1] | data[2] << 8 | data[3] << 16) & 0xFFFFF;
  facts.compressed_size = size - kHeader;
  const std::size_t piece = data[4] == 0 ? 65536 : data[4];
  const Run chosen = DecodeInPieces(facts, data + kHeader, size - kHeader, piece);
  // The pieces the data comes in change nothing.
  const Run whole = DecodeInPieces(facts, data + kHeader, size - kHeader, size);
  if (chosen.status != whole.status || chosen.written != whole.written ||
      chosen.hash != whole.hash) {
    std::abort();
  }
  return 0;
}
