// The ten work areas, shared by the engine's modules: all of the engine's
// state in one object, with the steps on it that the commands share.
#pragma once

#include <string>
#include <string_view>

#include "dbase/dbf_handle.h"
#include "dbase/engine_error.h"

struct WorkAreas {
  static constexpr int kCount = 10;

  DbfHandle areas[kCount + 1];  // 1..10
  int current = 1;
  // A table being written outside the work areas (CopyTo's target): its
  // pending records are written at the end of the program too, its header
  // is not. nullptr when there is none.
  DbfHandle* copy_target = nullptr;
  DbfHandle copy_space;  // CopyTo's own work space

  DbfHandle& Current() { return areas[current]; }
  // Closes every file without writing and frees the areas; area 1 current.
  void Reset();
};

// The engine's one set of work areas (a variable, not a function's static:
// reaching it costs no check on the commands' path).
inline WorkAreas work_areas;
inline WorkAreas& Areas() { return work_areas; }

// The current area's table; nullptr when it holds none.
inline DbfHandle* CurrentTable() {
  DbfHandle& area = Areas().Current();
  return area.in_use ? &area : nullptr;
}
// 215 "No database in use [operation]", and the same signalled.
EngineError NoTableInUse(std::string_view operation);
void SignalNoTable(std::string_view operation);
// CurrentTable as a step: its failure when there is no table.
EngineError TableInUse(std::string_view operation, DbfHandle** table);
// The current area's handle, in use or not.
inline DbfHandle& CurrentAreaHandle() { return Areas().Current(); }
// True when a work area holds the table of that full name.
bool TableOpenUnder(std::string_view full);
// Writes the pending records of every table the engine holds (no failure).
void FlushAllTables();
// Expands `file_name` (".DBF" added when it has no extension) into *full
// and opens that table into area `n`, which must be free; a table open in
// another area is refused with 214 ("[USE]" or `operation`).
EngineError OpenIntoArea(int n, std::string_view file_name, std::string* full);
// The table's name without drive, directories and extension.
std::string BaseName(std::string_view full);
// Closes area n (a table in it is written and closed) and frees it.
EngineError CloseArea(int n);
// Closes every work area (and writes what CopyTo's target still holds); a
// failing table does not keep the others open. Area 1 becomes current.
EngineError CloseAllAreas();
// The end-of-program step: CloseAllAreas, its first failure signalled.
void CloseEveryArea();
// CreateDbf's steps: the table written and closed again in `handle`; the
// descriptors are normalised in place.
EngineError CreateTable(DbfHandle& handle, std::string_view name, std::uint8_t count,
                        FieldDescriptor* fields);
