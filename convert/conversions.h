// The two record-by-record conversions. Each expects its old table open
// and positioned on its first record in the current area and its new table
// open in the partner area, and counts what it did for the log.
#pragma once

#include "convert/buffers.h"
#include "convert/conversion_log.h"

namespace convert {

// BALANCES (kOldBalancesArea) -> TEPBALNC (kNewBalancesArea): amounts into
// fiscal order.
void ConvertBalances(RecordBuffers& buffers, ConversionCounts& counts);
// LEDGER (kOldLedgerArea) -> TEPLEDGR (kNewLedgerArea): every entry with
// its fiscal period.
void ConvertLedger(RecordBuffers& buffers, ConversionCounts& counts);

}  // namespace convert
