// The ten work areas, shared by the engine's modules.
#pragma once

#include <string_view>

#include "dbase/dbf_handle.h"

// The current area's handle; signals 215 "No database in use [operation]"
// and gives nullptr when it holds no table.
DbfHandle* TableInUse(std::string_view operation);
// The current area's handle, in use or not.
DbfHandle& CurrentAreaHandle();
// True when a work area holds the table of that full name.
bool TableOpenUnder(std::string_view full);
// Writes the pending records of every table the engine holds (no signal).
void FlushAllTables();
// A table being written outside the work areas (CopyTo's target): its
// pending records are written at the end of the program too, its header is
// not. nullptr when there is none.
void SetCopyTarget(DbfHandle* handle);
// The end-of-program step: closes every work area (and writes what CopyTo's
// target still holds); a failing table does not keep the others open.
void CloseEveryArea();
