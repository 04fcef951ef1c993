// Small helpers every program shares.
#include "support/helpers.h"

#include "platform/screen/crt.h"
#include "platform/dos/dos.h"

namespace support {

void Beep() { crt::Write("\a"); }

std::string Spaces(int count) {
  if (count <= 0) return {};
  return std::string(static_cast<std::size_t>(count > 255 ? 255 : count), ' ');
}

// Opens the file as the programs do (read and write) and closes it again;
// any failure means no, and nothing is reported.
bool FileExists(std::string_view name) {
  dos::FileHandle file = dos::kNoFile;
  if (dos::OpenFile(name, &file) != dos::kOk) return false;
  dos::CloseFile(file);
  return true;
}

}  // namespace support
