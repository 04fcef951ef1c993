// The structures of the three tables the converter creates, and the one
// field list and work space they are built in.
#pragma once

#include <string_view>

#include "dbase/dbase.h"

namespace convert {

struct CreateSpace {
  dbase::FieldDescriptor fields[14];  // refilled for each table created
  dbase::Table handle;                // CreateDbf's work space
};

// Each writes an empty table of its structure under `file`.
void CreateSetupTable(CreateSpace& space, std::string_view file);     // TEPSETUP, 11 fields
void CreateLedgerTable(CreateSpace& space, std::string_view file);    // TEPLEDGR, 9 fields
void CreateBalancesTable(CreateSpace& space, std::string_view file);  // TEPBALNC, 14 fields

}  // namespace convert
