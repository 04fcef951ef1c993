// BALANCES -> TEPBALNC: the monthly amounts into fiscal order.
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/areas.h"
#include "convert/carried_amounts.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "convert/raw_conversion.h"
#include "dbase/dbase.h"
#include "platform/dos/dos.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;
using namespace dbase::halting;

namespace {

constexpr int kAmountLength = 15;  // TEPBALNC's N(15,2)
constexpr const char* kColumns[13] = {"BALFWD", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL",    "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr std::size_t kFields = 14;  // ACCTNO and the thirteen amounts

// The layouts the raw path takes: ACCTNO of the same length in both, then
// thirteen amounts with decimals; and a period for every month.
bool RawPathFits(const TableView& old_table, const TableView& new_table) {
  if (old_table.fields.size() != kFields || new_table.fields.size() != kFields) return false;
  for (std::size_t i = 0; i < kFields; ++i) {
    const FieldDescriptor& from = old_table.fields[i];
    const FieldDescriptor& to = new_table.fields[i];
    const char type = i == 0 ? 'C' : 'N';
    if (from.type != type || to.type != type) return false;
    if (i == 0 && from.length != to.length) return false;
    if (i > 0 && (from.decimals == 0 || to.decimals == 0)) return false;
  }
  bool taken[13] = {true};
  for (int m = 1; m <= 12; ++m) {
    const int p = PeriodOfMonth(m);
    if (p < 1 || p > 12 || taken[p]) return false;
    taken[p] = true;
  }
  return true;
}

// About 1.2 MB of a chunk's buffers and totals (13 amounts a record), as
// the ledger's.
constexpr std::int32_t kRecordsPerChunk = 2048;

// One balance from its raw BALANCES record to its raw TEPBALNC record; the
// totals before by old column, after by new column.
void ConvertBalance(const RecordPair& record, ChunkTotals& part) {
  ConversionCounts& counts = part.counts;
  const std::span<const FieldDescriptor> from = record.from, to = record.to;
  const std::uint8_t* raw = record.old_record;
  std::uint8_t* balance = record.new_record;
  std::memcpy(FieldText(balance, to[0]), FieldText(raw, from[0]).data(), to[0].length);
  // Index 0 (BALFWD) stays, calendar month m goes to fiscal period
  // PeriodOfMonth(m).
  for (int i = 0; i < 13; ++i) {
    const int target = i == 0 ? 0 : PeriodOfMonth(i);
    const FieldDescriptor& field = to[std::size_t(1 + target)];
    const std::string_view stored = FieldText(raw, from[std::size_t(1 + i)]);
    const std::size_t old_at = std::size_t(i) * record.records + record.index,
                      new_at = std::size_t(target) * record.records + record.index;
    if (CarryNumber(stored, field, FieldText(balance, field), &part.before[old_at],
                    &part.after[new_at]))
      continue;
    part.before[old_at] = part.after[new_at] = 0.0;  // left out of the totals
    const std::string where = "BALANCES record " + std::to_string(counts.read) + " (ACCTNO " +
                              std::string(FieldText(raw, from[0])) + ")";
    const std::string name =
        i == 0 ? std::string("BALFWD")
               : std::string(kColumns[i]) + " (TEPBALNC " + kColumns[target] + ")";
    CarryOverInto(stored, FieldText(balance, field), field.length, where, name, counts);
  }
}

void ConvertRaw(WorkAreas& areas, const TablePair& tables, ConversionCounts& counts) {
  ConvertRawInChunks(areas, kOldBalancesArea, kNewBalancesArea, tables, kRecordsPerChunk, 13,
                     counts, ConvertBalance, [](const ConversionCounts&) {});
}

// Field by field through the record buffers, for any other layout.
void ConvertThroughBuffers(RecordBuffers& buffers, ConversionCounts& counts);

}  // namespace

void ConvertBalances(WorkAreas& areas, RecordBuffers& buffers, ConversionCounts& counts) {
  const TablePair tables = DescribeBoth(areas, kOldBalancesArea, kNewBalancesArea);
  if (RawPathFits(tables.old_table, tables.new_table))
    ConvertRaw(areas, tables, counts);
  else
    ConvertThroughBuffers(buffers, counts);
}

namespace {

void ConvertThroughBuffers(RecordBuffers& buffers, ConversionCounts& counts) {
  const BalanceRecord& old_balance = buffers.old_balance;
  BalanceRecord& new_balance = buffers.new_balance;
  while (!Eof()) {
    ++counts.read;
    // Where each old amount goes: index 0 (BALFWD) stays, calendar month m
    // goes to fiscal period PeriodOfMonth(m). Months without a period (no
    // valid fiscal start) are never reached: the run refuses such a setup
    // before any table is written.
    int target[13] = {0};
    std::string unreadable[13];
    bool any_unreadable = false;
    for (int i = 0; i < 13; ++i) {
      target[i] = i == 0 ? 0 : PeriodOfMonth(i);
      // Only a 0 in the buffer can stand for a text that does not read.
      std::string stored;
      if (old_balance.amount[i].Value() == 0.0) stored = RawField(kBalanceFirstAmountField + i);
      if (IsReadableNumber(stored)) {
        counts.before[i] += old_balance.amount[i].Value();
      } else {
        unreadable[i] = std::move(stored);
        any_unreadable = true;
      }
    }
    Select(kNewBalancesArea);
    ClearRecord();
    new_balance.deleted = old_balance.deleted;
    new_balance.acctno = old_balance.acctno;
    for (int i = 0; i < 13; ++i)
      if (target[i] >= 0 && target[i] <= 12) new_balance.amount[target[i]] = old_balance.amount[i];
    Append();
    ++counts.written;
    if (new_balance.deleted != 0) ++counts.deleted;
    bool carried[13] = {false};
    if (any_unreadable) {
      const std::string where = "BALANCES record " + std::to_string(counts.read) + " (ACCTNO " +
                                std::string(old_balance.acctno.View()) + ")";
      for (int i = 0; i < 13; ++i) {
        if (unreadable[i].empty() || target[i] < 0 || target[i] > 12) continue;
        carried[target[i]] = true;
        const std::string name =
            i == 0 ? std::string("BALFWD")
                   : std::string(kColumns[i]) + " (TEPBALNC " + kColumns[target[i]] + ")";
        CarryOver(unreadable[i], kBalanceFirstAmountField + target[i], kAmountLength, where, name,
                  counts);
      }
    }
    for (int p = 0; p < 13; ++p)
      if (!carried[p]) counts.after[p] += new_balance.amount[p].Value();
    Select(kOldBalancesArea);
    SKIP(1);
  }
}

}  // namespace

}  // namespace convert
