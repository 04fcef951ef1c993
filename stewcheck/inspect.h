// The checks stewcheck makes itself, before the run time opens anything.
//
// The run time's tests (TRIM(UPPER(FNAME)) = "CODES.DBF" and its kin) see
// only the name as typed. A refused table reached in another form - with
// blanks in front, a drive or directory in front, without its extension -
// would be rebuilt with the stewardship template and its data laid out
// wrongly, and a table with memo fields would lose their text, which the
// SDF work file cannot carry. Neither can be put to the run time in the
// functions it serves (LEN, TRIM, UPPER and the comparison), so the program
// reads the typed name from its own FNAME value and the table's header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace stewcheck {

// The file part of the typed name as USE would open it: without the blanks
// and control characters around it, in capitals, with ".DBF" when it has
// no dot.
std::string TableFileName(std::string_view typed);

// The name, in any form, begins like one of the three refused tables
// (the run time's equality: "CODES.DBFX" is caught as "CODES.DBF" is).
bool ReachesRefusedTable(std::string_view typed);

// The named table (the typed name, blanks around it dropped, ".DBF" added
// when it has no dot) is a table file with memo fields: version byte 83h,
// or a field of type M. A file that cannot be read, or is no table, is
// left to the run time's own report.
bool TableHasMemoFields(std::string_view typed);

// "ME.XYZ" is in the current directory, left by a run that did not get to
// its end. The run time replaces the table only with a whole rebuilt one,
// so the table of that run holds every record and the file no more than a
// copy; the run is refused all the same (the file is never overwritten)
// and the user told to delete it.
bool WorkFileLeft();

// Another program (a run time's, or the converter) holds the current
// directory's lock: it works here now, and its work files are its own.
bool DirectoryBusy();

// DEFAULT.HLP is there but cannot be opened as a file for reading (a
// directory, a FIFO, a device, no permission). A template that is missing
// is left to the run time's own report.
bool TemplateUnreadable();

// Which file the named table is and the record count its header gives:
// looked at before the run and after it, the table was replaced (rebuilt)
// when the file differs. Nothing when it cannot be read.
struct TableState {
  dos::FileIdentity identity;
  std::uint32_t records = 0;
};
std::optional<TableState> StateOfTable(std::string_view typed);

// The typed name as USE opens it: blanks around it dropped, ".DBF" added
// when it has no dot.
std::string TableAsOpened(std::string_view typed);

// The named table has the template's fields (DEFAULT.HLP's, memo fields
// left out), in the same order with the same types and sizes: after a run
// time lost while it put the rebuilt table in place, it is the rebuilt one.
bool HasTemplateLayout(std::string_view typed);

}  // namespace stewcheck
