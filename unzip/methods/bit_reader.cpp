// The bit stream's refill from the entry's reader.
#include "unzip/methods/bit_reader.h"

namespace unzip::methods {

namespace {
// Tops up a 64-bit store byte by byte, asking the reader for a new piece once the held one is used
// up.
constexpr std::size_t kPieceSize = 32 * 1024;
}

BitReader::BitReader(const ReadCompressed& read) : read_(read), buffer_(kPieceSize) {}

void BitReader::Refill() {
  // With 56 bits held, one more byte just fits; a full refill leaves at least 57.
  while (count_ <= 56) {
    if (next_ == end_) {
      if (ended_) return;
      const std::ptrdiff_t got = read_(buffer_.data(), buffer_.size());
      if (got <= 0 || static_cast<std::size_t>(got) > buffer_.size()) {
        ended_ = true;
        read_failed_ = got != 0;
        return;
      }
      next_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    bits_ |= std::uint64_t{buffer_[next_++]} << count_;
    count_ += 8;
  }
}

}  // namespace unzip::methods
