// Record buffers of every table the converter opens. Each is a packed image
// of its table's fields in order, after the deletion flag; USE refuses a
// table whose field list needs another size, so the sizes are fixed here.
#pragma once

#include <cstdint>

#include "dbase/engine.h"

namespace convert {

using dbase::DateSlot;
using dbase::DeletionFlag;
using dbase::Int32Slot;
using dbase::Real48;
using dbase::TextSlot;

#pragma pack(push, 1)

// RUVSETUP: the ten setup fields of the old product.
struct OldSetupRecord {
  DeletionFlag deleted;
  TextSlot<40> name;
  TextSlot<40> addr1;
  TextSlot<40> addr2;
  TextSlot<40> city;
  TextSlot<12> phone;
  TextSlot<1> monitor;
  TextSlot<36> printcode;
  TextSlot<6> branch;
  TextSlot<4> pyear;
  TextSlot<2> pmonth;
};

// TEPSETUP: the same ten fields and FISCAL, the first month of the fiscal year.
struct SetupRecord : OldSetupRecord {
  Int32Slot fiscal;
};

// The four tables copied unchanged: only their size matters, the copy
// goes byte for byte past the buffer.
template <int Size>
struct OpaqueRecord {
  DeletionFlag deleted;
  std::uint8_t fields[Size - 1];
};
using AccountsRecord = OpaqueRecord<41>;
using BudgetRecord = OpaqueRecord<80>;
using ChecksRecord = OpaqueRecord<64>;
using SubAccountsRecord = OpaqueRecord<36>;

// BALANCES and TEPBALNC alike: index 0 is the balance brought forward,
// 1..12 the monthly amounts (calendar months in the old table, fiscal
// periods in the new one).
struct BalanceRecord {
  DeletionFlag deleted;
  TextSlot<6> acctno;
  Real48 amount[13];
};

// LEDGER, by position.
struct OldLedgerRecord {
  DeletionFlag deleted;
  TextSlot<6> acctno;
  TextSlot<6> refnum;
  TextSlot<6> units;
  TextSlot<1> cdj;
  TextSlot<20> desc;
  Real48 amount;
  TextSlot<6> bankcode;
  DateSlot date;
};

// TEPLEDGR: the old entry and its fiscal PERIOD.
struct LedgerRecord : OldLedgerRecord {
  Int32Slot period;
};

#pragma pack(pop)

static_assert(sizeof(AccountsRecord) == 41);
static_assert(sizeof(BudgetRecord) == 80);
static_assert(sizeof(ChecksRecord) == 64);
static_assert(sizeof(SubAccountsRecord) == 36);
static_assert(sizeof(BalanceRecord) == 86);
static_assert(sizeof(OldLedgerRecord) == 69);
static_assert(sizeof(LedgerRecord) == 73);
static_assert(sizeof(OldSetupRecord) == 232);
static_assert(sizeof(SetupRecord) == 236);
// A new record is the old one with its own field after it, byte for byte.
static_assert(sizeof(SetupRecord) == sizeof(OldSetupRecord) + sizeof(Int32Slot));
static_assert(sizeof(LedgerRecord) == sizeof(OldLedgerRecord) + sizeof(Int32Slot));

// Every record buffer of one run. USE binds a buffer to its table and the
// engine fills and reads it until the area is closed, so one instance lives
// for the whole run (see ConversionRun).
struct RecordBuffers {
  OldSetupRecord old_setup;  // RUVSETUP
  SetupRecord setup;         // TEPSETUP
  AccountsRecord accounts;
  BudgetRecord budget;
  ChecksRecord checks;
  SubAccountsRecord sub_accounts;
  BalanceRecord old_balance;   // BALANCES
  BalanceRecord new_balance;   // TEPBALNC
  OldLedgerRecord old_ledger;  // LEDGER
  LedgerRecord new_ledger;     // TEPLEDGR
};

// Field numbers the conversions read or write as stored text.
constexpr int kOldLedgerDateField = 8;       // its stored text keeps the century
constexpr int kLedgerAmountField = 6;        // AMOUNT, old and new alike
constexpr int kBalanceFirstAmountField = 2;  // BALFWD, then the twelve months or periods

}  // namespace convert
