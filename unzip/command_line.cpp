/*
 * Turns the words of the command line into a Request in one pass from left to right. Options come
 * first, then the archive, then perhaps a target, and the remaining words are names or list files.
 * Apart from a disk lookup that tells a directory from a name to extract, only the words
 * themselves decide.
 */
#include "unzip/command_line.h"

#include "platform/dos/dos.h"

namespace unzip {
namespace {

// The dot must follow the last separator: "C:\A.B\WYN" has no extension, while "WYN." counts as
// having one.
bool HasExtension(const std::string& name) {
  const size_t last_part = name.find_last_of("\\/:");
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && (last_part == std::string::npos || dot > last_part);
}

// A word after the archive names the target when it can only be a place.
bool IsTarget(const std::string& word) {
  if (word.empty() || word.front() == '@') return false;
  if (word.size() >= 2 && word[1] == ':') return true;
  const char last = word.back();
  if (last == '\\' || last == '/') return true;
  dos::DirEntry entry;
  // The disk is asked last, once the spelling has settled nothing: "DOCS" is a target only if such
  // a directory exists, otherwise a name to extract.
  return dos::FindEntry(word, &entry) == dos::kOk && entry.directory;
}

}  // namespace

const char* const kUsageArguments = "[-o] ARCHIVE[.ZIP] [TARGET] [NAME ...] [@LISTFILE ...]";
const char* const kUsageText =
    "  -o         replace existing files (without it they are kept)\n"
    "  TARGET     a drive or directory, such as B: or C:\\CHURCH (default: here)\n"
    "  NAME       names to extract (* and ? allowed)\n"
    "  @LISTFILE  a file of names to extract, one a line\n"
    "  --help, --version  this text, the version\n";

bool ParseCommandLine(const std::vector<std::string>& words, Request* request,
                      std::string* problem) {
  *request = Request{};
  size_t i = 0;
  // A lone "-" is no option and ends this loop, as does the first word without a dash; an "-o"
  // after the archive is taken as a name.
  for (; i < words.size() && words[i].size() > 1 && words[i][0] == '-'; ++i) {
    if (words[i] == "-o" || words[i] == "-O") {
      request->overwrite = true;
    } else {
      *problem = "Unknown option: " + words[i];
      return false;
    }
  }
  if (i == words.size()) {
    *problem = "No archive named";
    return false;
  }
  request->archive = words[i++];
  if (!HasExtension(request->archive)) request->archive += ".ZIP";
  // Only the word right after the archive can be the target; a later directory name goes to the
  // names.
  if (i < words.size() && IsTarget(words[i])) request->target = words[i++];
  for (; i < words.size(); ++i) {
    if (words[i].front() == '@') {
      if (words[i].size() == 1) {
        *problem = "No list file after @";
        return false;
      }
      request->lists.push_back(words[i].substr(1));
    } else {
      request->names.push_back(words[i]);
    }
  }
  return true;
}

}  // namespace unzip
