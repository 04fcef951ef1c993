/*
 * Runs the archive tool and words its failure, keeping a tool that never started apart from one
 * that ran and failed.
 */
#include "install/unpack.h"

#include "support/errors.h"

namespace install {

UnpackResult RunArchiveTool(std::string_view program, std::string_view arguments) {
  UnpackResult result;
  result.start_error = dos::ExecProgram(program, arguments, &result.exit_code);
  return result;
}

std::string FailureText(std::string_view program, const UnpackResult& result, bool brief) {
  std::string text(program);
  // Meant for results where Succeeded() is false: a success would read "ended with exit code 0".
  if (result.start_error == dos::kOk) {
    return text + " ended with exit code " + std::to_string(result.exit_code);
  }
  text += " could not be started (error " + std::to_string(result.start_error);
  if (!brief) text += ": " + support::ErrorMessage(result.start_error);
  return text + ")";
}

}  // namespace install
