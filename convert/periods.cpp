/*
 * Builds and reads one shared month-to-period table; until BuildPeriodOfMonth has run,
 * PeriodOfEntry gives 0 for every month.
 */
#include "convert/periods.h"

namespace convert {

PeriodTable& Periods() {
  static PeriodTable table;
  return table;
}

bool BuildPeriodOfMonth(std::int32_t fiscal) {
  std::int16_t* period_of_month = Periods().of_month;
  period_of_month[13] = 13;
  bool valid = fiscal >= 1 && fiscal <= 12;
  // With fiscal 7, month 7 gives 12 % 12 + 1 = 1 and month 6 gives 11 + 1 = 12.
  for (int m = 1; m <= 12; ++m)
    period_of_month[m] =
        valid ? static_cast<std::int16_t>((m - fiscal + 12) % 12 + 1) : kUnassignedPeriod;
  return valid;
}

std::int16_t PeriodOfEntry(std::uint8_t month) {
  return month >= 1 && month <= 13 ? PeriodOfMonth(month) : kUnassignedPeriod;
}

}  // namespace convert
