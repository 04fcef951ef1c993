// Moving through the table of the current work area, and appending to it.
#include <algorithm>
#include <cstring>

#include "dbase/engine.h"
#include "dbase/engine_signal.h"
#include "dbase/number_text.h"
#include "dbase/work_areas.h"

namespace dbase {

// Loads record 1 into the raw record and then into the record buffer, for both GoTop and a
// backward Skip that ran off the start. An empty table counts as success and leaves the buffer as
// it was.
Status MoveToTop(DbfHandle& table, support::DateOrder order) {
  if (table.record_count <= 0) return {};
  if (Status error = dbf::ReadRecord(table, 1); error.failed()) return error;
  RecordToBuffer(table, order);
  return {};
}

namespace {

// Moves one record at a time, reading each into the buffer, until the count is used up or an edge
// is hit. With 5 records and the current one 4, a count of 3 reads record 5, finds 6 too high,
// reads 5 again and stops with current_record 6, end_flag set and a blank buffer. A following
// count of -1 lands on record 5.
Status Skip(DbfHandle& table, std::int32_t count, support::DateOrder order) {
  if (table.record_count <= 0) {
    table.end_flag = true;
    table.beginning_flag = true;
    return {};
  }
  // A count of 0 reads the current record again, which refreshes the buffer without moving.
  if (count == 0) {
    if (Status error = dbf::ReadRecord(table, table.current_record); error.failed()) return error;
    RecordToBuffer(table, order);
    return {};
  }
  // Only a further move in the same direction is ignored at an edge; the opposite direction goes
  // on and clears both flags.
  if ((count > 0 && table.end_flag) || (count < 0 && table.beginning_flag)) return {};
  table.end_flag = false;
  table.beginning_flag = false;
  bool hit_end = false, hit_beginning = false;
  // Widened before negating, since the lowest 32-bit count, -2147483648, has no positive 32-bit
  // counterpart.
  std::int64_t steps = count > 0 ? std::int64_t(count) : -std::int64_t(count);
  for (std::int64_t i = 0; i < steps; ++i) {
    std::int32_t next;
    if (count > 0) {
      next = table.current_record + 1;
      if (next > table.record_count) {
        hit_end = true;
        next = table.record_count;
      }
    } else {
      next = table.current_record - 1;
      if (next < 1) {
        hit_beginning = true;
        next = 1;
      }
    }
    // The loop relies on this read to move current_record, from which the next round computes its
    // target.
    if (Status error = dbf::ReadRecord(table, next); error.failed()) return error;
    RecordToBuffer(table, order);
    if (hit_end || hit_beginning) break;
  }
  if (hit_end) {
    // Past the end the position is one beyond the last record, so a step back arrives at the last
    // one. Past the beginning it stays on record 1 with that record in the buffer.
    table.current_record = table.record_count + 1;
    table.end_flag = true;
    BlankBuffer(table, order);
  } else if (hit_beginning) {
    dos::PollBreak();  // a GoTop of its own
    if (Status error = MoveToTop(table, order); error.failed()) return error;
    table.beginning_flag = true;
  }
  return {};
}

// Writes the buffer as a new last record, then fills the buffer back from the raw record, so the
// caller sees the values as their stored form reads.
Status AppendBuffer(DbfHandle& table, support::DateOrder order) {
  BufferToRecord(table, order);
  if (Status error = dbf::WriteRecord(table, table.record_count + 1); error.failed()) return error;
  RecordToBuffer(table, order);
  // Must follow the write, which is what raises record_count to include the new record.
  table.current_record = table.record_count;
  table.end_flag = false;
  table.beginning_flag = false;
  return {};
}

Status BadFieldNumber(const DbfHandle& table, int field, const char* operation) {
  return Failure(220, "Invalid field number = " + DecimalText(field) + " (" + table.name + ")  [" +
                          operation + "]");
}

// Overwrites one field's characters in the raw record and writes the whole record back, so
// raw_record must already hold the current record. The record buffer is not refreshed here; a Skip
// of 0 does that.
Status ReplaceStoredText(DbfHandle& table, int field, std::string_view stored) {
  if (field < 1 || field > table.field_count) return BadFieldNumber(table, field, "PutRawField");
  if (table.current_record < 1 || table.current_record > table.record_count)
    return Failure(212, "Invalid record number = " + DecimalText(table.current_record) + " (" +
                            table.name + ")  [PutRawField]");
  const FieldDescriptor& d = table.fields[std::size_t(field - 1)];
  char* text = reinterpret_cast<char*>(table.raw_record.data() + d.offset);
  // Text is left-aligned, cut on the right or padded with blanks: in a field of length 5,
  // "ABCDEFG" becomes "ABCDE" and "AB" gets three blanks.
  const std::size_t k = std::min<std::size_t>(stored.size(), d.length);
  std::memcpy(text, stored.data(), k);
  std::memset(text + k, ' ', d.length - k);
  return dbf::WriteRecord(table, table.current_record);
}

}  // namespace

Status GoTop(WorkAreas& areas) {
  DbfHandle* table = CurrentTable(areas.state());
  if (table == nullptr) return NoTableInUse("GoTop");
  return MoveToTop(*table, areas.state().date_order);
}

Status Skip(WorkAreas& areas, std::int32_t count) {
  DbfHandle* table = CurrentTable(areas.state());
  if (table == nullptr) return NoTableInUse("SKIP()");
  return Skip(*table, count, areas.state().date_order);
}

bool Eof(const WorkAreas& areas) { return areas.state().areas[areas.state().current].end_flag; }
bool Bof(const WorkAreas& areas) {
  return areas.state().areas[areas.state().current].beginning_flag;
}

namespace {

// Gives nullptr when the selected area has no table open, which callers turn into a failure or a
// neutral result.
const DbfHandle* CurrentTable(const WorkAreas& areas) {
  const WorkAreas::State& state = areas.state();
  const DbfHandle& area = state.areas[state.current];
  return area.in_use ? &area : nullptr;
}

}  // namespace

Status RecCount(const WorkAreas& areas, std::int32_t* count) {
  const DbfHandle* table = CurrentTable(areas);
  *count = table == nullptr ? 0 : table->record_count;
  return table == nullptr ? NoTableInUse("RecCount") : Status{};
}

// After a Skip past the end this gives record_count + 1, not the last record's number.
Status RecNo(const WorkAreas& areas, std::int32_t* number) {
  const DbfHandle* table = CurrentTable(areas);
  *number = table == nullptr ? 0 : table->current_record;
  return table == nullptr ? NoTableInUse("RecNo") : Status{};
}

Status Append(WorkAreas& areas) {
  DbfHandle* table = CurrentTable(areas.state());
  if (table == nullptr) return NoTableInUse("Append");
  return AppendBuffer(*table, areas.state().date_order);
}

// Takes the characters from the raw record already in memory, padding included, without reading
// the file. On failure the string is left empty.
Status RawField(WorkAreas& areas, int field, std::string* stored) {
  stored->clear();
  DbfHandle* table = CurrentTable(areas.state());
  if (table == nullptr) return NoTableInUse("RawField");
  if (field < 1 || field > table->field_count) return BadFieldNumber(*table, field, "RawField");
  const FieldDescriptor& d = table->fields[std::size_t(field - 1)];
  // Past the end or in an empty table there is no record: blanks, as in
  // the buffer.
  if (table->current_record < 1 || table->current_record > table->record_count)
    stored->assign(d.length, ' ');
  else
    stored->assign(reinterpret_cast<const char*>(table->raw_record.data() + d.offset), d.length);
  return {};
}

Status PutRawField(WorkAreas& areas, int field, std::string_view stored) {
  DbfHandle* table = CurrentTable(areas.state());
  if (table == nullptr) return NoTableInUse("PutRawField");
  return ReplaceStoredText(*table, field, stored);
}

// An all-blank field counts as readable. Only leading blanks are dropped, so "  12.5" passes while
// "12 " and "****" do not.
bool IsReadableNumber(std::string_view stored) {
  std::size_t start = stored.find_first_not_of(' ');
  if (start == std::string_view::npos) return true;
  double value = 0.0;
  return ParseRealText(stored.substr(start), &value);
}

// A result of 0 means either no open table or a field number out of range; the caller cannot tell
// which.
char FieldType(const WorkAreas& areas, int field) {
  const DbfHandle* table = CurrentTable(areas);
  if (table == nullptr || field < 1 || field > int(table->fields.size())) return 0;
  return table->fields[std::size_t(field - 1)].type;
}

}  // namespace dbase
