// Number texts of the field layer: reading and showing them by country.
#include "console/gets.h"
#include "console_fixture.h"

namespace {

using Numbers = ConsoleTest;

// Feeds tables of texts to the converters the editor uses for number fields and compares the
// values. Reading stops at the first blank after a digit, so "12 34" gives 12, and a malformed
// sign such as "--5" gives 0. TextToInt limits 99999 to 32767, yet the eleven-digit text gives 0.
TEST_F(Numbers, TextToInt) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"12", 12},         {"   12", 12}, {"+ 7", 7},       {"-5", -5},       {"1,234", 1234},
      {"$55", 55},        {"12 34", 12}, {"  ", 0},        {"", 0},          {"abc", 0},
      {"5-3", 0},         {"--5", 0},    {"7x", 7},        {"99999", 32767}, {"-40000", -32768},
      {"99999999999", 0}, {"12.75", 12}, {"$1,000", 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console::TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(Numbers, TextToReal) {
  // A second separator spoils the whole text, so "1.2.3" is 0, while a later minus merely ends it
  // and "1-2" is 1.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12.5", 12.5}, {"  12.5", 12.5}, {"+ 2", 2},          {"-.5", -0.5},
      {"- 3", -3},    {".25", 0.25},    {"1,234.5", 1234.5}, {"12.", 12},
      {"1.2.3", 0},   {"$3.5", 3.5},    {"3.5 x", 3.5},      {"-", 0},
      {"", 0},        {"1-2", 1},       {"-12.00", -12},     {"   12  0.00", 12},
      {"abc", 0},     {"1e5", 1},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(console::TextToReal(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(Numbers, CommaCountriesSwapTheSeparators) {
  // Here the comma starts the decimals and the point groups thousands, so "1.234" is the integer
  // 1234.
  Country(3);
  EXPECT_DOUBLE_EQ(console::TextToReal("1.234,5"), 1234.5);
  EXPECT_DOUBLE_EQ(console::TextToReal(",5"), 0.5);
  EXPECT_DOUBLE_EQ(console::TextToReal("- ,5"), -0.5);
  EXPECT_EQ(console::TextToInt("1.234"), 1234);
  Country(5);
  EXPECT_DOUBLE_EQ(console::TextToReal("12,75"), 12.75);
}

TEST_F(Numbers, TextToLongCutsFractionsAndLimits) {
  EXPECT_EQ(console::TextToLong("-1.9"), -1);
  EXPECT_EQ(console::TextToLong("2147483647"), 2147483647);
  EXPECT_EQ(console::TextToLong("3000000000"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(console::TextToLong("-3000000000"), -2147483647 - 1);
  EXPECT_EQ(console::TextToLong("70000"), 70000);
}

}  // namespace
