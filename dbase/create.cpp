// Creating, copying and erasing tables.
#include <algorithm>
#include <cstring>
#include <new>

#include "dbase/engine.h"
#include "dbase/engine_signal.h"
#include "dbase/work_areas.h"

namespace dbase {

namespace {

constexpr int kMaxFields = 128;

char Capital(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Capitals, and the type's fixed length and decimals (engine.h's table);
// the type is known.
void Normalise(FieldDescriptor& field) {
  if (field.name_length > 10) field.name_length = 10;
  for (int i = 0; i < field.name_length; ++i) field.name[i] = Capital(field.name[i]);
  field.type = Capital(field.type);
  const FieldTypeRow& row = *FindFieldType(field.type);
  if (row.fixed_length != 0) field.length = row.fixed_length;
  if (row.with_decimals.kind == row.plain.kind) field.decimals = 0;
}

}  // namespace

FieldDescriptor MakeField(std::string_view name, char type, std::uint8_t length,
                          std::uint8_t decimals) {
  FieldDescriptor field;
  std::size_t n = std::min<std::size_t>(name.size(), 10);
  field.name_length = static_cast<std::uint8_t>(n);
  std::memcpy(field.name, name.data(), n);
  field.type = type;
  field.length = length;
  field.decimals = decimals;
  return field;
}

Status CreateTable(const WorkAreas::State& state, DbfHandle& handle, std::string_view name,
                   std::uint8_t count, FieldDescriptor* fields) {
  DropDbf(handle);
  handle.name = std::string(name);
  std::string context = "Error writing " + handle.name + ". [CreateDbf]";
  // Refused before anything is written: the header has room for 128 fields
  // only, and a file with an unknown field type would not open again.
  if (count > kMaxFields)
    return Failure(
        220, "Too many fields (" + DecimalText(count) + ") for " + handle.name + " [CreateDbf]");
  // Emptying a table that a work area holds would let that area write its
  // old header and records into the new file.
  std::string full;
  if (dos::ExpandName(handle.name, &full) == dos::kOk && TableOpenUnder(state, full))
    return Failure(214, "File: " + full + " is already in use. [CreateDbf]");
  for (int i = 0; i < count; ++i) {
    if (FindFieldType(Capital(fields[i].type)) == nullptr) {
      std::string field_name(fields[i].name, std::min<int>(fields[i].name_length, 10));
      return Failure(211, "Field: " + field_name + " [" + std::string(1, fields[i].type) + "] in " +
                              handle.name + " is not a valid field type. [CreateDbf]");
    }
  }

  std::uint32_t header_length = 32 * (std::uint32_t(count) + 1) + 1;
  std::vector<std::uint8_t> header(header_length + 1, 0);
  header[32 * (count + 1)] = 0x0D;
  header[8] = std::uint8_t(header_length);
  header[9] = std::uint8_t(header_length >> 8);
  std::uint32_t record_length = 1;
  bool memo = false;
  for (int i = 0; i < count; ++i) {
    FieldDescriptor& field = fields[i];
    Normalise(field);
    std::uint8_t* d = header.data() + 32 * (i + 1);
    std::memcpy(d, field.name, field.name_length);
    d[11] = std::uint8_t(field.type);
    d[16] = field.length;
    d[17] = field.decimals;
    record_length += field.length;
    if (ValueKindOf(field.type) == ValueKind::kMemo) memo = true;
  }
  header[0] = memo ? 0x83 : 0x03;
  header[10] = std::uint8_t(record_length);
  header[11] = std::uint8_t(record_length >> 8);

  dos::Word code = dos::CreateFile(handle.name, &handle.file);
  if (code != dos::kOk) {
    handle.file = dos::kNoFile;
    return Failure(code, context);
  }
  std::uint32_t done = 0;
  code = WriteWhole(handle.file, header.data(), header_length + 1, &done);
  if (code != dos::kOk) {
    DropDbf(handle);
    return Failure(code, context);
  }
  handle.dbase2 = false;
  handle.memo = memo;
  handle.header_length = static_cast<std::uint16_t>(header_length);
  handle.record_length = static_cast<std::uint16_t>(record_length);
  handle.field_count = count;
  handle.state = kDbfAppended;
  handle.record_count = 0;
  handle.stored_records = 0;
  handle.current_record = 0;
  std::memcpy(handle.header, header.data(), 32);
  try {
    handle.raw_record.assign(record_length, ' ');
    handle.fields.assign(fields, fields + count);
    // Offsets belong to the handle's list; the caller's list keeps its own.
    std::uint16_t offset = 1;
    for (FieldDescriptor& field : handle.fields) {
      field.offset = offset;
      offset = static_cast<std::uint16_t>(offset + field.length);
    }
    handle.slots.clear();
    (void)Slots(handle);
  } catch (const std::bad_alloc&) {
    DropDbf(handle);
    return Failure(217, "Not enough memory to create " + handle.name + " [CreateDbf]");
  }
  return dbf::Close(handle);
}

Status CreateDbf(const WorkAreas& areas, Table& space, std::string_view name, std::uint8_t count,
                 FieldDescriptor* fields) {
  return CreateTable(areas.state(), space.Handle(), name, count, fields);
}

namespace {

// Every record of `source`, deletion marks included, appended to `target`.
Status CopyRecords(DbfHandle& source, DbfHandle& target) {
  std::size_t length = std::min(target.raw_record.size(), source.raw_record.size());
  // GoTop, then PutDbfRecord and SKIP (1) until the source's end, with the
  // same reads, writes and failures. The records do not pass through the
  // source's buffer on the way: nothing can look at it before the copy
  // ends, and then it is blank.
  // Records of the same length need no pass through this program: the host
  // copies their bytes, and only what it could not copy goes record by
  // record.
  std::int32_t first = 1;
  if (target.raw_record.size() == source.raw_record.size())
    first += dbf::AppendRecordsCopied(source, target);
  for (std::int32_t n = first; n <= source.record_count; ++n) {
    dos::PollBreak();
    if (Status error = dbf::ReadRecord(source, n); error.failed()) return error;
    // Byte for byte, deletion mark included; a target record longer than
    // the source's (a foreign descriptor normalised) is blank-padded.
    std::memcpy(target.raw_record.data(), source.raw_record.data(), length);
    if (Status error = dbf::WriteRecord(target, target.record_count + 1); error.failed())
      return error;
  }
  return {};
}

Status Copy(WorkAreas::State& state, std::string_view name) {
  DbfHandle* source = CurrentTable(state);
  if (source == nullptr) return NoTableInUse("CopyTo");
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string target;
  dos::Word code = dos::ExpandName(name, &target);
  if (code != dos::kOk)
    return Failure(code, "Error writing " + std::string(name) + ". [CreateDbf]");
  if (!HasExtension(target)) target += ".DBF";
  // Creating the target empties it first: a table that is open (the source
  // itself included) must not be the target.
  if (TableOpenUnder(state, target))
    return Failure(214, "File: " + target + " is already in use. [CopyTo]");

  DbfHandle& copy = state.copy_space;
  std::vector<FieldDescriptor> fields = source->fields;  // the source's list stays as it is
  dos::PollBreak();  // as CreateDbf's own: before the target is emptied
  if (Status error = CreateTable(state, copy, target, source->field_count, fields.data());
      error.failed())
    return error;
  if (Status error = dbf::Open(copy); error.failed()) return error;
  state.copy_target = &copy;
  Status copied = CopyRecords(*source, copy);
  state.copy_target = nullptr;
  if (copied.failed()) {
    (void)dbf::Flush(copy);  // the records so far stay; the header still counts 0
    return copied;
  }
  if (source->record_count > 0) {
    source->current_record = source->record_count + 1;
    source->end_flag = true;
    source->beginning_flag = false;
    BlankBuffer(*source, state.date_order);
  }
  return dbf::Close(copy);
}

}  // namespace

Status CopyTo(WorkAreas& areas, std::string_view name) { return Copy(areas.state(), name); }

}  // namespace dbase
