// The month-to-period table: calendar month -> fiscal period.
#pragma once

#include <cstdint>

namespace convert {

// The run's month-to-period table, built once from the fiscal year's first
// month before any table is converted. Entries 1..13; entry 0 is unused.
// Month 13 (the year-end adjustments) is always period 13.
struct PeriodTable {
  std::int16_t of_month[14] = {};
};
PeriodTable& Periods();

// The fiscal period of calendar month `month` (0..13) in the run's table.
inline std::int16_t PeriodOfMonth(int month) { return Periods().of_month[month]; }

// A ledger entry whose date gives no month 1..13 gets this period: TEP
// shows period 0 as not yet assigned, so the entry stays visible and can be
// put right there, instead of mixing with a real period's figures.
constexpr std::int16_t kUnassignedPeriod = 0;

// True when `fiscal` is a month 1..12; entries 1..12 are then set so that
// month `fiscal` is period 1. Otherwise they are left at kUnassignedPeriod.
bool BuildPeriodOfMonth(std::int32_t fiscal);

// The period of a ledger entry dated in `month`.
std::int16_t PeriodOfEntry(std::uint8_t month);

}  // namespace convert
