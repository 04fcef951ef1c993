#include <string>

#include "convert/buffers.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "dbase/dbase.h"
#include "dbase/work_areas.h"
#include "support/country.h"

OldLedgerRecord OldLedger;
LedgerRecord NewLedger;

namespace {

// True when the current table's field at the date's place is a D field, so
// its stored text holds the year with its century. Any other field there
// (or none: the size check alone lets such a table in) is converted by
// position, from the buffer's text.
bool DateFieldStored() {
  const DbfHandle& table = CurrentAreaHandle();
  return table.fields.size() >= std::size_t(kOldLedgerDateField) &&
         table.fields[kOldLedgerDateField - 1].type == 'D';
}

}  // namespace

void ConvertLedger() {
  const bool stored = DateFieldStored();
  while (!Eof()) {
    // The buffer's date text has a two-digit year; the stored text keeps
    // the century, and a ten-character text carries it into the new table.
    std::string date = stored ? DateToLongText(RawField(kOldLedgerDateField))
                              : std::string(OldLedger.date.View());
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
