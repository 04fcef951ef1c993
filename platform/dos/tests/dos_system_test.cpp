// System services: version, environment, clock, "$" texts.
#include <cstdlib>

#include "platform/host/host.h"
#include "platform/dos/tests/dos_fixture.h"

namespace {

// A setting is taken whole or not at all: "4.x" gives the default 5.0, not 4.0, and a major number
// of 0 is refused too. The minor number is read as written, so "3.3" is 3 and not 30, and a
// missing one is 0.
TEST(System, DosVersionAndItsOverride) {
  const struct {
    const char* setting;
    int major, minor;
  } cases[] = {
      {nullptr, 5, 0}, {"2.11", 2, 11}, {"3.3", 3, 3}, {"6", 6, 0},
      {"", 5, 0},      {"x", 5, 0},     {"4.x", 5, 0}, {"0.5", 5, 0},
  };
  for (const auto& c : cases) {
    if (c.setting) {
      setenv("DOS_VERSION", c.setting, 1);
    } else {
      unsetenv("DOS_VERSION");
    }
    // Asked afresh in each round, so a version remembered from the first call would fail here.
    const dos::Version version = dos::DosVersion();
    EXPECT_EQ(version.major, c.major) << (c.setting ? c.setting : "unset");
    EXPECT_EQ(version.minor, c.minor) << (c.setting ? c.setting : "unset");
  }
  unsetenv("DOS_VERSION");
  setenv("COUNTRY", "049", 1);
  EXPECT_EQ(dos::GetEnv("COUNTRY"), "049");
  unsetenv("COUNTRY");
  EXPECT_EQ(dos::GetEnv("COUNTRY"), "");
}

TEST(System, DateAndTimeFromTheHostClock) {
  // 1999-12-31 23:59:58.937 UTC, a Friday.
  platform::host::ScopedHostCall clock(&platform::host::HostCalls::clock_gettime, [](clockid_t, struct timespec* now) {
    now->tv_sec = 946684798;
    now->tv_nsec = 937000000;
    return 0;
  });
  // UTC stands in for the host's time zone; otherwise the expected hour and date would depend on
  // where the test runs.
  platform::host::ScopedHostCall local(&platform::host::HostCalls::localtime_r, [](const time_t* when, struct tm* out) {
    return gmtime_r(when, out);
  });
  const dos::Date date = dos::GetDate();
  EXPECT_EQ(date.year, 1999);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 31);
  // Days count from Sunday as 0, so Friday is 5.
  EXPECT_EQ(date.weekday, 5);
  const dos::Time time = dos::GetTime();
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 58);
  // Cut, not rounded: 937 ms is 93.7 hundredths and gives 93.
  EXPECT_EQ(time.hundredths, 93);
}

TEST(System, DollarTextStopsAtTheDollar) {
  std::string written;
  platform::host::ScopedHostCall capture(
      &platform::host::HostCalls::write, [&](int fd, const void* bytes, size_t count) {
        if (fd != 1) return platform::host::RealHost().write(fd, bytes, count);
        // The 15 bytes before the dollar need at least five calls.
        const size_t taken = count > 3 ? 3 : count;  // short writes are continued
        written.append(static_cast<const char*>(bytes), taken);
        return static_cast<ssize_t>(taken);
      });
  dos::WriteDollarText("Insert disk 2\r\n$ and not this");
  dos::WriteDollarText("no dollar at all");
  EXPECT_EQ(written, "Insert disk 2\r\nno dollar at all");
}

}  // namespace
