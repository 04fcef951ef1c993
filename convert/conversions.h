// The two record-by-record conversions. Each expects its old table open
// and positioned on its first record in the current area and its new table
// open in the partner area (both of `areas`), and counts what it did for
// the log.
//
// Tables of the expected layouts go from raw record to raw record: texts
// and dates as they are stored, amounts carried by the engine exactly as
// its record buffers would carry them, no buffer in between. Tables whose
// fields differ (the size check alone lets some in) go through the record
// buffers, field by field in their positions. Both ways write the same.
#pragma once

#include "convert/buffers.h"
#include "convert/conversion_log.h"
#include "dbase/engine.h"

namespace convert {

// BALANCES (kOldBalancesArea) -> TEPBALNC (kNewBalancesArea): amounts into
// fiscal order.
void ConvertBalances(dbase::WorkAreas& areas, RecordBuffers& buffers, ConversionCounts& counts);
// LEDGER (kOldLedgerArea) -> TEPLEDGR (kNewLedgerArea): every entry with
// its fiscal period.
void ConvertLedger(dbase::WorkAreas& areas, RecordBuffers& buffers, ConversionCounts& counts);

}  // namespace convert
