// The converter's table commands, in the style of the dBASE commands they
// mirror, in a namespace of their own (dbase::halting) since they halt: they
// act on the current work area of the work areas given to StartTableEngine,
// and every failure is signalled (SignalError) with its number and a
// context text naming the operation; in this system that ends the program,
// and the end-of-program step then closes every work area (pending
// records, header and end-of-file mark written). A command before
// StartTableEngine signals 215, "No database in use [GoTop]".
//
// Each is a thin wrapper over its step of engine.h (USE over Use, SKIP over
// Skip, the others of the same name): the step gives its failure back as a
// Status, the wrapper turns it into the report. The types (fields, record
// buffers) are those of engine.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbase/engine.h"

namespace dbase::halting {

// Work areas and tables.
// `areas` (ten closed areas, area 1 current) become the areas the commands
// act on, and the end-of-program step that closes them is registered. They
// must stay alive until the program ends.
void StartTableEngine(WorkAreas& areas);
// A failed step of engine.h, run by the caller on the same areas, turned
// into the report as the commands turn their own.
void HaltOnFailure(const Status& status);
void Select(std::uint8_t area);  // 1..10, 0 = first free
// Closes the current area, then opens the named table into it bound to the
// caller's buffer, which must have exactly BufferSize bytes and stay alive
// until the area is closed. "NAME [ALIAS A] [EXCLUSIVE] [NOUPDATE]"; an
// empty name, a null buffer or size 0 only closes. NOUPDATE opens the file
// for reading only (a read-only file opens too; a write to it signals 5).
// Leaves the buffer on record 1 (blank for an empty table).
void USE(std::string_view name, void* buffer, std::uint16_t size);
void GoTop();
void SKIP(std::int32_t count = 1);
bool Eof();
bool Bof();
std::int32_t RecCount();
std::int32_t RecNo();
void Append();       // the buffer as a new last record
void ClearRecord();  // blank values into the buffer

// The stored text of field number `field` (1-based) of the current record in
// the current work area, as it stands in the file (a D field gives YYYYMMDD,
// so a date can be copied with its century). Blanks past the end and in an
// empty table.
std::string RawField(int field);
// Replaces the stored text of field number `field` of the current record in
// the current work area (cut or blank-padded to the field's length) and
// writes the record back; the buffer is not touched. For a value the
// buffer cannot carry, such as a number text that does not read as a number.
void PutRawField(int field, std::string_view stored);
// The type character of field number `field` of the table in the current
// work area; 0 when the table has no such field or no table is open.
char FieldType(int field);

// Creating, copying and erasing.
// Writes an empty dBASE III table of the first `count` descriptors (at most
// 128), normalising them in place; the name is used as given. The handle is
// only work space and is closed again.
void CreateDbf(Table& handle, std::string_view name, std::uint8_t count, FieldDescriptor* fields);
// A new table with the structure and every record (deleted ones included)
// of the current area's table; the source ends past its end.
void CopyTo(std::string_view name);
void EraseFile(std::string_view name);

}  // namespace dbase::halting
