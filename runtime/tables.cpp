#include "runtime/tables.h"

#include <cstdlib>
#include <cstring>

namespace xbase {
namespace {

bool HasDot(std::string_view name) {
  std::size_t start = name.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  return name.find('.', start) != std::string_view::npos;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// The memo file beside a table: its name with the extension DBT.
std::string MemoName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("\\/:");
  const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_dot ? name.substr(0, dot) : name) + ".DBT";
}

}  // namespace

void Check(const EngineError& result, RunError error, const std::string& name) {
  if (result.ok()) return;
  switch (result.number) {
    case dos::kFileNotFound:
    case dos::kPathNotFound:
      Fail(error == RunError::kCannotCreate ? error : RunError::kFileNotFound, name);
    case 210:
    case 211: Fail(RunError::kNotATable, name);
    case 220: Fail(RunError::kTooManyFields, name);
    default: Fail(error, name);
  }
}

std::string FileName(std::string_view given, std::string_view extension) {
  std::size_t length = given.size();
  while (length > 0 && static_cast<std::uint8_t>(given[length - 1]) <= 0x20) --length;
  std::string name(given.substr(0, length));
  name.erase(0, name.find_first_not_of(' '));  // no part of a DOS name either
  if (name.empty()) Fail(RunError::kNoFileName);
  if (!extension.empty() && !HasDot(name)) name += extension;
  return name;
}

void StartAreas(Session& session) {
  engine::Reset();
  session.areas = {};
  session.current = 0;
}

void UseTable(Session& session, const std::string& name) {
  CloseArea(session, session.current);
  Check(engine::Open(session.EngineArea(), name), RunError::kCannotRead, name);
  engine::TableView view;
  Check(engine::Describe(session.EngineArea(), &view), RunError::kCannotRead, name);
  session.areas[session.current].record = view.record_count > 0 ? 1 : 0;
}

void CloseArea(Session& session, int area) {
  session.areas[area] = {};
  engine::TableView view;
  if (engine::Describe(area + 1, &view).failed()) return;
  const std::string name(view.name);
  Check(engine::Close(area + 1), RunError::kCannotWrite, name);
}

void CloseAllAreas(Session& session) {
  session.areas = {};
  session.current = 0;
  Check(engine::CloseAll(), RunError::kCannotWrite, {});
}

void ReleaseAll(Session& session) {
  session.areas = {};
  session.current = 0;
  (void)engine::CloseAll();  // the first report was the one to show
}

engine::TableView CurrentTable(Session& session) {
  engine::TableView view;
  if (engine::Describe(session.EngineArea(), &view).failed()) Fail(RunError::kNoTable);
  return view;
}

bool CurrentFieldValue(Session& session, std::string_view name, Value* value) {
  engine::TableView view;
  if (name.empty() || engine::Describe(session.EngineArea(), &view).failed()) return false;
  for (const FieldDescriptor& field : view.fields) {
    if (!SameName(std::string_view(field.name, field.name_length), name)) continue;
    std::string text(field.length, ' ');
    const std::int32_t n = session.areas[session.current].record;
    if (n >= 1 && n <= view.record_count) {
      engine::RawRecord record;
      Check(engine::ReadRecord(session.EngineArea(), n, &record), RunError::kCannotRead,
            std::string(view.name));
      if (field.offset + field.length <= record.bytes.size()) {
        std::memcpy(text.data(), record.bytes.data() + field.offset, field.length);
      }
    }
    switch (field.type) {
      case 'N':
        *value = Value::Numeric(std::strtod(text.c_str(), nullptr), field.length, field.decimals);
        break;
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

void OpenOwnTable(DbfHandle& handle, const std::string& name) {
  handle.name = name;
  Check(dbf::Open(handle), RunError::kCannotRead, name);
  dos::DirEntry memo;
  const std::uint8_t version = handle.header[0];
  if (version == 0x03 ||
      (version == 0x83 && dos::FindEntry(MemoName(name), &memo) == dos::kOk && !memo.directory)) {
    return;
  }
  DropDbf(handle);
  Fail(RunError::kNotATable, name);
}

}  // namespace xbase
