#include "runtime/tables.h"

#include <cstring>

#include "runtime/work_tables.h"

namespace runtime {
namespace {

bool HasDot(std::string_view name) {
  // Only the part behind the last separator counts: "..\DATA" has no dot, "A:X.DBF" has one.
  std::size_t start = name.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  return name.find('.', start) != std::string_view::npos;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only a to z are folded; other bytes, accented letters included, must match exactly.
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

void Check(const dbase::Status& result, RunError error, const std::string& name) {
  if (result.ok()) return;
  switch (result.number) {
    case dos::kFileNotFound:
    case dos::kPathNotFound:
      Fail(error == RunError::kCannotCreate ? error : RunError::kFileNotFound, name);
    case 210:
    case 211: Fail(RunError::kNotATable, name);
    case 220: Fail(RunError::kTooManyFields, name);
    default: FailWriting(error, name, result.number);
  }
}

std::string FileName(std::string_view given, std::string_view extension) {
  std::size_t length = given.size();
  while (length > 0 && static_cast<std::uint8_t>(given[length - 1]) <= 0x20) --length;
  std::string name(given.substr(0, length));
  name.erase(0, name.find_first_not_of(' '));  // no part of a DOS name either
  if (name.empty()) Fail(RunError::kNoFileName);
  // With ".DBF" as extension, "  CUST " becomes "CUST.DBF", while "CUST." holds a dot and stays as
  // it is.
  if (!extension.empty() && !HasDot(name)) name += extension;
  return name;
}

void StartAreas(Session& session) {
  dbase::Reset(session.tables);
  session.areas = {};
  session.current = 0;
}

void CheckTable(const std::string& name) {
  const dbase::TableFileCheck check = dbase::CheckTableFile(name);
  using Verdict = dbase::TableFileCheck::Verdict;
  switch (check.verdict) {
    case Verdict::kSound: return;
    case Verdict::kMissing: Fail(RunError::kFileNotFound, name);
    case Verdict::kUnreadable: Fail(RunError::kCannotRead, name);
    case Verdict::kForeign: Fail(RunError::kNotATable, name);
    case Verdict::kDamaged: Fail(RunError::kDamagedTable, name + "\n" + check.problem);
  }
}

// A dBASE III table the engine would not open: said as what is wrong with
// it - its header and file at odds (a record length of -1, more than 128
// fields), or its memo file missing - rather than as no table at all.
namespace {
void ExplainRefusedTable(const std::string& file, const std::string& name) {
  // Only the run time's own formats (03h, 83h): another version is simply
  // not a table it takes.
  std::uint8_t version = 0;
  dos::FileHandle handle = dos::kNoFile;
  if (dos::OpenFileForReading(file, &handle) != dos::kOk) return;
  std::uint32_t got = 0;
  const dos::Word read = dos::ReadFile(handle, &version, 1, &got);
  dos::CloseFile(handle);
  if (read != dos::kOk || got != 1 || (version != 0x03 && version != 0x83)) return;
  const dbase::TableFileCheck check = dbase::CheckTableFile(file);
  if (check.verdict == dbase::TableFileCheck::Verdict::kDamaged)
    Fail(RunError::kDamagedTable, name + "\n" + check.problem);
  if (check.verdict != dbase::TableFileCheck::Verdict::kSound || !check.memo) return;
  // The table's name with ".DBT" in the place of its extension.
  const std::size_t start = file.find_last_of("\\/:") + 1;
  const std::string memo = file.substr(0, file.find('.', start)) + ".DBT";
  dos::DirEntry entry;
  if (dos::FindEntry(memo, &entry) != dos::kOk || entry.directory)
    Fail(RunError::kFileNotFound, memo + "\nThe memo file of " + name +
                                      " is missing; nothing was changed");
}
}  // namespace

void UseTable(Session& session, const std::string& name) {
  CloseWorkArea(session, session.current);
  const std::string file = TableToOpen(session, name);
  // Opened first (the version and the memo file decide whether it is a
  // table at all), then checked before any call reads or writes a record.
  const dbase::Status opened = dbase::Open(session.tables, session.EngineArea(), file);
  // USE opens the table for writing too: a read-only file or disk is no
  // table that cannot be read, and the report says so.
  if (opened.failed() && opened.number == dos::kAccessDenied)
    Fail(RunError::kCannotWrite,
         name + "\nAccess denied: a read-only file or disk, or no plain file; nothing was changed");
  if (opened.failed() && (opened.number == 210 || opened.number == 211 || opened.number == 220))
    ExplainRefusedTable(file, name);
  Check(opened, RunError::kCannotRead, name);
  try {
    CheckTable(file);
  } catch (const RunTimeFailure&) {
    (void)dbase::Close(session.tables, session.EngineArea());  // nothing changed: nothing written
    throw;
  }
  dbase::TableView view;
  Check(dbase::Describe(session.tables, session.EngineArea(), &view), RunError::kCannotRead, name);
  session.areas[session.current].record = view.record_count > 0 ? 1 : 0;
}

void CloseWorkArea(Session& session, int area) {
  // Cleared before the close, so the area keeps no record number even when the close throws.
  session.areas[area] = {};
  dbase::TableView view;
  if (dbase::Describe(session.tables, area + 1, &view).failed()) return;
  // Fetched while the table is still open, for the report if its close fails.
  const std::string name = ShownName(session, view.name);
  Check(dbase::Close(session.tables, area + 1), RunError::kCannotWrite, name);
  PlaceClosedReplacements(session);
}

void CloseAllAreas(Session& session) {
  session.areas = {};
  session.current = 0;
  Check(dbase::CloseAll(session.tables), RunError::kCannotWrite, {});
  PlaceClosedReplacements(session);
}

void DetachTables(Session& session) {
  // A failed close throws before anything more is placed; ServeCall then reports it and ReleaseAll
  // drops what still waits.
  CloseAllAreas(session);
  PlaceAllReplacements(session);
}

void ReleaseAll(Session& session) {
  session.areas = {};
  session.current = 0;
  (void)dbase::CloseAll(session.tables);  // the first report was the one to show
  DropReplacements(session);
}

dbase::TableView CurrentTable(Session& session) {
  dbase::TableView view;
  if (dbase::Describe(session.tables, session.EngineArea(), &view).failed())
    Fail(RunError::kNoTable);
  return view;
}

Value FieldValue(const dbase::FieldDescriptor& field, std::string_view stored) {
  switch (dbase::ValueKindOf(field.type)) {
    case dbase::ValueKind::kNumber:
      return Value::Numeric(dbase::StoredNumber(field, stored), field.length, field.decimals);
    case dbase::ValueKind::kLogical: return Value::Logical(dbase::StoredLogical(stored));
    case dbase::ValueKind::kDate: {
      Value date = Value::Character(std::string(stored));
      date.kind = Kind::kDate;
      return date;
    }
    case dbase::ValueKind::kText:
    case dbase::ValueKind::kMemo: break;  // a memo's block number, as stored
  }
  return Value::Character(std::string(stored));
}

bool CurrentFieldValue(Session& session, std::string_view name, Value* value) {
  dbase::TableView view;
  if (name.empty() || dbase::Describe(session.tables, session.EngineArea(), &view).failed())
    return false;
  for (const dbase::FieldDescriptor& field : view.fields) {
    if (!SameName(std::string_view(field.name, field.name_length), name)) continue;
    std::string text(field.length, ' ');
    const std::int32_t n = session.areas[session.current].record;
    if (n >= 1 && n <= view.record_count) {
      dbase::RawRecord record;
      Check(dbase::ReadRecord(session.tables, session.EngineArea(), n, &record),
            RunError::kCannotRead,
            std::string(view.name));
      if (field.offset + field.length <= record.bytes.size()) {
        std::memcpy(text.data(), record.bytes.data() + field.offset, field.length);
      }
    }
    *value = FieldValue(field, text);
    return true;
  }
  return false;
}

}  // namespace runtime
