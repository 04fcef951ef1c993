// Chooses the module that decodes an entry's method.
#include "unzip/methods/decoder.h"

namespace pkunzip::methods {

bool Decodes(std::uint16_t) { return false; }

DecodeStatus Decode(const EntryFacts&, const ReadCompressed&, const WriteDecoded&) {
  return DecodeStatus::kUnsupported;
}

}  // namespace pkunzip::methods
