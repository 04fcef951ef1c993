// The archive tool's command line:
//   pkunzip [-o] ARCHIVE[.ZIP] [TARGET] [NAME ...] [@LISTFILE ...]
// TARGET is a drive ("B:"), a name ending in a separator, or an existing
// directory; without it the files go to the current directory.
#pragma once

#include <string>
#include <vector>

namespace unzip {

struct Request {
  bool overwrite = false;          // -o: replace existing files without asking
  std::string archive;             // DOS name, ".ZIP" added when it has no extension
  std::string target;              // DOS name of a directory; empty: the current one
  std::vector<std::string> names;  // names or patterns to extract; none: all
  std::vector<std::string> lists;  // list files (the names after "@")
};

// False (with the reason) when the words do not make a request.
bool ParseCommandLine(const std::vector<std::string>& words, Request* request,
                      std::string* problem);

// The arguments of the usage line, and the lines that explain them.
extern const char* const kUsageArguments;
extern const char* const kUsageText;

}  // namespace unzip
