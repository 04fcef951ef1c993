// Work areas: selecting, opening (USE) and the end-of-program step.
#include <cstring>

#include "dbase/dbase.h"
#include "dbase/engine_signal.h"
#include "dbase/engine_testing.h"
#include "dbase/work_areas.h"
#include "support/errors.h"

namespace {

constexpr int kAreas = 10;
DbfHandle areas[kAreas + 1];  // 1..10
int current_area = 1;
bool end_step_registered = false;
DbfHandle* copy_target = nullptr;

void ResetArea(DbfHandle& area) {
  area.in_use = false;
  area.record_buffer = nullptr;
  area.buffer_size = 0;
  area.alias.clear();
}

// USE's name text: trimmed, a..z in capitals, one blank appended, runs of
// blanks shortened to one.
std::string PrepareName(std::string_view name) {
  std::size_t from = 0, to = name.size();
  while (from < to && name[from] == ' ') ++from;
  while (to > from && name[to - 1] == ' ') --to;
  std::string text;
  text.reserve(to - from + 1);
  for (std::size_t i = from; i < to; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == ' ' && !text.empty() && text.back() == ' ') continue;
    text.push_back(c);
  }
  text.push_back(' ');
  return text;
}

bool HasExtension(std::string_view name) {
  std::size_t start = name.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  return name.find('.', start) != std::string_view::npos;
}

// The file's name without drive, directories and extension.
std::string BaseName(std::string_view full) {
  std::size_t start = full.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view base = full.substr(start);
  return std::string(base.substr(0, base.find('.')));
}

}  // namespace

void CloseEveryArea() {
  DeferEngineSignals();
  if (copy_target != nullptr) {
    FlushDbf(*copy_target);
    copy_target = nullptr;
  }
  for (int n = 1; n <= kAreas; ++n) {
    current_area = n;
    if (areas[n].in_use) CloseDbf(areas[n]);
    areas[n].in_use = false;
    areas[n].alias.clear();
  }
  current_area = 1;
  EndDeferredSignals();
}

DbfHandle* TableInUse(std::string_view operation) {
  DbfHandle& area = areas[current_area];
  if (!area.in_use) {
    EngineSignal(215, "No database in use [" + std::string(operation) + "]");
    return nullptr;
  }
  return &area;
}

void SetCopyTarget(DbfHandle* handle) { copy_target = handle; }

DbfHandle& CurrentAreaHandle() { return areas[current_area]; }

void FlushAllTables() {
  if (copy_target != nullptr) FlushDbfQuietly(*copy_target);
  for (int n = 1; n <= kAreas; ++n)
    if (areas[n].in_use) FlushDbfQuietly(areas[n]);
}

bool TableOpenUnder(std::string_view full) {
  for (int n = 1; n <= kAreas; ++n)
    if (areas[n].in_use && areas[n].name == full) return true;
  return false;
}

void StartTableEngine() {
  for (int n = 1; n <= kAreas; ++n) {
    DropDbf(areas[n]);
    ResetArea(areas[n]);
  }
  current_area = 1;
  copy_target = nullptr;
  if (!end_step_registered) {
    dos::AddExitStep(CloseEveryArea);
    end_step_registered = true;
  }
}

void AbandonTables() {
  if (copy_target != nullptr) DropDbf(*copy_target);
  for (int n = 1; n <= kAreas; ++n) {
    DropDbf(areas[n]);
    ResetArea(areas[n]);
  }
  copy_target = nullptr;
  current_area = 1;
}

void Select(std::uint8_t area) {
  dos::PollBreak();
  ErrorNumber = 0;
  if (area >= 1 && area <= kAreas) {
    current_area = area;
  } else if (area == 0) {
    for (int n = 1; n <= kAreas; ++n) {
      if (!areas[n].in_use) {
        current_area = n;
        return;
      }
    }
    EngineSignal(220, "No free workarea available [Select(0)]");
  } else {
    EngineSignal(220, "Invalid workarea selected = " + DecimalText(area));
  }
}

void USE(std::string_view name, void* buffer, std::uint16_t size) {
  dos::PollBreak();
  ErrorNumber = 0;
  DbfHandle& area = areas[current_area];
  if (area.in_use) {
    CloseDbf(area);
    if (ErrorNumber != 0) return;
  }
  ResetArea(area);
  if (name.empty() || buffer == nullptr || size == 0) return;

  std::string text = PrepareName(name);
  std::string alias;
  std::size_t alias_at = text.find(" ALIAS ");
  if (alias_at != std::string::npos) {
    std::size_t from = alias_at + 7;
    alias = text.substr(from, text.find(' ', from) - from).substr(0, 10);
  }
  std::string file_name = text.substr(0, text.find(' '));
  if (file_name.empty()) return;  // only blanks: nothing to open
  std::string full;
  dos::Word code = dos::ExpandName(file_name, &full);
  if (code != dos::kOk) {
    EngineSignal(code, "Failure to open " + file_name + " [OpenDbf]");
    return;
  }
  if (!HasExtension(full)) full += ".DBF";
  for (int n = 1; n <= kAreas; ++n) {
    if (n != current_area && areas[n].in_use && areas[n].name == full) {
      EngineSignal(214, "File: " + full + " is already in use. [USE]");
      return;
    }
  }
  area.name = full;
  if (!OpenDbf(area)) return;
  std::uint16_t required = BufferSize(area.fields.data(), area.field_count);
  if (size != required) {
    DropDbf(area);  // nothing was written: leave the file as it is
    EngineSignal(216, "Database record/buffer size mismatch: " + full + " [USE]\n\r" +
                          "Record Size=" + DecimalText(required) +
                          ", Buffer Size=" + DecimalText(size));
    return;
  }
  area.in_use = true;
  area.record_buffer = static_cast<std::uint8_t*>(buffer);
  area.buffer_size = size;
  area.alias = alias.empty() ? BaseName(full).substr(0, 10) : alias;
  for (int n = 1; n <= kAreas; ++n) {
    if (n != current_area && areas[n].in_use && areas[n].alias == area.alias) {
      EngineSignal(220, "Alias name \"" + area.alias + "\" already in use. [USE]");
      return;
    }
  }
  if (area.record_count > 0) {
    GoTop();
  } else {
    std::memset(buffer, 0, size);
    BlankBuffer(area);
    area.end_flag = true;
    area.beginning_flag = true;
  }
}

void ClearRecord() {
  dos::PollBreak();
  ErrorNumber = 0;
  DbfHandle* table = TableInUse("ClearRecord");
  if (table != nullptr) BlankBuffer(*table);
}
