// Opening a table file: version, header, descriptors; and the header update.
#include <cstring>
#include <new>

#include "dbase/dbf_format.h"
#include "dbase/dbf_handle.h"
#include "dbase/engine_signal.h"
#include "support/errors.h"

namespace dbase {

namespace {

using dbf_format::DescriptorLayout;
using dbf_format::kDbase2;
using dbf_format::kDbase2Header;
using dbf_format::kDbase3;
using dbf_format::kMaxHeader;
using dbf_format::Word16;
using dbf_format::Word32;

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

// Closes the file of a table that is refused.
void Release(DbfHandle& handle) {
  dos::CloseFile(handle.file);
  handle.file = dos::kNoFile;
}

// Refuses the file as no table (210).
Status NotATable(DbfHandle& handle) {
  Release(handle);
  return Failure(210, TrimRight(handle.name) + " is not a dBASE database.");
}

// Where the parts of a header lie; dBASE III and dBASE II differ.
struct HeaderLayout {
  DescriptorLayout descriptors;
  std::int64_t count;
  std::uint32_t header_length;
};

// The fixed part of the header: version, count, lengths. False for a
// version this engine does not read or a header too short for it.
bool ReadFixedPart(DbfHandle& handle, const std::uint8_t* bytes, std::uint32_t got,
                   HeaderLayout* layout) {
  std::uint8_t version = bytes[0];
  if (version == 0x03 || version == 0x83) {
    handle.dbase2 = false;
    if (got < 32) return false;
    *layout = {kDbase3, std::int32_t(Word32(bytes + 4)), Word16(bytes + 8)};
    handle.record_length = static_cast<std::uint16_t>(Word16(bytes + 10));
  } else if (version == 0x02) {
    handle.dbase2 = true;
    *layout = {kDbase2, std::int16_t(Word16(bytes + 1)), kDbase2Header};
    handle.record_length = static_cast<std::uint16_t>(Word16(bytes + 6));
  } else {
    return false;
  }
  // A header shorter than its own fixed part, or one longer than what was
  // read; a negative count (more than 2^31 records, or 2^15 in dBASE II)
  // cannot describe a real table either.
  return got >= layout->header_length &&
         layout->header_length >= layout->descriptors.first_descriptor + 1 && layout->count >= 0;
}

// The descriptor list ends at its 0Dh or, when that is missing, with the
// last descriptor that lies wholly inside the header. Gives the offset past
// the last field in *end.
Status ReadDescriptors(DbfHandle& handle, const std::uint8_t* bytes,
                            const HeaderLayout& layout, std::vector<FieldDescriptor>* fields,
                            std::uint32_t* end) {
  std::uint32_t offset = 1;
  const DescriptorLayout& form = layout.descriptors;
  for (std::uint32_t at = form.first_descriptor;
       at + form.descriptor_size <= layout.header_length && bytes[at] != 0x0D;
       at += form.descriptor_size) {
    const std::uint8_t* d = bytes + at;
    FieldDescriptor field;
    std::uint8_t n = 0;
    while (n < 10 && d[n] != 0) ++n;
    field.name_length = n;
    std::memcpy(field.name, d, n);
    field.type = char(d[11]);
    field.length = d[form.length_at];
    field.decimals = d[form.decimals_at];
    field.offset = static_cast<std::uint16_t>(offset);
    if (FindFieldType(field.type) == nullptr) {
      Release(handle);
      return Failure(211, "Field: " + std::string(field.name, n) + " [" +
                              std::string(1, field.type) + "] in " + handle.name +
                              " is not a valid field type.");
    }
    offset += field.length;
    fields->push_back(field);
  }
  *end = offset;
  return {};
}

}  // namespace

bool HasExtension(std::string_view name) {
  std::size_t start = name.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  return name.find('.', start) != std::string_view::npos;
}

namespace dbf {

Status Open(DbfHandle& handle) {
  if (!HasExtension(handle.name)) handle.name += ".DBF";
  handle.state = kDbfClosed;
  handle.fields.clear();
  handle.slots.clear();
  handle.raw_record.clear();
  handle.block = DbfBlock{};

  dos::Word code = handle.read_only ? dos::OpenFileForReading(handle.name, &handle.file)
                                    : dos::OpenFile(handle.name, &handle.file);
  if (code != dos::kOk) {
    handle.file = dos::kNoFile;
    return Failure(code, "Failure to open " + handle.name + " [OpenDbf]");
  }
  std::uint8_t bytes[kMaxHeader];
  std::uint32_t got = 0;
  code = dos::ReadFile(handle.file, bytes, kMaxHeader, &got);
  if (code != dos::kOk) {
    Release(handle);
    return Failure(code, "Error reading " + handle.name);
  }
  HeaderLayout layout;
  if (got < 1 || !ReadFixedPart(handle, bytes, got, &layout)) return NotATable(handle);
  handle.memo = bytes[0] == 0x83;
  handle.header_length = static_cast<std::uint16_t>(layout.header_length);
  handle.record_count = static_cast<std::int32_t>(layout.count);
  handle.stored_records = handle.record_count;
  handle.blank_image.clear();  // built anew for this table's fields
  std::memcpy(handle.header, bytes, 32);

  std::vector<FieldDescriptor> fields;
  std::uint32_t end = 0;
  if (Status error = ReadDescriptors(handle, bytes, layout, &fields, &end); error.failed())
    return error;
  // Fields that run past the record length would be read from beyond the
  // record; such a header does not describe its records.
  if (end > handle.record_length) return NotATable(handle);
  try {
    handle.raw_record.assign(handle.record_length, ' ');
    handle.fields = std::move(fields);
    (void)Slots(handle);  // the buffer layout, once per table
  } catch (const std::bad_alloc&) {
    Release(handle);
    return Failure(217, "Not enough memory to open " + handle.name);
  }
  handle.field_count = static_cast<std::uint8_t>(handle.fields.size());
  handle.state = kDbfOpen;
  handle.current_record = handle.record_count > 0 ? 1 : 0;
  handle.end_flag = handle.record_count <= 0;
  handle.beginning_flag = handle.record_count <= 0;
  return {};
}

Status UpdateHeader(DbfHandle& handle) {
  dos::Date today = dos::GetDate();
  std::uint8_t* h = handle.header;
  std::uint32_t count = static_cast<std::uint32_t>(handle.record_count);
  if (handle.dbase2) {
    h[1] = std::uint8_t(count);
    h[2] = std::uint8_t(count >> 8);
    h[3] = today.month;
    h[4] = today.day;
    h[5] = std::uint8_t(today.year - 1900);
  } else {
    h[1] = std::uint8_t(today.year - 1900);
    h[2] = today.month;
    h[3] = today.day;
    for (int i = 0; i < 4; ++i) h[4 + i] = std::uint8_t(count >> (8 * i));
  }
  std::uint32_t done = 0;
  if (dos::Word code = WriteWholeAt(handle.file, 0, h, 8, &done); code != dos::kOk)
    return Failure(code, "File:  " + handle.name + " [CloseDbf]");
  return {};
}

}  // namespace dbf

void OpenDbf(DbfHandle& handle) { SignalOnFailure(dbf::Open(handle)); }

}  // namespace dbase
