// The engine's value-returning calls (engine.h) on work areas and on a
// caller's own tables.
#include "dbase/engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbase/dbf_handle.h"
#include "dbase/engine_error.h"
#include "dbase/engine_signal.h"
#include "dbase/work_areas.h"

namespace dbase {

namespace {

// The number indexes the areas array directly, so Open, Close and TableIn all come through here
// before they touch it. 1 to 10 pass; 0 and 11 give 220.
Status CheckArea(int area) {
  if (area >= 1 && area <= WorkAreas::kCount) return {};
  return Failure(220, "Invalid workarea selected = " + DecimalText(area));
}

// The table's name with ".DBT" in the place of its extension.
std::string MemoName(std::string_view full) {
  // The dot is looked for only past the last separator, so a dot in a directory name is not taken
  // for an extension: C:\A.B\X.DBF gives C:\A.B\X.DBT. Without a dot, substr keeps the whole name
  // and ".DBT" is simply added.
  std::size_t start = full.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::size_t dot = full.find('.', start);
  return std::string(full.substr(0, dot)) + ".DBT";
}

Status TableIn(const WorkAreas& areas, int area, const DbfHandle** table) {
  if (Status status = CheckArea(area); status.failed()) return status;
  const DbfHandle& handle = areas.state().areas[area];
  // Open sets in_use only after the version check, so the flag stands for a table that was
  // accepted, not just for a file that could be opened.
  if (!handle.in_use) return Failure(215, "No database in use [" + DecimalText(area) + "]");
  *table = &handle;
  return {};
}

// The checks live in the const overload alone. The pointer is then taken afresh from the mutable
// state, so no const has to be cast away.
Status TableIn(WorkAreas& areas, int area, DbfHandle** table) {
  const DbfHandle* found = nullptr;
  if (Status status = TableIn(std::as_const(areas), area, &found); status.failed()) return status;
  *table = &areas.state().areas[area];
  return {};
}

// Name and fields point into the handle instead of being copied, so a view must not be used once
// the table is closed or reopened.
void View(const DbfHandle& table, TableView* view) {
  view->name = table.name;
  view->version = table.header[0];
  view->record_count = table.record_count;
  view->record_length = table.record_length;
  view->fields = table.fields;
}

// The bytes handed out are the table's own raw_record, which the next Read or Append on the same
// table overwrites. A caller that needs them longer has to copy them.
Status Read(DbfHandle& table, std::int32_t n, RawRecord* record) {
  if (Status status = dbf::ReadRecord(table, n); status.failed()) return status;
  record->bytes = table.raw_record;
  record->deleted = !table.raw_record.empty() && table.raw_record[0] == '*';
  return {};
}

Status Append(DbfHandle& table, std::span<const std::uint8_t> bytes) {
  // The sizes must match before the copy, because std::copy does not check the room in raw_record.
  if (bytes.size() != table.raw_record.size())
    return Failure(216, "Database record/buffer size mismatch: " + table.name +
                            " [AppendRecord]\n\rRecord Size=" + DecimalText(table.record_length) +
                            ", Buffer Size=" + DecimalText(std::int64_t(bytes.size())));
  std::copy(bytes.begin(), bytes.end(), table.raw_record.begin());
  // An append is a write to the number just past the last record: with 7 records it writes record
  // 8. If it fails, the two flags keep their values, though raw_record already holds the new
  // bytes.
  if (Status status = dbf::WriteRecord(table, table.record_count + 1); status.failed())
    return status;
  // Opening an empty table sets both flags; with a record in it, neither holds any longer.
  table.end_flag = false;
  table.beginning_flag = false;
  return {};
}

}  // namespace

// dbf::Open also lets version 02h through, so a dBASE II table is turned away only here, with the
// same 210. Needs the header bytes that dbf::Open stored.
Status CheckVersion(DbfHandle& table) {
  std::uint8_t version = table.header[0];
  bool accepted = version == 0x03;
  if (version == 0x83) {
    dos::DirEntry entry;
    // A directory that happens to bear the memo file's name does not count as one.
    accepted = dos::FindEntry(MemoName(table.name), &entry) == dos::kOk && !entry.directory;
  }
  if (accepted) return {};
  // Copied first, so that the message does not depend on what DropDbf leaves in the handle.
  std::string name = table.name;
  DropDbf(table);
  return Failure(210, name + " is not a dBASE database.");
}

void Reset(WorkAreas& areas) { areas.state().Reset(); }

Status CloseAll(WorkAreas& areas) { return CloseAllAreas(areas.state()); }

Status Open(WorkAreas& areas, int area, std::string_view name) {
  if (Status status = CheckArea(area); status.failed()) return status;
  WorkAreas::State& state = areas.state();
  // A failed close stops here, before the new file is touched. Once it succeeds the old table is
  // gone, even if the new one is then refused.
  if (Status status = CloseAreaTable(state, area); status.failed()) return status;
  std::string full;
  if (Status status = OpenIntoArea(state, area, name, &full); status.failed()) return status;
  DbfHandle& table = state.areas[area];
  if (Status status = CheckVersion(table); status.failed()) return status;
  table.in_use = true;
  table.alias = BaseName(full).substr(0, 10);
  return {};
}

Status Close(WorkAreas& areas, int area) {
  if (Status status = CheckArea(area); status.failed()) return status;
  return CloseAreaTable(areas.state(), area);
}

Status Describe(const WorkAreas& areas, int area, TableView* view) {
  const DbfHandle* table = nullptr;
  if (Status status = TableIn(areas, area, &table); status.failed()) return status;
  View(*table, view);
  return {};
}

Status ReadRecord(WorkAreas& areas, int area, std::int32_t n, RawRecord* record) {
  DbfHandle* table = nullptr;
  if (Status status = TableIn(areas, area, &table); status.failed()) return status;
  return Read(*table, n, record);
}

Status AppendRecord(WorkAreas& areas, int area, std::span<const std::uint8_t> bytes) {
  DbfHandle* table = nullptr;
  if (Status status = TableIn(areas, area, &table); status.failed()) return status;
  return Append(*table, bytes);
}

Status ReadRecords(WorkAreas& areas, int area, std::int32_t first, std::int32_t count,
                   std::span<std::uint8_t> out, std::int32_t* done) {
  *done = 0;
  DbfHandle* table = nullptr;
  if (Status status = TableIn(areas, area, &table); status.failed()) return status;
  const std::size_t length = table->record_length;
  // The sign is tested first, since a negative count turned into size_t would become huge. With
  // 100-byte records, a count of 3 needs 300 bytes: 299 are refused, a larger buffer is accepted.
  if (count < 0 || out.size() < std::size_t(count) * length)
    return Failure(216, "Database record/buffer size mismatch: " + table->name + " [ReadRecords]");
  return dbf::ReadRecordsDirect(*table, first, count, out.data(), done);
}

Status ReadRecordsAt(const WorkAreas& areas, int area, std::int32_t first, std::int32_t count,
                     std::span<std::uint8_t> out, std::int32_t* done) {
  *done = 0;
  const DbfHandle* table = nullptr;
  if (Status status = TableIn(areas, area, &table); status.failed()) return status;
  const std::size_t length = table->record_length;
  if (count < 0 || out.size() < std::size_t(count) * length)
    return Failure(216, "Database record/buffer size mismatch: " + table->name + " [ReadRecords]");
  return dbf::ReadRecordsAt(*table, first, count, out.data(), done);
}

Status AppendRecords(WorkAreas& areas, int area, std::span<const std::uint8_t> bytes) {
  DbfHandle* table = nullptr;
  if (Status status = TableIn(areas, area, &table); status.failed()) return status;
  const std::size_t length = table->raw_record.size();
  // Append refuses a block that is not whole records: 250 bytes at length 100 leave 50 over, and
  // 250 is not 100, so nothing is written. Testing length first also keeps the remainder from
  // dividing by zero.
  if (length == 0 || bytes.size() % length != 0) return Append(*table, bytes);  // its 216
  if (bytes.size() / length > std::size_t(INT32_MAX))
    return Failure(216, "Database record/buffer size mismatch: " + table->name + " [AppendRecords]");
  std::int32_t appended = 0;
  Status status =
      dbf::AppendRecordsDirect(*table, bytes.data(), std::int32_t(bytes.size() / length), &appended);
  // Tested before the status is returned, because records appended ahead of a failing one still
  // leave the table non-empty.
  if (appended > 0) {
    table->end_flag = false;
    table->beginning_flag = false;
  }
  return status;
}

Status Create(const WorkAreas& areas, std::string_view name,
              std::span<const FieldDescriptor> fields) {
  // Must precede the cast to uint8_t below, which would turn 300 fields into 44.
  if (fields.size() > 128)
    return Failure(220, "Too many fields (" + DecimalText(std::int64_t(fields.size())) + ") for " +
                            std::string(name) + " [CreateDbf]");
  // The caller's descriptors are const, so CreateTable gets a copy of its own to work on.
  std::vector<FieldDescriptor> list(fields.begin(), fields.end());
  DbfHandle work;
  return CreateTable(areas.state(), work, name, static_cast<std::uint8_t>(list.size()),
                     list.data());
}

// --- Tables of the caller's own ----------------------------------------------

Table::Table() : handle_(std::make_unique<DbfHandle>()) {}
// The status is lost here; a caller that must know whether the closing writes worked calls
// CloseTable first.
Table::~Table() {
  if (handle_ != nullptr) (void)dbf::Close(*handle_);
}
// A table moved from is free again, not empty.
Table::Table(Table&& other) noexcept : handle_(std::move(other.handle_)) {
  // Handle() dereferences without a test, so the source needs a fresh handle to stay usable.
  other.handle_ = std::make_unique<DbfHandle>();
}
Table& Table::operator=(Table&& other) noexcept {
  // Without this test, moving a table onto itself would close it.
  if (this != &other) {
    if (handle_ != nullptr) (void)dbf::Close(*handle_);
    handle_ = std::move(other.handle_);
    other.handle_ = std::make_unique<DbfHandle>();
  }
  return *this;
}

// Goes by state, not in_use, which OpenTable does not set. dbf::Open sets kDbfOpen near its end,
// so a table it refuses still counts as closed.
bool Table::IsOpen() const { return handle_ != nullptr && handle_->state != kDbfClosed; }

Status OpenTable(std::string_view name, Table* table) {
  DbfHandle& handle = table->Handle();
  if (Status status = dbf::Close(handle); status.failed()) return status;
  // dbf::Open resets only part of a handle; read_only, for one, would carry over from the table
  // held before.
  handle = DbfHandle{};
  handle.name = std::string(name);
  if (Status status = dbf::Open(handle); status.failed()) return status;
  return CheckVersion(handle);
}

namespace {

// The counterpart of TableIn for a table without an area number, which is why the text carries the
// name instead.
Status OpenOwn(const Table& table) {
  if (table.IsOpen()) return {};
  return Failure(215, "No database in use [" + table.Handle().name + "]");
}

}  // namespace

Status Describe(const Table& table, TableView* view) {
  if (Status status = OpenOwn(table); status.failed()) return status;
  View(table.Handle(), view);
  return {};
}

Status ReadRecord(Table& table, std::int32_t n, RawRecord* record) {
  if (Status status = OpenOwn(table); status.failed()) return status;
  return Read(table.Handle(), n, record);
}

Status AppendRecord(Table& table, std::span<const std::uint8_t> bytes) {
  if (Status status = OpenOwn(table); status.failed()) return status;
  return Append(table.Handle(), bytes);
}

Status CloseTable(Table& table) { return dbf::Close(table.Handle()); }

}  // namespace dbase
