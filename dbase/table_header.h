// A table file's header read once into one description: its form, counts,
// lengths and field list, and what, if anything, is wrong with it. The
// table check reports that problem; opening a table is more lenient and
// applies its own rules to the same description (dbf_open.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbase/dbf_format.h"
#include "dbase/engine.h"

namespace dbase {

struct TableHeader {
  enum class Form {
    kEmpty,     // no byte was read
    kForeign,   // a version byte this engine does not read
    kCutShort,  // fewer bytes than the fixed part and one descriptor byte
    kDbase3,    // version 03h or 83h
    kDbase2,    // version 02h
  };
  Form form = Form::kEmpty;
  std::uint32_t got = 0;  // the bytes read from the start of the file
  std::uint8_t version = 0;
  dbf_format::DescriptorLayout layout{};
  std::int64_t count = 0;  // as stored: dBASE II's is an unsigned word
  std::uint32_t header_length = 0, record_length = 0;
  // The descriptors from the first one on that lie wholly within the bytes
  // read, up to the first whose first byte is 0Dh; each with its offset in
  // the record as the fields before it place it.
  std::vector<FieldDescriptor> fields;
  // The first complaint of the strict reading (the table check's), with
  // its figures; empty when the header agrees with itself. The file size is
  // not part of it.
  std::string problem;

  bool dbase2() const { return form == Form::kDbase2; }
  bool memo() const { return version == 0x83; }
  // A count a table can have: not negative, at most 32767 in dBASE II.
  bool CountFits() const { return count >= 0 && (!dbase2() || count <= 32767); }
  // How many of `fields` lie wholly within the first `limit` header bytes.
  std::size_t FieldsWithin(std::uint32_t limit) const;
};

// Reads the header from the first `got` bytes of a file (at most
// dbf_format::kMaxHeader).
TableHeader ReadTableHeader(const std::uint8_t* bytes, std::uint32_t got);

}  // namespace dbase
