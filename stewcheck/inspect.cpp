// The name and memo checks.
#include "stewcheck/inspect.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace stewcheck {
namespace {

constexpr std::string_view kRefusedTables[] = {"MEMBRSHP.DBF", "SYSTEM.DBF", "CODES.DBF"};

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

// The header bytes the check needs: the version byte, the header length,
// and the field descriptors up to their end mark.
constexpr std::size_t kFileHeader = 32;
constexpr std::size_t kDescriptor = 32;
constexpr std::size_t kMaxHeader = kFileHeader + 255 * kDescriptor + 1;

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
  const std::string name = WithExtension(Trimmed(typed));
  dos::FileHandle file = dos::kNoFile;
  if (dos::OpenFileForReading(name, &file) != dos::kOk) return false;
  std::vector<std::uint8_t> header(kMaxHeader);
  std::uint32_t got = 0;
  const dos::Word read = dos::ReadFile(file, header.data(), kMaxHeader, &got);
  dos::CloseFile(file);
  if (read != dos::kOk || got < kFileHeader) return false;
  if (header[0] == 0x83) return true;
  const std::size_t header_length = header[8] | (header[9] << 8);
  const std::size_t end = std::min<std::size_t>({header_length, got, kMaxHeader});
  for (std::size_t at = kFileHeader; at + kDescriptor <= end && header[at] != 0x0D;
       at += kDescriptor) {
    if (header[at + 11] == 'M') return true;
  }
  return false;
}

bool WorkFileLeft() {
  dos::DirEntry entry;
  return dos::FindEntry("ME.XYZ", &entry) == dos::kOk;
}

}  // namespace stewcheck
