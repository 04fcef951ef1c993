#include "convert/buffers.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "dbase/dbase.h"

BalanceRecord OldBalance;
BalanceRecord NewBalance;

void ConvertBalances() {
  while (!Eof()) {
    Select(2);
    ClearRecord();
    NewBalance.acctno = OldBalance.acctno;
    NewBalance.amount[0] = OldBalance.amount[0];
    // Months without a period (no valid fiscal start) are never reached:
    // the run refuses such a setup before any table is written.
    for (int month = 1; month <= 12; ++month) {
      int period = PeriodOfMonth[month];
      if (period >= 1 && period <= 12) NewBalance.amount[period] = OldBalance.amount[month];
    }
    Append();
    Select(1);
    SKIP(1);
  }
}
