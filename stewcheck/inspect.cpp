// The name and memo checks.
#include "stewcheck/inspect.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos/dos.h"

namespace stewcheck {
namespace {

// The package's three other tables, and the template, which is never
// written: a run on it would leave a work file that blocks every later run.
// The program's own work files go the same way: a table under one of
// their names would be rebuilt and then deleted, or overwritten by the run.
constexpr std::string_view kRefusedTables[] = {"MEMBRSHP.DBF", "SYSTEM.DBF", "CODES.DBF",
                                               "DEFAULT.HLP",  "STW-WORK.DBF", "ME1.DBF",
                                               "ME.XYZ"};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

std::string WithExtension(std::string_view name) {
  std::string out(name);
  if (out.find('.') == std::string::npos) out += ".DBF";
  return out;
}

// A table file's header: the version byte, the record count, the header
// length, and the field descriptors up to their end mark.
constexpr std::size_t kCountEnd = 8;  // the record count is bytes 4..7
constexpr std::size_t kFileHeader = 32;
constexpr std::size_t kDescriptor = 32;
constexpr std::size_t kMaxHeader = kFileHeader + 255 * kDescriptor + 1;

// A table file's version byte, record count and field descriptors (up to
// the end mark or the header's end, each its bytes 0..17).
struct HeaderView {
  std::uint8_t version = 0;
  std::uint32_t records = 0;
  std::vector<std::vector<std::uint8_t>> fields;
};

// The header from the start of an open file; false when it cannot be read
// or is shorter than `least` bytes.
bool ReadHeader(dos::FileHandle file, std::size_t least, HeaderView* view) {
  std::vector<std::uint8_t> header(kMaxHeader);
  std::uint32_t got = 0;
  if (dos::ReadFile(file, header.data(), kMaxHeader, &got) != dos::kOk || got < least) return false;
  view->version = header[0];
  view->records = static_cast<std::uint32_t>(header[4] | header[5] << 8 | header[6] << 16 |
                                             static_cast<std::uint32_t>(header[7]) << 24);
  const std::size_t header_length = header[8] | (header[9] << 8);
  const std::size_t end = std::min<std::size_t>({header_length, got, kMaxHeader});
  for (std::size_t at = kFileHeader;
       at + kDescriptor <= end && header[at] != 0x0D && header[at] != 0x0A; at += kDescriptor) {
    view->fields.emplace_back(header.begin() + static_cast<std::ptrdiff_t>(at),
                              header.begin() + static_cast<std::ptrdiff_t>(at + 18));
  }
  return true;
}

// The header of the file `name`, with its fixed part whole.
bool ReadHeader(const std::string& name, HeaderView* view) {
  dos::FileHandle file = dos::kNoFile;
  if (dos::OpenFileForReading(name, &file) != dos::kOk) return false;
  const bool read = ReadHeader(file, kFileHeader, view);
  dos::CloseFile(file);
  return read;
}

constexpr std::size_t kTypeAt = 11;

}  // namespace

std::string TableFileName(std::string_view typed) {
  std::string_view name = Trimmed(typed);
  const std::size_t cut = name.find_last_of("\\/:");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out = WithExtension(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ReachesRefusedTable(std::string_view typed) {
  const std::string name = TableFileName(typed);
  for (std::string_view refused : kRefusedTables) {
    if (name.starts_with(refused)) return true;
  }
  return false;
}


bool TableHasMemoFields(std::string_view typed) {
  HeaderView view;
  if (!ReadHeader(TableAsOpened(typed), &view)) return false;
  if (view.version == 0x83) return true;
  for (const auto& field : view.fields) {
    if (field[kTypeAt] == 'M') return true;
  }
  return false;
}

std::string TableAsOpened(std::string_view typed) { return WithExtension(Trimmed(typed)); }

bool HasTemplateLayout(std::string_view typed) {
  HeaderView table, model;
  if (!ReadHeader(TableAsOpened(typed), &table) || !ReadHeader("DEFAULT.HLP", &model)) return false;
  std::erase_if(model.fields, [](const auto& field) { return field[kTypeAt] == 'M'; });
  // Name, type, length and decimals; the offset word (12..15) is the writer's.
  const auto same = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return std::equal(a.begin(), a.begin() + 12, b.begin()) && a[16] == b[16] && a[17] == b[17];
  };
  return std::equal(table.fields.begin(), table.fields.end(), model.fields.begin(),
                    model.fields.end(), same);
}

bool WorkFileLeft() {
  dos::DirEntry entry;
  return dos::FindEntry("ME.XYZ", &entry) == dos::kOk;
}

bool DirectoryBusy() {
  dos::FileHandle lock = dos::kNoFile;
  const dos::Word code = dos::LockDirectory("", &lock);
  if (code == dos::kOk) dos::UnlockDirectory(lock);
  return code == dos::kLockViolation;
}

bool TemplateUnreadable() {
  dos::DirEntry entry;
  if (dos::FindEntry("DEFAULT.HLP", &entry) != dos::kOk) return false;  // the run time reports it
  dos::FileHandle file = dos::kNoFile;
  if (dos::OpenFileForReading("DEFAULT.HLP", &file) != dos::kOk) return true;
  dos::CloseFile(file);
  return false;
}

std::optional<TableState> StateOfTable(std::string_view typed) {
  dos::FileHandle file = dos::kNoFile;
  if (dos::OpenFileForReading(TableAsOpened(typed), &file) != dos::kOk) return std::nullopt;
  TableState state;
  HeaderView view;
  const bool known = dos::IdentifyFile(file, &state.identity) == dos::kOk &&
                     ReadHeader(file, kCountEnd, &view);
  dos::CloseFile(file);
  if (!known) return std::nullopt;
  state.records = view.records;
  return state;
}

}  // namespace stewcheck
