// The dBASE table engine: table files, record buffers, the ten work areas,
// moving through tables, appending, creating, copying and erasing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One field as the caller hands it to CreateDbf and as the engine keeps it
// for an open table (16 bytes).
struct FieldDescriptor {
  std::uint8_t name_length = 0; // 0..10
  char name[10] = {};
  char type = 'C';              // C, D, L, M or N
  std::uint8_t length = 0;
  std::uint8_t decimals = 0;
  std::uint16_t offset = 0;     // in the raw record; 1 for the first field
};
static_assert(sizeof(FieldDescriptor) == 16);

// Fills a descriptor from its parts (name cut to 10 characters).
FieldDescriptor MakeField(std::string_view name, char type, std::uint8_t length,
                          std::uint8_t decimals);

struct DbfHandle; // control block of one open table, see dbf_handle.h

// Work areas and tables.
void StartTableEngine();          // ten closed areas, area 1 current, end step registered
void Select(std::uint8_t area);   // 1..10, 0 = first free
void USE(std::string_view name, void* buffer, std::uint16_t size);
void GoTop();
void SKIP(std::int32_t count = 1);
bool Eof();
bool Bof();
std::int32_t RecCount();
std::int32_t RecNo();
void Append();
void ClearRecord();

// The stored text of field number `field` (1-based) of the current record in
// the current work area, as it stands in the file (a D field gives YYYYMMDD).
std::string RawField(int field);

// Creating, copying and erasing.
void CreateDbf(DbfHandle& handle, std::string_view name, std::uint8_t count,
               FieldDescriptor* fields);
void CopyTo(std::string_view name);
void EraseFile(std::string_view name);

std::uint16_t BufferSize(const FieldDescriptor* fields, int count);
