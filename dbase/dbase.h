// The dBASE table engine: table files, record buffers, the ten work areas,
// moving through tables, appending, creating, copying and erasing.
//
// These are the converter's commands: every failure is signalled
// (SignalError) with its number and a context text naming the operation; in
// this system that ends the program, and the end-of-program step then closes
// every work area (pending records, header and end-of-file mark written).
// Inside, every step gives its failure back as an EngineError; a host that
// must go on after a failure uses those steps through engine.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One field as the caller hands it to CreateDbf and as the engine keeps it
// for an open table (16 bytes).
struct FieldDescriptor {
  std::uint8_t name_length = 0;  // 0..10
  char name[10] = {};
  char type = 'C';  // C, D, L, M or N
  std::uint8_t length = 0;
  std::uint8_t decimals = 0;
  std::uint16_t offset = 0;  // in the raw record; 1 for the first field
};
static_assert(sizeof(FieldDescriptor) == 16);

// Fills a descriptor from its parts (name cut to 10 characters).
FieldDescriptor MakeField(std::string_view name, char type, std::uint8_t length,
                          std::uint8_t decimals);

struct DbfHandle;  // control block of one open table, see dbf_handle.h

// Work areas and tables.
void StartTableEngine();         // ten closed areas, area 1 current, end step registered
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
// True when the engine reads the stored text of an N field as a number:
// blanks (the empty number, 0) or a number after leading blanks.
bool IsReadableNumber(std::string_view stored);
// The type character of field number `field` of the table in the current
// work area; 0 when the table has no such field or no table is open.
char FieldType(int field);

// Creating, copying and erasing.
// Writes an empty dBASE III table of the first `count` descriptors (at most
// 128), normalising them in place; the name is used as given. The handle is
// only work space and is closed again.
void CreateDbf(DbfHandle& handle, std::string_view name, std::uint8_t count,
               FieldDescriptor* fields);
// A new table with the structure and every record (deleted ones included)
// of the current area's table; the source ends past its end.
void CopyTo(std::string_view name);
void EraseFile(std::string_view name);

// 1 + the slot sizes: C n+1, D 11, L 1, N with decimals 6, N without and M 4.
std::uint16_t BufferSize(const FieldDescriptor* fields, int count);
