#include "install/one_line_file.h"

#include "platform/dos/dos.h"
#include "support/errors.h"

namespace install {

namespace {

constexpr const char* kName = "WYN.X01";
constexpr const char* kPartName = "WYN.X$$";  // the new copy until it is complete
constexpr std::uint32_t kMaxLine = 255;

// The text up to the first line end (or Ctrl-Z, or the end of the file).
std::string FirstLine(const std::string& name) {
  dos::FileHandle file = dos::kNoFile;
  support::CheckResult(dos::OpenFileForReading(name, &file));
  std::string text(kMaxLine, '\0');
  std::uint32_t done = 0;
  support::CheckResult(dos::ReadFile(file, text.data(), kMaxLine, &done));
  support::CheckResult(dos::CloseFile(file));
  text.resize(done);
  return text.substr(0, text.find_first_of("\r\n\x1a"));
}

// The copy is made new under its work name (never through a file or link
// already there, which a killed run or someone else may have left) and
// then takes the real name, replacing what was there, a link included.
void WriteCopy(const std::string& line) {
  dos::FileHandle file = dos::kNoFile;
  if (const dos::Word error = dos::DeleteFile(kPartName);
      error != dos::kOk && error != dos::kFileNotFound) {
    support::CheckResult(error);
  }
  support::CheckResult(dos::CreateNewFile(kPartName, &file));
  const std::string text = line + "\r\n";
  std::uint32_t done = 0;
  dos::Word error =
      dos::WriteFile(file, text.data(), static_cast<std::uint32_t>(text.size()), &done);
  const dos::Word closed = dos::CloseFile(file);
  if (error == dos::kOk) error = closed;
  if (error == dos::kOk) error = dos::RenameFile(kPartName, kName);
  if (error != dos::kOk) dos::DeleteFile(kPartName);
  support::CheckResult(error);
}

}  // namespace

void CopyOneLineFile(const std::string& source_drive, std::string* copied_line) {
  const std::string source = source_drive + kName;
  dos::DirEntry entry;
  const dos::Word found = dos::FindEntry(source, &entry);
  // A link that leads off the diskette is no file to copy, and is said so.
  if (found == dos::kOutsideDrive) support::CheckResult(found);
  if (found != dos::kOk || entry.directory) return;
  *copied_line = FirstLine(source);
  WriteCopy(*copied_line);
}

}  // namespace install
