// Opening a table file: its header as the one header reader gives it, taken
// by the open's own rules; and the header update.
#include <cstring>
#include <new>

#include "dbase/dbf_format.h"
#include "dbase/dbf_handle.h"
#include "dbase/engine_signal.h"
#include "dbase/table_header.h"
#include "support/errors.h"

namespace dbase {

namespace {

using dbf_format::kMaxHeader;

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

// Whether the open takes the header: its own rules, more lenient than the
// table check's on figures that disagree (those the records can still be
// read by), applied to the one reading of the header. A header longer than
// what was read or shorter than its own fixed part, or a negative count
// (more than 2^31 records, or 2^15 in dBASE II), cannot describe a table.
bool Readable(const TableHeader& header) {
  using Form = TableHeader::Form;
  if (header.form != Form::kDbase3 && header.form != Form::kDbase2) return false;
  return header.got >= header.header_length &&
         header.header_length >= header.layout.first_descriptor + 1 && header.CountFits();
}

// The fields are the descriptors that lie wholly inside the header, up to
// its 0Dh; each must be of a type this engine knows.
Status TakeFields(DbfHandle& handle, const TableHeader& header,
                  std::vector<FieldDescriptor>* fields) {
  fields->assign(header.fields.begin(),
                 header.fields.begin() +
                     std::ptrdiff_t(header.FieldsWithin(header.header_length)));
  for (const FieldDescriptor& field : *fields) {
    if (FindFieldType(field.type) == nullptr) {
      Release(handle);
      return Failure(211, "Field: " + std::string(field.name, field.name_length) + " [" +
                              std::string(1, field.type) + "] in " + handle.name +
                              " is not a valid field type.");
    }
  }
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
  const TableHeader header = ReadTableHeader(bytes, got);
  if (!Readable(header)) return NotATable(handle);
  handle.dbase2 = header.dbase2();
  handle.memo = header.memo();
  handle.header_length = static_cast<std::uint16_t>(header.header_length);
  handle.record_length = static_cast<std::uint16_t>(header.record_length);
  handle.record_count = static_cast<std::int32_t>(header.count);
  handle.stored_records = handle.record_count;
  handle.blank_image.clear();  // built anew for this table's fields
  std::memcpy(handle.header, bytes, 32);

  std::vector<FieldDescriptor> fields;
  if (Status error = TakeFields(handle, header, &fields); error.failed()) return error;
  // Fields that run past the record length would be read from beyond the
  // record; such a header does not describe its records.
  std::uint32_t end = 1;
  for (const FieldDescriptor& field : fields) end += field.length;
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
