// COPY TO and APPEND FROM: the set-up calls, the record loops and the end
// calls, in the table format and in SDF.
//
// One step call serves the whole loop (checking the keyboard and updating
// the running count between batches of records) and returns past the
// loop's jump: the program, which would repeat the call until then, cannot
// tell the difference, and a million records need no million calls.
#pragma once

#include <cstdint>

#include "runtime/session.h"

namespace runtime {

void CopyBegin(Session& session, std::uint8_t listed_fields, bool hide_count, std::uint8_t format);
void SetScope(Session& session, std::uint8_t scope, Operand number);
void CopyTarget(Session& session, const std::string& given_name);
bool CopyStep(Session& session);  // true: the loop has ended
void CopyEnd(Session& session);

void AppendBegin(Session& session, const std::string& given_name, std::uint8_t format,
                 bool hide_count);
bool AppendStep(Session& session);  // true: the loop has ended
void AppendEnd(Session& session);

// A record of another table into `raw` (view.record_length bytes): each
// field of the same name and type, its text cut or padded (numbers kept
// to the right), memo fields left blank; the rest blanks.
void RecordFromTable(const dbase::TableView& view, std::uint8_t* raw,
                     const dbase::TableView& source, const dbase::RawRecord& stored);

// Closes what a COPY TO or APPEND FROM still holds, writing nothing more
// (the way out after an error, Escape or Detach).
void ReleaseTransfers(Session& session);

}  // namespace runtime
