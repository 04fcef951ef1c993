// Run by ctest only, under faketime with a frozen time: the real host clock
// path of the date and clock operations, no host call replaced.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/screen/bios.h"
#include "support/country.h"

namespace {

TEST(FakedClock, CenturyAndTicksFromTheHostClock) {
  const char* century = getenv("EXPECT_CENTURY");
  const char* ticks = getenv("EXPECT_TICKS");
  ASSERT_NE(century, nullptr);
  ASSERT_NE(ticks, nullptr);
  EXPECT_EQ(support::CenturyPrefix(), century);
  EXPECT_EQ(support::TextToDate(support::DateOrder::kAmerican, "12/31/99"),
            std::string(century) + "991231");
  support::SyncBiosClock();
  EXPECT_EQ(bios::Data().timer_ticks, std::stoul(ticks));
}

}  // namespace
