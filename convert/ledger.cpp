#include <string>

#include "convert/buffers.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "dbase/dbase.h"
#include "support/country.h"

OldLedgerRecord OldLedger;
LedgerRecord NewLedger;

void ConvertLedger() {
  // A D field in the date's place holds the year with its century; any
  // other field there (or none: the size check alone lets such a table in)
  // is converted by position, from the buffer's text.
  const bool stored = FieldType(kOldLedgerDateField) == 'D';
  while (!Eof()) {
    // The buffer's date text has a two-digit year; the stored text keeps
    // the century, and a ten-character text carries it into the new table.
    std::string date =
        stored ? DateToLongText(RawField(kOldLedgerDateField)) : std::string(OldLedger.date.View());
    Select(6);
    ClearRecord();
    NewLedger.acctno = OldLedger.acctno;
    NewLedger.refnum = OldLedger.refnum;
    NewLedger.units = OldLedger.units;
    NewLedger.cdj = OldLedger.cdj;
    NewLedger.desc = OldLedger.desc;
    NewLedger.amount = OldLedger.amount;
    NewLedger.bankcode = OldLedger.bankcode;
    NewLedger.date.Set(date);
    NewLedger.period.Set(PeriodOfEntry(MonthOfDate(date)));
    Append();
    Select(5);
    SKIP(1);
  }
}
