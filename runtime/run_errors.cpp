/*
 * Turns a RunError into the text its report shows, by a linear search of one constant table, and
 * raises write failures as a RunTimeFailure whose name may carry a second row about a full disk.
 */
#include "runtime/run_errors.h"

#include <utility>

namespace runtime {
namespace {

// Texts ending in " - " have the name appended directly, so the trailing blank matters. Rows are
// matched by code, not position, and the first match wins. The views point at string literals, so
// they stay valid after the lookup returns.
constexpr std::pair<RunError, std::string_view> kMessages[] = {
    {RunError::kNoFileName, "The file name entered has no length."},
    {RunError::kFileNotFound, "File not found - "},
    {RunError::kNotATable, "The file opened is not a valid DBF file - "},
    {RunError::kCannotCreate, "Error while creating COPY TO file - "},
    {RunError::kCannotWrite, "Error while writing the file - "},
    {RunError::kCannotRead, "Error while reading the file - "},
    {RunError::kNoLines, "No lines to append from - "},
    {RunError::kNotCharacter, "Function argument is not a character value."},
    {RunError::kValueAreaFull, "Out of memory variable space."},
    {RunError::kBadReference, "Invalid reference in a run-time call."},
    {RunError::kUnknownCall, "Unknown run-time call."},
    {RunError::kNoTable, "No database is in USE."},
    {RunError::kTypeMismatch, "Data type mismatch."},
    {RunError::kNoVariable, "Variable not found."},
    {RunError::kNotSupported, "Form of the command not supported."},
    {RunError::kTooManyFields, "Too many fields."},
    {RunError::kDamagedTable, "The table is damaged; nothing was changed - "},
    {RunError::kRecordsDiffer, "Not every record came back; the table is unchanged - "},
    {RunError::kDirectoryBusy,
     "Another program is working in this directory; nothing was changed - "},
    {RunError::kLayoutLoses, "The new layout would lose a field; nothing was changed - "},
    {RunError::kNotOurExport,
     "The work file was replaced by another program; the table is unchanged - "},
    {RunError::kNoInterpreter, "The command interpreter could not be started - "},
};

}  // namespace

void FailWriting(RunError error, std::string name, std::uint16_t code) {
  constexpr std::uint16_t kDiskFull = 101;
  // The addition travels inside the name: kCannotWrite with "A.DBF" and code 101 reports "Error
  // while writing the file - A.DBF", then the disk-full row. Other codes leave the name as it is.
  if (code == kDiskFull) name += "\nThe disk is full; the table is unchanged";
  Fail(error, std::move(name));
}

std::string_view RunErrorMessage(RunError error) {
  for (const auto& [code, message] : kMessages) {
    if (code == error) return message;
  }
  // Reached only by a value without a row in kMessages.
  return "Run-time error.";
}

}  // namespace runtime
