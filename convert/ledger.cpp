// LEDGER -> TEPLEDGR: every entry with its fiscal period.
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/amount_rounding.h"
#include "convert/areas.h"
#include "convert/carried_amounts.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "convert/raw_conversion.h"
#include "convert/work_files.h"
#include "dbase/dbase.h"
#include "platform/dos/dos.h"
#include "support/country.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;
using namespace dbase::halting;

namespace {

constexpr int kAmountLength = 11;  // TEPLEDGR's N(11,2)
constexpr int kAmountDecimals = 2;

std::string Where(const ConversionCounts& counts, std::string_view refnum) {
  return "LEDGER record " + std::to_string(counts.read) + " (REFNUM " + std::string(refnum) + ")";
}
std::string Where(const ConversionCounts& counts, const OldLedgerRecord& entry) {
  return Where(counts, entry.refnum.View());
}

constexpr std::string_view kOldTypes = "CCCCCNCD";               // by position
constexpr std::string_view kNewTypes = "CCCCCNCDN";              // and PERIOD
constexpr int kRefnum = 1, kAmount = 5, kDate = 7, kPeriod = 8;  // 0-based

// The layouts the raw path takes: the old entry's fields and the new
// table's in the same positions, texts of the same lengths, amounts with
// decimals, dates of eight, PERIOD without decimals.
bool RawPathFits(const TableView& old_table, const TableView& new_table) {
  if (old_table.fields.size() != kOldTypes.size() || new_table.fields.size() != kNewTypes.size())
    return false;
  if (new_table.fields[kPeriod].type != 'N' || new_table.fields[kPeriod].decimals != 0)
    return false;
  for (std::size_t i = 0; i < kOldTypes.size(); ++i) {
    const FieldDescriptor& to = new_table.fields[i];
    if (to.type != kNewTypes[i]) return false;
    const FieldDescriptor& from = old_table.fields[i];
    if (from.type != kOldTypes[i]) return false;
    switch (ValueKindOf(from.type)) {
      case ValueKind::kText:
        if (from.length != to.length) return false;
        break;
      case ValueKind::kNumber:
        if (from.decimals == 0 || to.decimals == 0) return false;
        break;
      case ValueKind::kDate:
        if (from.length != 8 || to.length != 8) return false;
        break;
      case ValueKind::kLogical:
      case ValueKind::kMemo: break;
    }
  }
  return true;
}

// About 1.2 MB of a chunk's buffers and totals: large enough that handing
// a chunk to a worker and waking it is a small part of its time.
constexpr std::int32_t kEntriesPerChunk = 8192;

// The disk is handed the ledger's new records each time about 1 MB more of
// them is written, so that little is left for its commit at the end (a
// church's ledger of 50,000 entries is handed most of it by then).
constexpr std::int32_t kEntriesPerNudge = 16384;

// One entry from its raw LEDGER record to its raw TEPLEDGR record,
// AMOUNT's totals in column 0.
void ConvertEntry(const RecordPair& record, ChunkTotals& part) {
  ConversionCounts& counts = part.counts;
  const std::span<const FieldDescriptor> from = record.from, to = record.to;
  const std::uint8_t* raw = record.old_record;
  std::uint8_t* entry = record.new_record;
  for (std::size_t i = 0; i < kOldTypes.size(); ++i)
    if (kOldTypes[i] == 'C')
      std::memcpy(FieldText(entry, to[i]), FieldText(raw, from[i]).data(), to[i].length);
  double before = 0, after = 0;
  const std::string_view amount = FieldText(raw, from[kAmount]);
  const bool readable =
      CarryNumber(amount, to[kAmount], FieldText(entry, to[kAmount]), &before, &after);
  if (!readable)
    CarryOverInto(amount, FieldText(entry, to[kAmount]), to[kAmount].length,
                  Where(counts, FieldText(raw, from[kRefnum])), "AMOUNT", counts);
  const std::string_view date = FieldText(raw, from[kDate]);
  CarryDate(date, FieldText(entry, to[kDate]));
  const std::int16_t period = PeriodOfEntry(support::MonthOfStoredDate(date));
  StoreWhole(period, to[kPeriod], FieldText(entry, to[kPeriod]));
  const std::size_t r = record.index;
  part.before[r] = readable ? before : 0.0;
  part.after[r] = readable ? after : 0.0;
  if (readable && HasMoreDecimals(amount, kAmountDecimals))
    TallyRounding(amount, std::string_view(FieldText(entry, to[kAmount]), to[kAmount].length),
                  counts.rounding);
  if (period == kUnassignedPeriod) {
    ++counts.unassigned;
    counts.notes.push_back(Where(counts, FieldText(raw, from[kRefnum])) +
                           ": PERIOD 0, its date \"" + std::string(date) + "\" gives no month");
  }
}

void ConvertRaw(WorkAreas& areas, const TablePair& tables, ConversionCounts& counts) {
  WriteBehind writing("TEPLEDGR.DBF");
  std::int32_t seen = counts.read;
  ConvertRawInChunks(areas, kOldLedgerArea, kNewLedgerArea, tables, kEntriesPerChunk, 1, counts,
                     ConvertEntry, [&](const ConversionCounts& merged) {
                       if (seen / kEntriesPerNudge != merged.read / kEntriesPerNudge) writing.Nudge();
                       seen = merged.read;
                     });
}

// Field by field through the record buffers (their date texts in `order`),
// for any other layout.
void ConvertThroughBuffers(RecordBuffers& buffers, support::DateOrder order,
                           ConversionCounts& counts);

}  // namespace

void ConvertLedger(WorkAreas& areas, RecordBuffers& buffers, ConversionCounts& counts) {
  const TablePair tables = DescribeBoth(areas, kOldLedgerArea, kNewLedgerArea);
  if (RawPathFits(tables.old_table, tables.new_table))
    ConvertRaw(areas, tables, counts);
  else
    ConvertThroughBuffers(buffers, DateOrderOf(areas), counts);
}

namespace {

void ConvertThroughBuffers(RecordBuffers& buffers, support::DateOrder order,
                           ConversionCounts& counts) {
  const OldLedgerRecord& old_ledger = buffers.old_ledger;
  LedgerRecord& new_ledger = buffers.new_ledger;
  // A D field in the date's place holds the year with its century; any
  // other field there (or none: the size check alone lets such a table in)
  // is converted by position, from the buffer's text.
  const bool stored = ValueKindOf(FieldType(kOldLedgerDateField)) == ValueKind::kDate;
  const bool number = ValueKindOf(FieldType(kLedgerAmountField)) == ValueKind::kNumber;
  WriteBehind writing("TEPLEDGR.DBF");
  while (!Eof()) {
    if (++counts.read % kEntriesPerNudge == 0) writing.Nudge();
    // The buffer's date text has a two-digit year; the stored text keeps
    // the century, and a ten-character text carries it into the new table.
    std::string stored_date = stored ? RawField(kOldLedgerDateField) : std::string();
    std::string date =
        stored ? support::DateToLongText(order, stored_date) : std::string(old_ledger.date.View());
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
    const std::int16_t period = PeriodOfEntry(support::MonthOfDate(order, date));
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

}  // namespace

}  // namespace convert
