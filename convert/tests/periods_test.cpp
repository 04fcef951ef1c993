/*
 * Checks how months turn into fiscal periods. BuildPeriodOfMonth sets up a mapping that
 * PeriodOfMonth and PeriodOfEntry then read without being given the fiscal start, so each test
 * builds it before looking anything up.
 */
#include "convert/periods.h"

#include <gtest/gtest.h>

using namespace convert;

namespace {

struct PeriodCase {
  int fiscal;
  std::int16_t periods[12];  // January to December
};

// With a start of 10, January comes three months after October and so is period 4.
constexpr PeriodCase kCases[] = {
    {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {7, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
    {10, {4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3}},
    {12, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}},
};

TEST(PeriodOfMonth, FiscalStartIsPeriodOne) {
  for (const PeriodCase& c : kCases) {
    ASSERT_TRUE(BuildPeriodOfMonth(c.fiscal));
    for (int m = 1; m <= 12; ++m)
      EXPECT_EQ(PeriodOfMonth(m), c.periods[m - 1]) << c.fiscal << "/" << m;
    EXPECT_EQ(PeriodOfMonth(13), 13);
  }
}

TEST(PeriodOfMonth, NoFiscalStartLeavesMonthsUnassigned) {
  // Run in order, the test above leaves a start of 12 built, so a refused start must also drop the
  // earlier mapping.
  for (int fiscal : {0, 13, -1, 99}) {
    EXPECT_FALSE(BuildPeriodOfMonth(fiscal));
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(PeriodOfMonth(m), kUnassignedPeriod);
    EXPECT_EQ(PeriodOfMonth(13), 13);
  }
}

TEST(PeriodOfEntry, MonthsOutsideTheYearGetNoPeriod) {
  BuildPeriodOfMonth(7);
  EXPECT_EQ(PeriodOfEntry(7), 1);
  EXPECT_EQ(PeriodOfEntry(6), 12);
  EXPECT_EQ(PeriodOfEntry(13), 13);
  EXPECT_EQ(PeriodOfEntry(0), kUnassignedPeriod);
  EXPECT_EQ(PeriodOfEntry(14), kUnassignedPeriod);
  EXPECT_EQ(PeriodOfEntry(255), kUnassignedPeriod);
}

}  // namespace
