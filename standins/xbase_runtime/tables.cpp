/*
 * Keeps the table open in each work area and turns engine failures into run-time errors.
 * CatchEngineFailures has to be installed first: its hook throws EngineFailure, which EngineStep
 * catches around each engine call that is to be reported. StartAreas must run before the other
 * area functions, because they use the handles in the session without testing them for null.
 * UseTable then fills the current area, CurrentFieldValue reads from its record buffer, and the
 * closing functions empty the areas again.
 */
#include "standins/xbase_runtime/tables.h"

#include <cstdlib>
#include <optional>
#include <cstring>

#include "dbase/engine_testing.h"
#include "standins/xbase_runtime/run_errors.h"

namespace xbase {
namespace {

[[noreturn]] void ThrowEngineFailure(std::uint16_t number, const std::string& text) {
  throw EngineFailure{number, text};
}

// Only the part after the last separator counts, so C:\DATA.1\ME has no dot and still gets an
// extension.
bool HasDot(std::string_view name) {
  std::size_t start = name.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  return name.find('.', start) != std::string_view::npos;
}

// Changes only a to z; characters above 7Fh stay as they are.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string FullName(const std::string& name) {
  std::string full;
  // A name that cannot be expanded is still comparable, though only with the same spelling in
  // either case.
  if (dos::ExpandName(name, &full) != dos::kOk) return Upper(name);
  return full;
}

// The memo file beside a table: its name with the extension DBT.
std::string MemoName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("\\/:");
  std::string base = name;
  // A dot in a directory name is no extension: ME.DBF gives ME.DBT, and C:\DATA.1\ME gives
  // C:\DATA.1\ME.DBT.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    base = name.substr(0, dot);
  }
  return base + ".DBT";
}

}  // namespace

void CatchEngineFailures() { SetEngineSignalHook(ThrowEngineFailure); }

void EngineStep(RunError error, const std::string& name, const std::function<void()>& step) {
  try {
    step();
  } catch (const EngineFailure& failure) {
    // A missing path while creating stays kCannotCreate; for any other step it is kFileNotFound,
    // whatever error the caller passed. Only EngineFailure is caught, so a run-time error raised
    // inside the step goes through unchanged.
    if (failure.number == dos::kFileNotFound || failure.number == dos::kPathNotFound) {
      Fail(error == RunError::kCannotCreate ? error : RunError::kFileNotFound, name);
    }
    if (failure.number == 210 || failure.number == 211) Fail(RunError::kNotATable, name);
    if (failure.number == 220) Fail(RunError::kTooManyFields, name);
    Fail(error, name);
  }
}

std::string FileName(std::string_view given, std::string_view extension) {
  std::size_t length = given.size();
  while (length > 0 && static_cast<std::uint8_t>(given[length - 1]) <= 0x20) --length;
  std::string name(given.substr(0, length));
  // Leading blanks are no part of a DOS name either.
  name.erase(0, name.find_first_not_of(' '));
  // Tested before the extension is added, or a blank name would become a bare extension. "ME  "
  // with .DBF gives ME.DBF.
  if (name.empty()) Fail(RunError::kNoFileName);
  if (!extension.empty() && !HasDot(name)) name += extension;
  return name;
}

void StartAreas(Session& session) {
  for (auto& area : session.areas) area = std::make_unique<DbfHandle>();
  session.current = 0;
}

void OpenCheckedTable(DbfHandle& handle, const std::string& name) {
  dos::FileHandle file = dos::kNoFile;
  dos::Word code = dos::OpenFile(name, &file);
  if (code != dos::kOk) {
    Fail(code == dos::kFileNotFound || code == dos::kPathNotFound ? RunError::kFileNotFound
                                                                  : RunError::kCannotRead,
         name);
  }
  std::uint8_t version = 0;
  std::uint32_t done = 0;
  code = dos::ReadFile(file, &version, 1, &done);
  // Closed before the engine opens the file by name for itself; only the version byte was wanted.
  dos::CloseFile(file);
  if (code != dos::kOk) Fail(RunError::kCannotRead, name);
  dos::DirEntry memo;
  const bool accepted =
      done == 1 &&
      (version == 0x03 || (version == 0x83 && dos::FindEntry(MemoName(name), &memo) == dos::kOk));
  if (!accepted) Fail(RunError::kNotATable, name);
  handle.name = name;
  EngineStep(RunError::kCannotRead, name, [&] { OpenDbf(handle); });
}

void UseTable(Session& session, const std::string& name) {
  // Closing comes first, so a failed USE leaves the area empty rather than on its former table. If
  // the close itself fails, the new table is not opened.
  CloseArea(session, session.current);
  DbfHandle& handle = session.Area();
  try {
    OpenCheckedTable(handle, name);
    // An empty table has no record 1 to read.
    if (handle.record_count > 0) {
      EngineStep(RunError::kCannotRead, name, [&] { GetDbfRecord(handle, 1); });
    }
    handle.in_use = true;
  } catch (...) {
    // Drops a half-opened table, so that the area does not look open to CurrentFieldValue or
    // TableInArea.
    DropDbf(handle);
    handle.in_use = false;
    throw;
  }
}

void CloseArea(Session& session, int area) {
  DbfHandle& handle = *session.areas[area];
  handle.in_use = false;
  if (handle.state == kDbfClosed) return;
  // Copied so that the error can name the table whatever CloseDbf does to the handle.
  const std::string name = handle.name;
  try {
    EngineStep(RunError::kCannotWrite, name, [&] { CloseDbf(handle); });
  } catch (...) {
    DropDbf(handle);
    throw;
  }
}

void CloseAllAreas(Session& session) {
  // Every area is closed even when one fails; the first failure is reported.
  std::optional<RunTimeFailure> first;
  for (int area = 0; area < kWorkAreas; ++area) {
    try {
      CloseArea(session, area);
    } catch (const RunTimeFailure& failure) {
      // Later failures are swallowed, but their areas have been dropped by CloseArea all the same.
      if (!first) first = failure;
    }
  }
  session.current = 0;
  if (first) throw *first;
}

void ReleaseAll(Session& session) {
  for (int area = 0; area < kWorkAreas; ++area) {
    try {
      CloseArea(session, area);
    } catch (const RunTimeFailure&) {
      // the way out after an error: the first report was the one to show
    }
  }
  session.current = 0;
}

bool CurrentFieldValue(Session& session, std::string_view name, Value* value) {
  DbfHandle& handle = session.Area();
  if (handle.state == kDbfClosed || name.empty()) return false;
  const std::string wanted = Upper(name);
  for (const FieldDescriptor& field : handle.fields) {
    if (Upper(std::string_view(field.name, field.name_length)) != wanted) continue;
    // Starts as blanks, which stand when there is no current record: a numeric field then gives 0,
    // a logical one false, and a date stays blank.
    std::string text(field.length, ' ');
    const bool on_record = handle.current_record >= 1 &&
                           handle.current_record <= handle.record_count && !handle.end_flag;
    // The field must lie wholly inside the record buffer before it is copied.
    if (on_record && field.offset + field.length <= handle.raw_record.size()) {
      std::memcpy(text.data(), handle.raw_record.data() + field.offset, field.length);
    }
    switch (field.type) {
      case 'N': {
        *value = Value::Numeric(std::strtod(text.c_str(), nullptr), field.length, field.decimals);
        break;
      }
      case 'L': {
        const char c = text.empty() ? ' ' : text[0];
        *value = Value::Logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
        break;
      }
      case 'D':
        *value = Value::Character(text);
        value->kind = Kind::kDate;
        break;
      default: *value = Value::Character(text); break;
    }
    return true;
  }
  return false;
}

bool TableInArea(const Session& session, const std::string& name) {
  // Both sides are expanded, so a relative name matches the same table opened by its full path.
  const std::string full = FullName(name);
  for (const auto& area : session.areas) {
    if (area->state != kDbfClosed && FullName(area->name) == full) return true;
  }
  return false;
}

}  // namespace xbase
