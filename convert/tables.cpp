// The field lists of TEPSETUP, TEPLEDGR and TEPBALNC, each checked against
// its record buffer when the program is built.
#include "convert/tables.h"

#include <cstdint>
#include <span>

#include "convert/buffers.h"
#include "dbase/engine.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;
using namespace dbase::halting;

namespace {

struct FieldRow {
  const char* name;
  char type;
  std::uint8_t length;
  std::uint8_t decimals;
};

constexpr FieldRow kSetupFields[] = {
    {"NAME", 'C', 40, 0},  {"ADDR1", 'C', 40, 0},  {"ADDR2", 'C', 40, 0},     {"CITY", 'C', 40, 0},
    {"PHONE", 'C', 12, 0}, {"MONITOR", 'C', 1, 0}, {"PRINTCODE", 'C', 36, 0}, {"BRANCH", 'C', 6, 0},
    {"PYEAR", 'C', 4, 0},  {"PMONTH", 'C', 2, 0},  {"FISCAL", 'N', 2, 0},
};

// DATE is declared 10 wide; the engine writes a D field 8 wide.
constexpr FieldRow kLedgerFields[] = {
    {"ACCTNO", 'C', 6, 0},   {"REFNUM", 'C', 6, 0}, {"UNITS", 'C', 6, 0},
    {"CDJ", 'C', 1, 0},      {"DESC", 'C', 20, 0},  {"AMOUNT", 'N', 11, 2},
    {"BANKCODE", 'C', 6, 0}, {"DATE", 'D', 10, 0},  {"PERIOD", 'N', 2, 0},
};

constexpr FieldRow kBalanceFields[] = {
    {"ACCTNO", 'C', 6, 0}, {"BALFWD", 'N', 15, 2}, {"JAN", 'N', 15, 2}, {"FEB", 'N', 15, 2},
    {"MAR", 'N', 15, 2},   {"APR", 'N', 15, 2},    {"MAY", 'N', 15, 2}, {"JUN", 'N', 15, 2},
    {"JUL", 'N', 15, 2},   {"AUG", 'N', 15, 2},    {"SEP", 'N', 15, 2}, {"OCT", 'N', 15, 2},
    {"NOV", 'N', 15, 2},   {"DEC", 'N', 15, 2},
};

// The record buffer a field list needs, as the engine's USE works it out
// (a field of a fixed length counted with the length the engine writes).
template <std::size_t N>
constexpr std::size_t BufferSizeOf(const FieldRow (&rows)[N]) {
  std::size_t size = 1;
  for (const FieldRow& row : rows)
    size += std::size_t(SlotBytes(row.type, FindFieldType(row.type)->fixed_length != 0
                                                ? FindFieldType(row.type)->fixed_length
                                                : row.length,
                                  row.decimals));
  return size;
}

static_assert(BufferSizeOf(kSetupFields) == sizeof(SetupRecord));
static_assert(BufferSizeOf(kLedgerFields) == sizeof(LedgerRecord));
static_assert(BufferSizeOf(kBalanceFields) == sizeof(BalanceRecord));

void CreateTable(CreateSpace& space, std::string_view file, std::span<const FieldRow> rows) {
  int count = 0;
  for (const FieldRow& row : rows)
    space.fields[count++] = MakeField(row.name, row.type, row.length, row.decimals);
  CreateDbf(space.handle, file, static_cast<std::uint8_t>(count), space.fields);
}

}  // namespace

void CreateSetupTable(CreateSpace& space, std::string_view file) {
  CreateTable(space, file, kSetupFields);
}
void CreateLedgerTable(CreateSpace& space, std::string_view file) {
  CreateTable(space, file, kLedgerFields);
}
void CreateBalancesTable(CreateSpace& space, std::string_view file) {
  CreateTable(space, file, kBalanceFields);
}

}  // namespace convert
