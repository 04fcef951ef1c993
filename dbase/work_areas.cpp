// Work areas: their state, selecting, opening (USE) and the end-of-program
// step.
#include "dbase/work_areas.h"

#include <cstring>

#include "dbase/dbase.h"
#include "dbase/engine_signal.h"
#include "dbase/engine_testing.h"
#include "support/errors.h"

namespace dbase {
namespace {

// Does no file work, so the callers close or drop the table first. The buffer is only detached,
// not released: it belongs to the caller of USE.
void FreeArea(DbfHandle& area) {
  area.in_use = false;
  area.read_only = false;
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
  // The closing blank lets the last word be found like the others: "people  alias p" becomes
  // "PEOPLE ALIAS P ", and " NOUPDATE " matches even at the end. A name of blanks only becomes a
  // single blank.
  text.push_back(' ');
  return text;
}

// The first record into the area's buffer (GoTop on an area just opened).
Status FirstRecord(DbfHandle& area, support::DateOrder order) {
  dos::PollBreak();
  return MoveToTop(area, order);
}

Status UseIn(WorkAreas::State& state, std::string_view name, void* buffer, std::uint16_t size) {
  DbfHandle& area = state.Current();
  if (area.in_use) {
    if (Status error = dbf::Close(area); error.failed()) return error;
  }
  FreeArea(area);
  if (name.empty() || buffer == nullptr || size == 0) return {};

  std::string text = PrepareName(name);
  std::string alias;
  std::size_t alias_at = text.find(" ALIAS ");
  if (alias_at != std::string::npos) {
    std::size_t from = alias_at + 7;
    alias = text.substr(from, text.find(' ', from) - from).substr(0, 10);
  }
  std::string file_name = text.substr(0, text.find(' '));
  if (file_name.empty()) return {};  // only blanks: nothing to open
  std::string full;
  area.read_only = text.find(" NOUPDATE ") != std::string::npos;
  if (Status error = OpenIntoArea(state, state.current, file_name, &full); error.failed())
    return error;
  std::uint16_t required = BufferSize(area.fields.data(), area.field_count);
  if (size != required) {
    DropDbf(area);  // nothing was written: leave the file as it is
    return Failure(216, "Database record/buffer size mismatch: " + full + " [USE]\n\r" +
                            "Record Size=" + DecimalText(required) +
                            ", Buffer Size=" + DecimalText(size));
  }
  area.in_use = true;
  area.record_buffer = static_cast<std::uint8_t*>(buffer);
  area.buffer_size = size;
  area.alias = alias.empty() ? BaseName(full).substr(0, 10) : alias;
  for (int n = 1; n <= WorkAreas::kCount; ++n) {
    const DbfHandle& other = state.areas[n];
    if (n != state.current && other.in_use && other.alias == area.alias)
      return Failure(220, "Alias name \"" + area.alias + "\" already in use. [USE]");
  }
  if (area.record_count > 0) return FirstRecord(area, state.date_order);
  std::memset(buffer, 0, size);
  BlankBuffer(area, state.date_order);
  area.end_flag = true;
  area.beginning_flag = true;
  return {};
}

// Area 0 asks for the lowest free area: with 1 and 2 in use it selects 3. On failure the current
// area stays as it was.
Status SelectArea(WorkAreas::State& state, std::uint8_t area) {
  if (area >= 1 && area <= WorkAreas::kCount) {
    state.current = area;
    return {};
  }
  if (area != 0) return Failure(220, "Invalid workarea selected = " + DecimalText(area));
  for (int n = 1; n <= WorkAreas::kCount; ++n) {
    if (!state.areas[n].in_use) {
      state.current = n;
      return {};
    }
  }
  return Failure(220, "No free workarea available [Select(0)]");
}

}  // namespace

WorkAreas::WorkAreas() : state_(std::make_unique<State>()) {}
WorkAreas::~WorkAreas() {
  ForgetCommandedAreas(this);
  state_->Reset();
}

void WorkAreas::State::Reset() {
  if (copy_target != nullptr) DropDbf(*copy_target);
  for (int n = 1; n <= kCount; ++n) {
    DropDbf(areas[n]);
    FreeArea(areas[n]);
  }
  copy_target = nullptr;
  current = 1;
}

// "C:\DATA\PEOPLE.DBF" has its last separator at 7, so the base starts at 8 and ends before the
// first dot: "PEOPLE". Without a separator or a dot the text is taken from its start or to its
// end.
std::string BaseName(std::string_view full) {
  std::size_t start = full.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view base = full.substr(start);
  return std::string(base.substr(0, base.find('.')));
}

Status NoTableInUse(std::string_view operation) {
  return Failure(215, "No database in use [" + std::string(operation) + "]");
}

bool TableOpenUnder(const WorkAreas::State& state, std::string_view full) {
  for (int n = 1; n <= WorkAreas::kCount; ++n)
    if (state.areas[n].in_use && state.areas[n].name == full) return true;
  return false;
}

Status OpenIntoArea(WorkAreas::State& state, int n, std::string_view file_name,
                    std::string* full) {
  dos::Word code = dos::ExpandName(file_name, full);
  if (code != dos::kOk)
    return Failure(code, "Failure to open " + std::string(file_name) + " [OpenDbf]");
  if (!HasExtension(*full)) *full += ".DBF";
  // Compares the expanded name, extension included, so the same table is recognised however it was
  // typed. This comes before the name is stored in area n.
  for (int other = 1; other <= WorkAreas::kCount; ++other) {
    if (other != n && state.areas[other].in_use && state.areas[other].name == *full)
      return Failure(214, "File: " + *full + " is already in use. [USE]");
  }
  DbfHandle& area = state.areas[n];
  area.name = *full;
  return dbf::Open(area);
}

// The area is freed even when the close fails; the error is still returned.
Status CloseAreaTable(WorkAreas::State& state, int n) {
  DbfHandle& area = state.areas[n];
  Status error;
  if (area.in_use) error = dbf::Close(area);
  FreeArea(area);
  return error;
}

// Goes on after a failure and returns the first one. The copy target is flushed but not closed,
// then forgotten.
Status CloseAllAreas(WorkAreas::State& state) {
  Status first;
  if (state.copy_target != nullptr) {
    KeepFirst(first, dbf::Flush(*state.copy_target));
    state.copy_target = nullptr;
  }
  for (int n = 1; n <= WorkAreas::kCount; ++n) {
    state.current = n;
    DbfHandle& area = state.areas[n];
    if (area.in_use) KeepFirst(first, dbf::Close(area));
    area.in_use = false;
    area.alias.clear();
  }
  state.current = 1;
  return first;
}

void SetDateOrder(WorkAreas& areas, support::DateOrder order) { areas.state().date_order = order; }
support::DateOrder DateOrderOf(const WorkAreas& areas) { return areas.state().date_order; }

Status Select(WorkAreas& areas, std::uint8_t area) { return SelectArea(areas.state(), area); }

Status Use(WorkAreas& areas, std::string_view name, void* buffer, std::uint16_t size) {
  return UseIn(areas.state(), name, buffer, size);
}

Status ClearRecord(WorkAreas& areas) {
  DbfHandle* table = CurrentTable(areas.state());
  if (table == nullptr) return NoTableInUse("ClearRecord");
  BlankBuffer(*table, areas.state().date_order);
  return {};
}

}  // namespace dbase
