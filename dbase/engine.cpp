// The engine's calls that give failures back as values (engine.h).
#include "dbase/engine.h"

#include <algorithm>
#include <vector>

#include "dbase/engine_signal.h"
#include "dbase/work_areas.h"

namespace engine {

namespace {

EngineError CheckArea(int area) {
  if (area >= 1 && area <= kAreas) return {};
  return Failure(220, "Invalid workarea selected = " + DecimalText(area));
}

// The table's name with ".DBT" in the place of its extension.
std::string MemoName(std::string_view full) {
  std::size_t start = full.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::size_t dot = full.find('.', start);
  return std::string(full.substr(0, dot)) + ".DBT";
}

// Only dBASE III tables, a memo table with its memo file.
EngineError CheckVersion(DbfHandle& table) {
  std::uint8_t version = table.header[0];
  bool accepted = version == 0x03;
  if (version == 0x83) {
    dos::DirEntry entry;
    accepted = dos::FindEntry(MemoName(table.name), &entry) == dos::kOk && !entry.directory;
  }
  if (accepted) return {};
  std::string name = table.name;
  DropDbf(table);
  return Failure(210, name + " is not a dBASE database.");
}

}  // namespace

void Reset() { Areas().Reset(); }

EngineError CloseAll() { return CloseAllAreas(); }

EngineError Open(int area, std::string_view name) {
  if (EngineError error = CheckArea(area); error.failed()) return error;
  if (EngineError error = CloseArea(area); error.failed()) return error;
  std::string full;
  if (EngineError error = OpenIntoArea(area, name, &full); error.failed()) return error;
  DbfHandle& table = Areas().areas[area];
  if (EngineError error = CheckVersion(table); error.failed()) return error;
  table.in_use = true;
  table.alias = BaseName(full).substr(0, 10);
  return {};
}

EngineError Close(int area) {
  if (EngineError error = CheckArea(area); error.failed()) return error;
  return CloseArea(area);
}

namespace {

EngineError TableIn(int area, DbfHandle** table) {
  if (EngineError error = CheckArea(area); error.failed()) return error;
  DbfHandle& handle = Areas().areas[area];
  if (!handle.in_use) return Failure(215, "No database in use [" + DecimalText(area) + "]");
  *table = &handle;
  return {};
}

}  // namespace

EngineError Describe(int area, TableView* view) {
  DbfHandle* table = nullptr;
  if (EngineError error = TableIn(area, &table); error.failed()) return error;
  view->name = table->name;
  view->version = table->header[0];
  view->record_count = table->record_count;
  view->record_length = table->record_length;
  view->fields = table->fields;
  return {};
}

EngineError ReadRecord(int area, std::int32_t n, RawRecord* record) {
  DbfHandle* table = nullptr;
  if (EngineError error = TableIn(area, &table); error.failed()) return error;
  if (EngineError error = dbf::ReadRecord(*table, n); error.failed()) return error;
  record->bytes = table->raw_record;
  record->deleted = !table->raw_record.empty() && table->raw_record[0] == '*';
  return {};
}

EngineError AppendRecord(int area, std::span<const std::uint8_t> bytes) {
  DbfHandle* table = nullptr;
  if (EngineError error = TableIn(area, &table); error.failed()) return error;
  if (bytes.size() != table->raw_record.size())
    return Failure(216, "Database record/buffer size mismatch: " + table->name +
                            " [AppendRecord]\n\rRecord Size=" + DecimalText(table->record_length) +
                            ", Buffer Size=" + DecimalText(std::int64_t(bytes.size())));
  std::copy(bytes.begin(), bytes.end(), table->raw_record.begin());
  if (EngineError error = dbf::WriteRecord(*table, table->record_count + 1); error.failed())
    return error;
  table->end_flag = false;
  table->beginning_flag = false;
  return {};
}

EngineError Create(std::string_view name, std::span<const FieldDescriptor> fields) {
  if (fields.size() > 128)
    return Failure(220, "Too many fields (" + DecimalText(std::int64_t(fields.size())) + ") for " +
                            std::string(name) + " [CreateDbf]");
  std::vector<FieldDescriptor> list(fields.begin(), fields.end());
  DbfHandle work;
  return CreateTable(work, name, static_cast<std::uint8_t>(list.size()), list.data());
}

}  // namespace engine
