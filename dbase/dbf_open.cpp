// Opening a table file: version, header, descriptors; and the header update.
#include <cstring>
#include <new>

#include "dbase/dbf_handle.h"
#include "dbase/engine_signal.h"
#include "support/errors.h"

namespace {

constexpr std::uint32_t kMaxHeader = 4129;  // 128 fields
constexpr std::uint16_t kDbase2Header = 521;

std::uint16_t Word16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Word32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

// The last path component decides whether a name has an extension, so a
// directory with a "." in its name does not count.
bool HasExtension(std::string_view name) {
  std::size_t start = name.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  return name.find('.', start) != std::string_view::npos;
}

// Refuses the file: closes it and signals 210.
void NotATable(DbfHandle& handle) {
  dos::CloseFile(handle.file);
  handle.file = dos::kNoFile;
  EngineSignal(210, TrimRight(handle.name) + " is not a dBASE database.");
}

}  // namespace

bool OpenDbf(DbfHandle& handle) {
  if (!HasExtension(handle.name)) handle.name += ".DBF";
  handle.state = kDbfClosed;
  handle.fields.clear();
  handle.raw_record.clear();
  handle.block = DbfBlock{};

  dos::Word code = dos::OpenFile(handle.name, &handle.file);
  if (code != dos::kOk) {
    handle.file = dos::kNoFile;
    EngineSignal(code, "Failure to open " + handle.name + " [OpenDbf]");
    return false;
  }
  std::uint8_t bytes[kMaxHeader];
  std::uint32_t got = 0;
  code = dos::ReadFile(handle.file, bytes, kMaxHeader, &got);
  if (code != dos::kOk) {
    dos::CloseFile(handle.file);
    handle.file = dos::kNoFile;
    EngineSignal(code, "Error reading " + handle.name);
    return false;
  }
  if (got < 1) {
    NotATable(handle);
    return false;
  }

  std::uint8_t version = bytes[0];
  std::uint32_t first_descriptor, descriptor_size, length_at, decimals_at;
  std::int64_t count;
  std::uint32_t header_length;
  if (version == 0x03 || version == 0x83) {
    handle.dbase2 = false;
    if (got < 32) {
      NotATable(handle);
      return false;
    }
    count = std::int32_t(Word32(bytes + 4));
    header_length = Word16(bytes + 8);
    handle.record_length = Word16(bytes + 10);
    first_descriptor = 32;
    descriptor_size = 32;
    length_at = 16;
    decimals_at = 17;
  } else if (version == 0x02) {
    handle.dbase2 = true;
    count = std::int16_t(Word16(bytes + 1));
    header_length = kDbase2Header;
    handle.record_length = Word16(bytes + 6);
    first_descriptor = 8;
    descriptor_size = 16;
    length_at = 12;
    decimals_at = 15;
  } else {
    NotATable(handle);
    return false;
  }
  // A header shorter than its own fixed part, or one longer than what was
  // read; a negative count (more than 2^31 records, or 2^15 in dBASE II)
  // cannot describe a real table either.
  if (got < header_length || header_length < first_descriptor + 1 || count < 0) {
    NotATable(handle);
    return false;
  }
  handle.memo = version == 0x83;
  handle.header_length = static_cast<std::uint16_t>(header_length);
  handle.record_count = static_cast<std::int32_t>(count);
  handle.stored_records = handle.record_count;
  handle.blank_image.clear();  // built anew for this table's fields
  std::memcpy(handle.header, bytes, 32);

  // The descriptor list ends at its 0Dh or, when that is missing, with the
  // last descriptor that lies wholly inside the header.
  std::vector<FieldDescriptor> fields;
  std::uint32_t offset = 1;
  for (std::uint32_t at = first_descriptor;
       at + descriptor_size <= header_length && bytes[at] != 0x0D; at += descriptor_size) {
    const std::uint8_t* d = bytes + at;
    FieldDescriptor field;
    std::uint8_t n = 0;
    while (n < 10 && d[n] != 0) ++n;
    field.name_length = n;
    std::memcpy(field.name, d, n);
    field.type = char(d[11]);
    field.length = d[length_at];
    field.decimals = d[decimals_at];
    field.offset = static_cast<std::uint16_t>(offset);
    if (field.type != 'C' && field.type != 'D' && field.type != 'L' && field.type != 'M' &&
        field.type != 'N') {
      std::string field_name(field.name, n);
      std::string type(1, field.type);
      dos::CloseFile(handle.file);
      handle.file = dos::kNoFile;
      EngineSignal(211, "Field: " + field_name + " [" + type + "] in " + handle.name +
                            " is not a valid field type.");
      return false;
    }
    offset += field.length;
    fields.push_back(field);
  }
  // Fields that run past the record length would be read from beyond the
  // record; such a header does not describe its records.
  if (offset > handle.record_length) {
    NotATable(handle);
    return false;
  }
  try {
    handle.raw_record.assign(handle.record_length, ' ');
    handle.fields = std::move(fields);
  } catch (const std::bad_alloc&) {
    dos::CloseFile(handle.file);
    handle.file = dos::kNoFile;
    EngineSignal(217, "Not enough memory to open " + handle.name);
    return false;
  }
  handle.field_count = static_cast<std::uint8_t>(handle.fields.size());
  handle.state = kDbfOpen;
  handle.end_flag = false;
  handle.beginning_flag = false;
  if (handle.record_count > 0) {
    handle.current_record = 1;
  } else {
    handle.current_record = 0;
    handle.end_flag = true;
    handle.beginning_flag = true;
  }
  return true;
}

bool UpdateHeader(DbfHandle& handle) {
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
  dos::Word code = dos::SeekFile(handle.file, 0);
  std::uint32_t done = 0;
  if (code == dos::kOk) code = dos::WriteFile(handle.file, h, 8, &done);
  if (code == dos::kOk && done != 8) code = dos::kWriteFault;
  if (code != dos::kOk) {
    ErrorNumber = code;
    return false;
  }
  return true;
}
