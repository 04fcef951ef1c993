// LEDGER -> TEPLEDGR: every entry with its fiscal period.
#include <string>

#include "convert/amount_rounding.h"
#include "convert/areas.h"
#include "convert/carried_amounts.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "convert/work_files.h"
#include "dbase/dbase.h"
#include "support/country.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;

namespace {

constexpr int kAmountLength = 11;  // TEPLEDGR's N(11,2)
constexpr int kAmountDecimals = 2;

std::string Where(const ConversionCounts& counts, const OldLedgerRecord& entry) {
  return "LEDGER record " + std::to_string(counts.read) + " (REFNUM " +
         std::string(entry.refnum.View()) + ")";
}

}  // namespace

void ConvertLedger(RecordBuffers& buffers, ConversionCounts& counts) {
  const OldLedgerRecord& old_ledger = buffers.old_ledger;
  LedgerRecord& new_ledger = buffers.new_ledger;
  // A D field in the date's place holds the year with its century; any
  // other field there (or none: the size check alone lets such a table in)
  // is converted by position, from the buffer's text.
  const bool stored = FieldType(kOldLedgerDateField) == 'D';
  const bool number = FieldType(kLedgerAmountField) == 'N';
  WriteBehind writing("TEPLEDGR.DBF");
  while (!Eof()) {
    if (++counts.read % 65536 == 0) writing.Nudge();
    // The buffer's date text has a two-digit year; the stored text keeps
    // the century, and a ten-character text carries it into the new table.
    std::string stored_date = stored ? RawField(kOldLedgerDateField) : std::string();
    std::string date =
        stored ? support::DateToLongText(stored_date) : std::string(old_ledger.date.View());
    // A stored text that does not read as a number gives 0 in the buffer;
    // one with more decimals than the new field keeps is rounded.
    const std::string amount = number ? RawField(kLedgerAmountField) : std::string();
    const bool readable = IsReadableNumber(amount);
    const bool rounded = readable && HasMoreDecimals(amount, kAmountDecimals);
    if (readable) counts.before[0] += old_ledger.amount.Value();
    Select(kNewLedgerArea);
    ClearRecord();
    new_ledger.deleted = old_ledger.deleted;
    new_ledger.acctno = old_ledger.acctno;
    new_ledger.refnum = old_ledger.refnum;
    new_ledger.units = old_ledger.units;
    new_ledger.cdj = old_ledger.cdj;
    new_ledger.desc = old_ledger.desc;
    new_ledger.amount = old_ledger.amount;
    new_ledger.bankcode = old_ledger.bankcode;
    new_ledger.date.Set(date);
    const std::int16_t period = PeriodOfEntry(support::MonthOfDate(date));
    new_ledger.period.Set(period);
    Append();
    ++counts.written;
    if (new_ledger.deleted != 0) ++counts.deleted;
    if (readable) {
      counts.after[0] += new_ledger.amount.Value();
      if (rounded) TallyRounding(amount, RawField(kLedgerAmountField), counts.rounding);
    } else {
      CarryOver(amount, kLedgerAmountField, kAmountLength, Where(counts, old_ledger), "AMOUNT",
                counts);
    }
    if (period == kUnassignedPeriod) {
      ++counts.unassigned;
      counts.notes.push_back(Where(counts, old_ledger) + ": PERIOD 0, its date \"" +
                             (stored ? stored_date : date) + "\" gives no month");
    }
    Select(kOldLedgerArea);
    SKIP(1);
  }
}

}  // namespace convert
