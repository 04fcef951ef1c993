// The structures of the three tables the converter creates, and the one
// field list and work space they are built in.
#pragma once

#include "dbase/dbase.h"
#include "dbase/dbf_handle.h"

extern FieldDescriptor FieldList[14];  // refilled for each table created
extern DbfHandle CreateSpace;          // CreateDbf's work space

void CreateSetupTable();     // TEPSETUP.DBF, 11 fields
void CreateLedgerTable();    // TEPLEDGR.DBF, 9 fields
void CreateBalancesTable();  // TEPBALNC.DBF, 14 fields
