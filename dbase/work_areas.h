// The ten work areas' state (the inside of engine.h's WorkAreas) and the
// steps on it that the commands and the engine's calls share.
#pragma once

#include <string>
#include <string_view>

#include "dbase/dbf_handle.h"
#include "dbase/engine.h"
#include "dbase/engine_error.h"

namespace dbase {

struct WorkAreas::State {
  DbfHandle areas[kCount + 1];  // 1..10
  int current = 1;
  // A table being written outside the work areas (CopyTo's target): its
  // pending records are written at the end of the program too, its header
  // is not. nullptr when there is none.
  DbfHandle* copy_target = nullptr;
  DbfHandle copy_space;  // CopyTo's own work space
  // The order of the date texts in the buffers of these areas' tables.
  support::DateOrder date_order = support::DateOrder::kAmerican;

  DbfHandle& Current() { return areas[current]; }
  // Closes every file without writing and frees the areas; area 1 current.
  void Reset();
};

// The current area's table; nullptr when it holds none.
inline DbfHandle* CurrentTable(WorkAreas::State& state) {
  DbfHandle& area = state.Current();
  return area.in_use ? &area : nullptr;
}
// 215 "No database in use [operation]".
Status NoTableInUse(std::string_view operation);
// Record 1 into the table's record buffer (GoTop); nothing for an empty
// table.
Status MoveToTop(DbfHandle& table, support::DateOrder order);
// True when a work area of `state` holds the table of that full name.
bool TableOpenUnder(const WorkAreas::State& state, std::string_view full);
// Writes the pending records of every table the commands' areas hold (no
// failure). The commands' state is theirs (commands.cpp).
void FlushAllTables();
// The halting commands no longer act on `areas`, which are going away.
void ForgetCommandedAreas(const WorkAreas* areas);
// Expands `file_name` (".DBF" added when it has no extension) into *full
// and opens that table into area `n`, which must be free; a table open in
// another area is refused with 214.
Status OpenIntoArea(WorkAreas::State& state, int n, std::string_view file_name,
                    std::string* full);
// The table's name without drive, directories and extension.
std::string BaseName(std::string_view full);
// Closes area n (a table in it is written and closed) and frees it.
Status CloseAreaTable(WorkAreas::State& state, int n);
// Closes every work area (and writes what CopyTo's target still holds); a
// failing table does not keep the others open. Area 1 becomes current.
Status CloseAllAreas(WorkAreas::State& state);
// The end-of-program step: the commands' areas closed (CloseAllAreas), the
// first failure signalled.
void CloseEveryArea();
// CreateDbf's steps: the table written and closed again in `handle`; the
// descriptors are normalised in place. 214 when an area of `state` holds
// the table.
Status CreateTable(const WorkAreas::State& state, DbfHandle& handle, std::string_view name,
                   std::uint8_t count, FieldDescriptor* fields);
// The engine's check of a table's version for the value-returning opens:
// only dBASE III tables, a memo table with its memo file (210 otherwise;
// the table is dropped).
Status CheckVersion(DbfHandle& table);

}  // namespace dbase
