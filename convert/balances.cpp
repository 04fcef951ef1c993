// BALANCES -> TEPBALNC: the monthly amounts into fiscal order.
#include <string>

#include "convert/areas.h"
#include "convert/carried_amounts.h"
#include "convert/conversions.h"
#include "convert/periods.h"
#include "dbase/dbase.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;

namespace {

constexpr int kAmountLength = 15;  // TEPBALNC's N(15,2)
constexpr const char* kColumns[13] = {"BALFWD", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL",    "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

void ConvertBalances(RecordBuffers& buffers, ConversionCounts& counts) {
  const BalanceRecord& old_balance = buffers.old_balance;
  BalanceRecord& new_balance = buffers.new_balance;
  while (!Eof()) {
    ++counts.read;
    // Where each old amount goes: index 0 (BALFWD) stays, calendar month m
    // goes to fiscal period PeriodOfMonth[m]. Months without a period (no
    // valid fiscal start) are never reached: the run refuses such a setup
    // before any table is written.
    int target[13] = {0};
    std::string unreadable[13];
    bool any_unreadable = false;
    for (int i = 0; i < 13; ++i) {
      target[i] = i == 0 ? 0 : PeriodOfMonth[i];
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

}  // namespace convert
