// A program image laid out by hand, as a compiled program lays it out:
// code stand-in, 32-byte stack, constant block, variable directory, header
// block with the value area behind it to the end of its 64 KB segment, and
// the DOS environment block. Calls go through the real interrupt 53h call.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/int53/int53.h"

namespace test_image {

// Constant records, each appended at the block's end; the offset returned
// is the record's reference.
class Constants {
 public:
  std::uint16_t Character(const std::string& text, int extra_nuls = 0) {
    std::vector<std::uint8_t> record = {0x40,
                                        static_cast<std::uint8_t>(text.size() + 1 + extra_nuls)};
    record.insert(record.end(), text.begin(), text.end());
    record.insert(record.end(), static_cast<std::size_t>(1 + extra_nuls), 0);
    return Add(record);
  }
  std::uint16_t Numeric(double value, std::uint8_t width, std::uint8_t decimals = 0) {
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(0x80 | decimals), width};
    std::uint8_t stored[8];
    std::memcpy(stored, &value, 8);
    record.insert(record.end(), stored, stored + 8);
    return Add(record);
  }
  std::uint16_t Logical(char value) { return Add({0x20, 1, static_cast<std::uint8_t>(value)}); }
  // An expression record: type byte 40h, n, then the items as given.
  std::uint16_t Expression(const std::vector<std::uint8_t>& items) {
    std::vector<std::uint8_t> record = {0x40, static_cast<std::uint8_t>(items.size())};
    record.insert(record.end(), items.begin(), items.end());
    return Add(record);
  }
  std::uint16_t Add(const std::vector<std::uint8_t>& record) {
    const auto offset = static_cast<std::uint16_t>(bytes.size());
    bytes.insert(bytes.end(), record.begin(), record.end());
    return offset;
  }
  std::vector<std::uint8_t> bytes;
};

// Variable directory entry fields.
struct Entry {
  std::string name;
  bool named = true;
};

class Program {
 public:
  static constexpr std::uint16_t kValueStart = 0x34;

  // entries: the directory's entries in order; slot_to_entry: for each
  // slot, the entry it names (empty: slot i is entry i).
  Program(const Constants& constants, std::vector<Entry> entries,
          std::vector<int> slot_to_entry = {}, std::vector<std::string> environment = {}) {
    if (slot_to_entry.empty()) {
      for (std::size_t i = 0; i < entries.size(); ++i) slot_to_entry.push_back(static_cast<int>(i));
    }
    constant_at_ = 48;
    directory_at_ = Round(constant_at_ + constants.bytes.size());
    first_entry_ = static_cast<std::uint16_t>(Round(2 * slot_to_entry.size()));
    header_at_ = Round(directory_at_ + first_entry_ + 16 * entries.size());
    environment_at_ = header_at_ + 0x10000;
    std::size_t environment_size = 1;
    for (const std::string& s : environment) environment_size += s.size() + 1;
    memory_ = std::make_unique<int53::ProgramMemory>(environment_at_ + Round(environment_size));
    std::uint8_t* base = memory_->Base();
    std::memcpy(base + constant_at_, constants.bytes.data(), constants.bytes.size());
    for (std::size_t slot = 0; slot < slot_to_entry.size(); ++slot) {
      PutWord(directory_at_ + 2 * slot, static_cast<std::uint16_t>(16 * slot_to_entry[slot]));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::uint8_t* entry = EntryBytes(static_cast<int>(i));
      std::memset(entry, ' ', 10);
      std::memcpy(entry, entries[i].name.data(), std::min<std::size_t>(10, entries[i].name.size()));
      // Until a value is stored: the variable's own reference.
      for (std::size_t slot = 0; slot < slot_to_entry.size(); ++slot) {
        if (slot_to_entry[slot] == static_cast<int>(i)) {
          std::uint16_t ref = static_cast<std::uint16_t>(2 * slot);
          entry[10] = static_cast<std::uint8_t>(ref);
          entry[11] = static_cast<std::uint8_t>(ref >> 8);
        }
      }
      entry[15] = entries[i].named ? 1 : 0;
    }
    SetHeader(0, Segment(constant_at_));
    SetHeader(2, Segment(directory_at_));
    SetHeader(4, first_entry_);
    SetHeader(6, kValueStart);
    SetHeader(8, static_cast<std::uint16_t>(slot_to_entry.size()));
    SetHeader(10, 0x14);
    SetHeader(12, Segment(environment_at_));
    base[header_at_ + 14] = 1;
    base[header_at_ + 18] = 0xAA;  // the run time clears it
    std::memcpy(base + header_at_ + 20, "dBFast/DOS not active$", 22);
    std::size_t at = environment_at_;
    for (const std::string& s : environment) {
      std::memcpy(base + at, s.c_str(), s.size() + 1);
      at += s.size() + 1;
    }
  }

  int53::CallOutcome Attach() {
    int53::Registers attach;
    attach.SetBH(int53::kAttachGroup);
    attach.ds = attach.es = Segment(header_at_);
    const int53::CallOutcome outcome = int53::Interrupt53(*memory_, attach);
    attach_dx = attach.dx;
    return outcome;
  }
  // A call by function code with the operand registers set by `set`.
  template <typename Set>
  int53::CallOutcome Call(int53::Function function, Set set) {
    regs = int53::Registers{};
    regs.bx = int53::Code(function);
    regs.ds = regs.es = Segment(header_at_);
    set(regs);
    return int53::Interrupt53(*memory_, regs);
  }
  int53::CallOutcome Call(int53::Function function) {
    return Call(function, [](int53::Registers&) {});
  }
  int53::CallOutcome Detach() { return Call(int53::Function::kDetach); }

  std::uint16_t Header(std::size_t offset) const { return Word(header_at_ + offset); }
  void SetHeader(std::size_t offset, std::uint16_t value) { PutWord(header_at_ + offset, value); }
  std::uint8_t* EntryBytes(int entry) {
    return memory_->Base() + directory_at_ + first_entry_ + 16 * static_cast<std::size_t>(entry);
  }
  std::uint16_t EntryWord(int entry, int offset) {
    const std::uint8_t* p = EntryBytes(entry) + offset;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  // The text of a character value an entry holds.
  std::string EntryText(int entry) {
    const std::uint16_t at = EntryWord(entry, 10);
    return std::string(reinterpret_cast<const char*>(memory_->Base() + header_at_ + at));
  }
  double EntryNumber(int entry) {
    double value;
    std::memcpy(&value, memory_->Base() + header_at_ + EntryWord(entry, 10), 8);
    return value;
  }
  std::uint8_t* Base() { return memory_->Base(); }
  std::size_t HeaderAt() const { return header_at_; }

  int53::Registers regs;
  std::uint16_t attach_dx = 0;

 private:
  static std::size_t Round(std::size_t n) { return (n + 15) / 16 * 16; }
  static std::uint16_t Segment(std::size_t at) { return static_cast<std::uint16_t>(at / 16); }
  std::uint16_t Word(std::size_t at) const {
    const std::uint8_t* p = memory_->Base() + at;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  void PutWord(std::size_t at, std::uint16_t value) {
    memory_->Base()[at] = static_cast<std::uint8_t>(value);
    memory_->Base()[at + 1] = static_cast<std::uint8_t>(value >> 8);
  }

  std::unique_ptr<int53::ProgramMemory> memory_;
  std::size_t constant_at_, directory_at_, header_at_, environment_at_;
  std::uint16_t first_entry_;
};

}  // namespace test_image
