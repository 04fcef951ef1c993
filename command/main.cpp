// dos-command: the command interpreter that the run time's RunCommand
// starts (as COMSPEC would name COMMAND.COM): "/C DEL name" and
// "/C ERASE name", with DOS names and wild cards through the platform layer
// and DOS's messages.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"
#include "support/command_line.h"

namespace command {
namespace {

// How a command ends, as its exit code, DOS's: 1 when a file was not
// deleted, 2 for a command line DOS would refuse. A "No" to deleting every
// file is the user's own stop, 0.
enum CommandEnd : int { kDone = 0, kNothingDone = 1, kBadCommand = 2 };

// Written by length, since a string_view need not end in a NUL. The flush puts each message out at
// once, also when stdout is a pipe or a file.
void Line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Blanks and tabs separate words and a run of them counts as one, so no empty word is stored.
// Quotes mean nothing here.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Drops the drive and directory up to the last separator, so "C:*.*" counts as all files and
// "C:*.TXT" does not.
bool AllFiles(std::string_view pattern) {
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string_view name = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  return name == "*.*" || name == "*";
}

int Delete(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    Line("Required parameter missing");
    return kBadCommand;
  }
  if (words.size() > 2) {
    Line("Too many parameters");
    return kBadCommand;
  }
  const std::string& pattern = words[1];
  if (AllFiles(pattern)) {
    Line("All files in directory will be deleted!");
    std::fputs("Are you sure (Y/N)?", stdout);
    std::fflush(stdout);
    char answer[64] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) return kNothingDone;  // no answer
    if (answer[0] != 'Y' && answer[0] != 'y') return kDone;  // the user chose to keep them
  }
  std::vector<std::string> names;
  const dos::Word found = dos::FindFiles(pattern, &names);
  if (found == dos::kPathNotFound || found == dos::kInvalidDrive) {
    Line(found == dos::kInvalidDrive ? "Invalid drive specification" : "Path not found");
    return kNothingDone;
  }
  if (found != dos::kOk) {
    Line("File not found");
    return kNothingDone;
  }
  int result = kDone;
  for (const std::string& name : names) {
    if (dos::DeleteFile(name) != dos::kOk) {
      Line("Access denied - " + Upper(name));
      result = kNothingDone;
    }
  }
  return result;
}

}  // namespace

// The interpreter: the command tail of argv, one command carried out.
int Run(int argc, char** argv) {
  support::WatchStandardOutput();
  static constexpr support::ProgramInfo kInfo{
      "dos-command", "The command interpreter the xBase run time starts for RUN.",
      "DEL and ERASE delete the files NAME names; NAME may hold the wild cards * and\n"
      "?, and a drive and directory in front.\n",
      "/C DEL|ERASE NAME | --help | --version"};
  if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0)
    support::HandleStandardArguments(argc, argv, kInfo);
  // The command tail as DOS hands it over: the arguments, one blank between.
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += (i > 1 ? " " : "") + std::string(argv[i]);
  std::vector<std::string> words = Words(tail);
  if (words.empty() || Upper(words[0]) != "/C") {
    // A usage error, as every program reports one; the run time always
    // passes /C.
    std::fputs(support::UsageErrorText(kInfo, "a command begins with /C").c_str(), stderr);
    return exit_code::kUsage;
  }
  words.erase(words.begin());
  if (words.empty()) return kDone;
  const std::string command = Upper(words[0]);
  if (command == "DEL" || command == "ERASE") return Delete(words);
  Line("Bad command or file name");
  return kBadCommand;
}

}  // namespace command

int main(int argc, char** argv) { return command::Run(argc, argv); }
