// The two record-by-record conversions. Each expects its old table open
// and positioned on its first record in the current area and its new table
// open in the partner area.
#pragma once

#include "convert/buffers.h"

extern BalanceRecord OldBalance;   // BALANCES, area 1
extern BalanceRecord NewBalance;   // TEPBALNC, area 2
extern OldLedgerRecord OldLedger;  // LEDGER, area 5
extern LedgerRecord NewLedger;     // TEPLEDGR, area 6

// BALANCES (area 1) -> TEPBALNC (area 2): amounts into fiscal order.
void ConvertBalances();
// LEDGER (area 5) -> TEPLEDGR (area 6): every entry with its fiscal period.
void ConvertLedger();
