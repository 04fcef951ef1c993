// Running the archive tool as a child program, and what to say when it
// could not be started or failed.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace install {

struct UnpackResult {
  dos::Word start_error = dos::kOk;  // why the tool could not be started
  int exit_code = 0;                 // the tool's own, when it ran
  bool Succeeded() const { return start_error == dos::kOk && exit_code == 0; }
};

// The whole argument text is handed on: this platform has no 126-character
// limit, and a cut text would unpack into a shortened, wrong directory.
UnpackResult RunArchiveTool(std::string_view program, std::string_view arguments);

// "A:PKUNZIP.EXE ended with exit code 3", "... could not be started (error
// 2: File not found)"; without the error's message when `brief`.
std::string FailureText(std::string_view program, const UnpackResult& result, bool brief);

}  // namespace install
