// The attached program's memory, seen through its blocks. Every read and
// write is checked against the size of the memory object and against the
// 64 KB of its segment; a reference outside is a run-time error of the
// program (kBadReference), never a stray access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/int53/int53.h"

namespace runtime {

// Header block words and bytes the run time reads or writes.
using enum int53::HeaderWord;
using int53::kValueAreaStart;

class Image {
 public:
  Image() = default;
  Image(std::uint8_t* base, std::size_t size, std::uint16_t header_segment)
      : base_(base), size_(size), header_(header_segment) {}

  bool Empty() const { return base_ == nullptr; }
  std::uint16_t HeaderSegment() const { return header_; }

  // Checked access to `length` bytes at segment:offset.
  std::uint8_t* Bytes(std::uint16_t segment, std::uint32_t offset, std::size_t length) const;
  std::uint8_t Byte(std::uint16_t segment, std::uint32_t offset) const {
    return *Bytes(segment, offset, 1);
  }
  std::uint16_t Word(std::uint16_t segment, std::uint32_t offset) const;
  void SetWord(std::uint16_t segment, std::uint32_t offset, std::uint16_t value) const;

  std::uint16_t HeaderWord(std::uint16_t offset) const { return Word(header_, offset); }
  void SetHeaderWord(std::uint16_t offset, std::uint16_t value) const {
    SetWord(header_, offset, value);
  }
  std::uint16_t ConstantSegment() const { return HeaderWord(kConstantSegment); }
  // The end of the value area: the end of the header block's segment or of
  // the memory, whichever comes first (an offset in that segment).
  std::uint32_t ValueAreaEnd() const;

  // The program's DOS environment: its "NAME=value" strings.
  std::vector<std::string> Environment() const;

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::uint16_t header_ = 0;
};

}  // namespace runtime
