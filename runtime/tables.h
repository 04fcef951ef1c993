// The program's work areas: the table engine's ten areas (reset for every
// program) and what the run time keeps beside them. The engine gives its
// failures back as values; here they become the program's run-time errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbase/engine.h"
#include "runtime/run_errors.h"
#include "runtime/session.h"
#include "runtime/values.h"

namespace runtime {

// A failed engine step as the run-time error `error` about the file
// `name`; a missing file is kFileNotFound and a refused one kNotATable
// whatever the step.
void Check(const dbase::Status& result, RunError error, const std::string& name);

// A table or file name as the program gave it: cut after its last
// character above 20h, `extension` added when it holds no dot (empty:
// nothing added). An empty name is kNoFileName.
std::string FileName(std::string_view given, std::string_view extension);

void StartAreas(Session& session);  // ten free areas, area 1 current
// A table file just opened: refused unless its header, field list and
// size agree (kDamagedTable with what is wrong), before any record is read
// or written.
void CheckTable(const std::string& name);
// Closes the current area's table, then opens the named one into it (the
// new table of a COPY STRUCTURE over it, while that waits: work_tables.h).
void UseTable(Session& session, const std::string& name);
// Closing puts a waiting new table in place once no area holds it.
void CloseWorkArea(Session& session, int area);  // area index 0..9
void CloseAllAreas(Session& session);        // and selects area 1
// Detach: everything closed and every waiting new table put in place.
void DetachTables(Session& session);
// Closes everything, reporting nothing, and drops every waiting new table
// (the way out after an error, Escape or a lost program).
void ReleaseAll(Session& session);

// The table of the current area; kNoTable when there is none.
dbase::TableView CurrentTable(Session& session);

// A field's stored text as a program's value, by the value kind of its
// type's row: a number read as the engine reads it, a truth value, a date
// (its YYYYMMDD text), a text; a memo field gives its block number's text.
Value FieldValue(const dbase::FieldDescriptor& field, std::string_view stored);

// The value of the named field in the current record of the current area,
// a number read as the engine reads it; false when no table is open there
// or it has no such field.
bool CurrentFieldValue(Session& session, std::string_view name, Value* value);

}  // namespace runtime
