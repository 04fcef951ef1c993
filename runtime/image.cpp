/*
 * Turns the program's segment:offset references into places in the memory object, and reads and
 * writes words there low byte first. Word and SetWord get their pointer from Bytes, which fails on
 * a reference outside; Environment uses it for the header word only and then walks the memory
 * within its own limits.
 */
#include "runtime/image.h"

#include <algorithm>

#include "runtime/run_errors.h"

namespace runtime {

std::uint8_t* Image::Bytes(std::uint16_t segment, std::uint32_t offset, std::size_t length) const {
  // Real-mode addressing: 0x1234:0x0010 is byte 0x12350.
  const std::size_t start = std::size_t{segment} * 16 + offset;
  // An access may not wrap at the segment's end: a word at offset 0xFFFF would end at 0x10001 and
  // fails.
  if (base_ == nullptr || offset + length > 0x10000 || start + length > size_ || length > size_) {
    Fail(RunError::kBadReference);
  }
  return base_ + start;
}

std::uint16_t Image::Word(std::uint16_t segment, std::uint32_t offset) const {
  const std::uint8_t* p = Bytes(segment, offset, 2);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void Image::SetWord(std::uint16_t segment, std::uint32_t offset, std::uint16_t value) const {
  std::uint8_t* p = Bytes(segment, offset, 2);
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

// The result is exclusive and can be 0x10000, which is why it does not fit a 16-bit offset.
std::uint32_t Image::ValueAreaEnd() const {
  const std::size_t start = std::size_t{header_} * 16;
  if (start >= size_) return 0;
  const std::size_t room = size_ - start;
  return static_cast<std::uint32_t>(room < 0x10000 ? room : 0x10000);
}

std::vector<std::string> Image::Environment() const {
  std::vector<std::string> strings;
  const std::size_t start = std::size_t{HeaderWord(kEnvironmentSegment)} * 16;
  if (start == 0 || start >= size_) return strings;
  // At most 32 KB, as DOS allows; an unterminated block ends at its limit.
  const std::size_t end = std::min(size_, start + 0x8000);
  std::string current;
  for (std::size_t at = start; at < end; ++at) {
    const char c = static_cast<char>(base_[at]);
    if (c != '\0') {
      current += c;
      continue;
    }
    // An empty string marks the end of the block; text still unterminated at the limit is dropped.
    if (current.empty()) break;
    strings.push_back(std::move(current));
    current.clear();
  }
  return strings;
}

}  // namespace runtime
