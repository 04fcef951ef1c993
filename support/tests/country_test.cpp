// Country detection, date texts, month of a date and the clock set-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "platform/screen/bios.h"
#include "platform/host/host.h"
#include "support/country.h"

namespace {

// The host clock stands still at a chosen UTC moment.
class FixedClock {
 public:
  // Replaces two host calls: clock_gettime reports the chosen moment, and localtime_r answers in
  // UTC, so the time zone of the machine running the tests cannot shift the date or hour. The
  // lambda captures the arguments by value because it is called after the constructor has
  // returned.
  FixedClock(int year, int month, int day, int hour, int minute, int second, int hundredths)
      : clock_(&platform::host::HostCalls::clock_gettime,
               [=](clockid_t, struct timespec* now) {
                 struct tm parts {};
                 // struct tm counts years from 1900 and months from 0: June 1993 is 93 and 5.
                 parts.tm_year = year - 1900;
                 parts.tm_mon = month - 1;
                 parts.tm_mday = day;
                 parts.tm_hour = hour;
                 parts.tm_min = minute;
                 parts.tm_sec = second;
                 now->tv_sec = timegm(&parts);
                 // One hundredth is 10,000,000 nanoseconds, so 92 becomes 920,000,000.
                 now->tv_nsec = hundredths * 10000000L;
                 return 0;
               }),
        local_(&platform::host::HostCalls::localtime_r,
               [](const time_t* when, struct tm* out) { return gmtime_r(when, out); }) {}

 private:
  // Held as members, the two replacements live exactly as long as the FixedClock, so a test must
  // keep the object in scope while it checks.
  platform::host::ScopedHostCall<decltype(platform::host::HostCalls::clock_gettime)> clock_;
  platform::host::ScopedHostCall<decltype(platform::host::HostCalls::localtime_r)> local_;
};

class Dates : public ::testing::Test {
 protected:
  // The country settings are shared by the whole process; resetting them after each test of this
  // fixture keeps a change from reaching the next one.
  void TearDown() override {
    support::Country().index = 0;
    support::Country().date_order = support::DateOrder::kAmerican;
  }
};

// DetectCountry drops blanks, takes three characters, strips leading zeros and wants a whole
// match. So "044,850" gives "044", then "44", index 2, while "44,850" gives "44,", which matches
// nothing. "0044" is cut to "004" and "00049" to "000", and both end at 0.
TEST(Country, CodesFromTheEnvironment) {
  const struct {
    const char* value;
    int index;
  } cases[] = {
      {nullptr, 0},   {"", 0},     {"1", 0},   {"44", 2},  {"39", 3},  {"33", 4},    {"49", 5},
      {"34", 6},      {"049", 5},  {"001", 0}, {"0", 0},   {"4 9", 5}, {" 3 4 ", 6}, {"44,850", 0},
      {"044,850", 2}, {"0044", 0}, {"7", 0},   {"490", 0}, {"abc", 0}, {"00049", 0},
  };
  for (const auto& c : cases) {
    // A null value stands for a variable that is not set at all, as opposed to one set to an empty
    // text.
    if (c.value) {
      setenv("COUNTRY", c.value, 1);
    } else {
      unsetenv("COUNTRY");
    }
    // 9 is no country's index, so the cases that expect 0 also prove that DetectCountry writes
    // both fields.
    support::Country().index = 9;
    support::Country().date_order = support::DateOrder(9);
    support::DetectCountry();
    EXPECT_EQ(support::Country().index, c.index) << (c.value ? c.value : "unset");
    EXPECT_EQ(support::Country().date_order, support::DateOrder(c.index))
        << (c.value ? c.value : "unset");
  }
  // The environment belongs to the process, so the variable must not stay behind for later tests.
  unsetenv("COUNTRY");
}

TEST_F(Dates, TextsUnderEveryOrder) {
  // With today in 1993 the two-digit "91" gets the century 19, and the short and long texts lead
  // to the same stored date.
  FixedClock clock(1993, 6, 1, 9, 0, 0, 0);
  const struct {
    int order;
    const char* text;
    const char* long_text;
    const char* blank;
  } cases[] = {
      {0, "03/15/91", "03/15/1991", "  /  /  "}, {2, "15/03/91", "15/03/1991", "  /  /  "},
      {3, "15-03-91", "15-03-1991", "  -  -  "}, {4, "15.03.91", "15.03.1991", "  .  .  "},
      {5, "15.03.91", "15.03.1991", "  .  .  "}, {6, "15.03.91", "15.03.1991", "  .  .  "},
  };
  for (const auto& c : cases) {
    const auto order = support::DateOrder(c.order);
    EXPECT_EQ(support::DateToText(order, "19910315"), c.text) << c.order;
    EXPECT_EQ(support::DateToLongText(order, "19910315"), c.long_text) << c.order;
    EXPECT_EQ(support::DateToText(order, "        "), c.blank) << c.order;
    // The long form has room for four year digits, so a blank date ends in two more blanks than
    // the short one.
    EXPECT_EQ(support::DateToLongText(order, "        "), std::string(c.blank) + "  ") << c.order;
    EXPECT_EQ(support::TextToDate(order, c.text), "19910315") << c.order;
    EXPECT_EQ(support::TextToDate(order, c.long_text), "19910315") << c.order;
    // Were the century taken from the clock, 1899 would come back as 1999.
    EXPECT_EQ(support::TextToDate(order, support::DateToLongText(order, "18991231")), "18991231")
        << c.order;  // the century kept
    EXPECT_EQ(support::DateToText(
                  order, support::TextToDate(order, support::DateToLongText(order, "20000101"))),
              support::DateToText(order, "20000101"))
        << c.order;
    // Blank texts with the separators of other orders count as empty too; the order given plays no
    // part in that.
    for (const char* blank :
         {"", "        ", "          ", "  /  /  ", "  -  -  ", "  .  .  ", "  .  .    "}) {
      EXPECT_EQ(support::TextToDate(order, blank), "        ") << c.order << " '" << blank << "'";
    }
  }
}

// Two-digit years get the current century whatever they are: in 2026 "91" is stored as 2091, and
// only the ten-character form can say 1991. Each clock has its own block, so one is gone before
// the next is set.
TEST_F(Dates, CenturyComesFromTodayWithoutAWindow) {
  {
    FixedClock clock(1999, 12, 31, 23, 59, 59, 0);
    EXPECT_EQ(support::CenturyPrefix(), "19");
    EXPECT_EQ(support::TextToDate(support::DateOrder::kAmerican, "01/01/00"), "19000101");
  }
  {
    FixedClock clock(2026, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(support::CenturyPrefix(), "20");
    EXPECT_EQ(support::TextToDate(support::DateOrder::kAmerican, "03/15/91"), "20910315");
    EXPECT_EQ(support::TextToDate(support::DateOrder::kAmerican, "03/15/1991"), "19910315");
  }
  // Malformed texts are taken by position and padded to eight characters.
  EXPECT_EQ(support::TextToDate(support::DateOrder::kAmerican, "1/2"), "1/      ");
}

// Texts of every length are taken apart by position; the century comes in
// front only when year, month and day make six characters.
TEST_F(Dates, TextsOfEveryLengthByPosition) {
  // The clock supplies the 20 in front of two-digit years. Nine characters still count as a short
  // text. At ten, two trailing blanks after a year mean a padded short text ("12/31/99  " gives
  // 2099), but four blanks are a whole blank year and are stored as such.
  FixedClock clock(2026, 6, 1, 9, 0, 0, 0);
  const struct {
    int order;
    const char* text;
    const char* stored;
  } cases[] = {
      {0, "3", "3       "},          {0, "12/3", "123     "},
      {2, "12/3", "312     "},       {0, "12/31", "1231    "},
      {0, "12/31/9", "91231   "},    {0, "12/31/99", "20991231"},
      {0, "12/31/99x", "20991231"},  {0, "12/31/19ab", "19ab1231"},
      {0, "12/31/1999", "19991231"}, {0, "12/31/1999xyz", "19991231"},
      {2, "31/12/1999", "19991231"}, {3, "31-12-99", "20991231"},
      {0, "  /  /  x", "20      "},  {0, "  /  /", "        "},
      {0, "        ", "        "},   {0, "12/31/    ", "    1231"},
      {0, "12/31/99  ", "20991231"}, {2, "31/12/A9 9", "A9 91231"},
  };
  for (const auto& c : cases) {
    const auto order = support::DateOrder(c.order);
    EXPECT_EQ(support::TextToDate(order, c.text), c.stored) << c.order << " '" << c.text << "'";
  }
}

// The month is not checked against 1 to 12: "15.03.91" read in American order gives 15. A
// one-digit month without its leading blank gives 0, because the two characters "3/" are no
// number.
TEST_F(Dates, AmericanOrderAndMonthOfDate) {
  const struct {
    int order;
    const char* text;
    const char* american;
    int month;
  } cases[] = {
      {5, "15.03.91", "03/15/91", 3},
      {0, "03/15/91", "03/15/91", 3},
      {0, "  /  /  ", "  /  /  ", 0},
      {0, " 3/15/91", " 3/15/91", 3},
      {0, "15.03.91", "15.03.91", 15},
      {2, "15/ 3/91", " 3/15/91", 3},
      {3, "15-12-91", "12/15/91", 12},
      {4, "15.04.1993", "04/15/1993", 4},
      {0, "04/15/1993", "04/15/1993", 4},
      {0, "3/15/91", "3/15/91", 0},
      {0, "ab/15/91", "ab/15/91", 0},
      {0, "", "", 0},
      {6, "  .  .  ", "  /  /  ", 0},
      {0, "99/01/01", "99/01/01", 99},
      {4, "1", "/1/", 0},
  };
  for (const auto& c : cases) {
    const auto order = support::DateOrder(c.order);
    std::string text = c.text;
    support::ToAmericanDate(order, text);
    EXPECT_EQ(text, c.american) << c.order << " " << c.text;
    // Takes the original c.text, not the rewritten one, since MonthOfDate finds the month by the
    // order itself.
    EXPECT_EQ(support::MonthOfDate(order, c.text), c.month) << c.order << " " << c.text;
  }
  EXPECT_EQ(support::MonthOfDate(support::DateOrder::kGerman, "15.03.91 and more"),
            3);  // only the first ten characters count
}

// The month of a stored date is the month of its date text, in every date
// order, whatever the stored text holds and however short it is.
TEST_F(Dates, MonthOfAStoredDateIsTheMonthOfItsText) {
  const char alphabet[] = "0123456789 /A";
  // A fixed seed gives the same texts in every run, so a failure can be repeated. The state runs
  // on from one order to the next, so each order gets other texts.
  std::uint64_t state = 99991;
  // Includes order 1, which reads as the American one.
  for (int order = 0; order <= 6; ++order) {
    const auto date_order = support::DateOrder(order);
    for (const char* stored : {"19990715", "20001231", "1999 7 1", "19991301", "", "1999", "19990",
                               "1999 7", "        ", "abcdefgh", "2000-1-1"})
      EXPECT_EQ(support::MonthOfStoredDate(stored),
                support::MonthOfDate(date_order, support::DateToText(date_order, stored)))
          << order << " \"" << stored << "\"";
    for (int i = 0; i < 5000; ++i) {
      std::string stored;
      // A linear congruential step; the unsigned product wraps at 64 bits by design. Its low bits
      // repeat soonest, so the values below are drawn from higher ones.
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The top four bits modulo 10 give lengths 0 to 9: shorter than a stored date, exactly
      // eight, and one too long.
      const int size = int(state >> 60) % 10;
      for (int k = 0; k < size; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The minus 1 leaves out the terminating null of the alphabet.
        stored += alphabet[(state >> 40) % (sizeof alphabet - 1)];
      }
      // ASSERT ends the test at the first mismatch instead of printing up to 5000 for each order.
      ASSERT_EQ(support::MonthOfStoredDate(stored),
                support::MonthOfDate(date_order, support::DateToText(date_order, stored)))
          << order << " \"" << stored << "\"";
    }
  }
}

// Ticks are seconds times 18.2065, cut to a whole number: one hour is 65543.4, so 65543. At
// 23:59:59.91 the product is just under 1573040; a hundredth later it passes it and is held at
// 1573039, the last tick of the day.
TEST(Clock, TickCountFromTheTimeOfDay) {
  const struct {
    int hour, minute, second, hundredths;
    std::uint32_t ticks;
  } cases[] = {
      {0, 0, 0, 0, 0},           {1, 0, 0, 0, 65543},       {12, 0, 0, 0, 786520},
      {23, 59, 59, 91, 1573039}, {23, 59, 59, 92, 1573039},  // would be 1573040: past the BIOS day
      {23, 59, 59, 99, 1573039},
  };
  for (const auto& c : cases) {
    FixedClock clock(1993, 6, 1, c.hour, c.minute, c.second, c.hundredths);
    // A value no case expects, so the midnight case shows that 0 is really written.
    bios::Data().timer_ticks = 12345;
    support::SyncBiosClock();
    EXPECT_EQ(bios::Data().timer_ticks, c.ticks)
        << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
  }
}

}  // namespace
