// Chooses the module that decodes an entry's method, and holds each entry
// to its declared size: no byte beyond it, none missing.
#include "unzip/methods/decoder.h"

#include "unzip/methods/bit_reader.h"
#include "unzip/methods/deflate64.h"
#include "unzip/methods/implode.h"
#include "unzip/methods/output_window.h"
#include "unzip/methods/reduce.h"
#include "unzip/methods/shrink.h"

namespace unzip::methods {

namespace {

enum class Method : std::uint16_t {
  kShrink = 1,
  kReduceFactor1 = 2,
  kReduceFactor4 = 5,
  kImplode = 6,
  kDeflate64 = 9,
};

bool Is(std::uint16_t method, Method known) { return method == static_cast<std::uint16_t>(known); }

}  // namespace

bool Decodes(std::uint16_t method) {
  return Is(method, Method::kShrink) ||
         (method >= static_cast<std::uint16_t>(Method::kReduceFactor1) &&
          method <= static_cast<std::uint16_t>(Method::kReduceFactor4)) ||
         Is(method, Method::kImplode) || Is(method, Method::kDeflate64);
}

DecodeStatus Decode(const EntryFacts& entry, const ReadCompressed& read,
                    const WriteDecoded& write) {
  if (!Decodes(entry.method)) return DecodeStatus::kUnsupported;
  // Shrink, Reduce and Implode end where the declared size ends: an empty
  // entry needs no data at all (Deflate64 still ends with a last block).
  if (entry.uncompressed_size == 0 && !Is(entry.method, Method::kDeflate64)) {
    return DecodeStatus::kDone;
  }
  BitReader bits(read);
  OutputWindow out(write, entry.uncompressed_size);
  DecodeStatus status = DecodeStatus::kDone;
  if (Is(entry.method, Method::kShrink)) {
    status = Unshrink(bits, out);
  } else if (Is(entry.method, Method::kImplode)) {
    status = Explode(entry.flags, bits, out);
  } else if (Is(entry.method, Method::kDeflate64)) {
    status = Inflate64(bits, out);
  } else {
    const unsigned factor = entry.method - static_cast<unsigned>(Method::kReduceFactor1) + 1;
    status = Unreduce(factor, bits, out);
  }
  if (status != DecodeStatus::kDone) return status;
  if (!out.Finish()) return out.status();
  return out.remaining() == 0 ? DecodeStatus::kDone : DecodeStatus::kDamaged;
}

}  // namespace unzip::methods
