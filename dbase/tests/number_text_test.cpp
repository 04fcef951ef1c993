// Number texts of N and M fields: parsing and formatting.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>

#include "dbase/engine.h"
#include "dbase/number_text.h"

using namespace dbase;

namespace {

struct ParseCase {
  const char* text;
  bool ok;
  double value;
};

TEST(NumberText, ParsesWholeTextsOnly) {
  const ParseCase cases[] = {
      {"12", true, 12},
      {"-12", true, -12},
      {"+7.5", true, 7.5},
      {"234.50", true, 234.5},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"1e3", true, 1000},
      {"-2.5E-1", true, -0.25},
      {"0.1", true, 0.1},
      {"12   ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"1e", false, 0},
      {"1.2.3", false, 0},
      {"12a", false, 0},
      {"1e39", false, 0},
      {"1e-50", true, 0},
      {"123456789012345678901234", true, 123456789012345678901234.0},
  };
  for (const ParseCase& c : cases) {
    double v = -99;
    EXPECT_EQ(ParseRealText(c.text, &v), c.ok) << c.text;
    if (c.ok) { EXPECT_DOUBLE_EQ(v, c.value) << c.text; }
  }
  double v = 0;
  EXPECT_FALSE(ParseRealText(std::string_view("1\0"
                                              "2",
                                              3),
                             &v));  // NUL inside
}

// Texts of up to 19 digits with a mantissa below 2^53 take a short way;
// on both sides of those borders the value must be the nearest double.
TEST(NumberText, ParsedValuesAreTheNearestDouble) {
  const char* texts[] = {
      "0",
      "-0.00",
      "9007199254740991",
      "9007199254740992",
      "9007199254740993",
      "900719925474099.3",
      "1234567890123456789",
      "12345678901234567890",
      "0000000000000000001.5",
      "00000000000000000001.5",
      "0.1234567890123456789",
      "-399.99",
      "123456789012.345",
      "0.000000000000000001",
      "4.35",
      "0.3",
  };
  for (const char* text : texts) {
    std::string_view t(text);
    if (t.front() == '-') t.remove_prefix(1);
    double expect = 0;
    ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), expect).ec, std::errc()) << text;
    if (text[0] == '-') expect = -expect;
    double v = -99;
    ASSERT_TRUE(ParseRealText(text, &v)) << text;
    EXPECT_EQ(std::memcmp(&v, &expect, sizeof v), 0) << text << " " << v << " " << expect;
  }
}

TEST(NumberText, ParsesSigned32BitIntegers) {
  struct {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"12", true, 12},
      {"-12", true, -12},
      {"+3", true, 3},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"12.0", false, 0},
      {"12 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t v = -99;
    EXPECT_EQ(ParseIntText(c.text, &v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

std::string Real(double value, int decimals, int length) {
  std::string field(std::size_t(length), '?');
  FormatRealField(value, decimals, field.data(), length);
  return field;
}

TEST(NumberText, FormatsRealsRightAlignedWithTheirDecimals) {
  EXPECT_EQ(Real(234.5, 2, 15), "         234.50");
  EXPECT_EQ(Real(-234.5, 2, 11), "    -234.50");
  EXPECT_EQ(Real(0, 2, 6), "  0.00");
  EXPECT_EQ(Real(-0.001, 2, 6), "  0.00");  // no "-0.00"
  EXPECT_EQ(Real(12345678.91, 2, 11), "12345678.91");
  EXPECT_EQ(Real(0.5, 3, 6), " 0.500");
}

TEST(NumberText, EveryDigitCountAndNumberOfDecimals) {
  struct {
    double value;
    int decimals, length;
    const char* text;
  } cases[] = {
      {0.05, 2, 6, "  0.05"},
      {0.005, 3, 6, " 0.005"},
      {7, 1, 4, " 7.0"},
      {9.99, 2, 5, " 9.99"},
      {10, 2, 5, "10.00"},
      {99.5, 0, 3, "100"},
      {-3.14159, 5, 9, " -3.14159"},
      {0.000001, 6, 8, "0.000001"},
      {1e-15, 15, 17, "0.000000000000001"},
      {123456789.123, 3, 14, " 123456789.123"},
      {-1234567, 0, 8, "-1234567"},
      {4503599627370495.0, 0, 16, "4503599627370495"},
      {45035996273704.5, 1, 16, "45035996273704.5"},
      {12345.6789, 4, 10, "12345.6789"},
      {0.4, 0, 2, " 0"},
      {-0.4, 0, 2, " 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Real(c.value, c.decimals, c.length), c.text) << c.value;
}

TEST(NumberText, RoundsHalfwayAwayFromZero) {
  // Exact halves and decimal halves that binary cannot hold exactly, both
  // through the 48-bit real as the engine stores them.
  struct {
    double value;
    const char* text;
  } cases[] = {
      {0.125, "  0.13"}, {-0.125, " -0.13"},   {2.675, "  2.68"}, {1.005, "  1.01"},
      {2.665, "  2.67"}, {0.994999, "  0.99"}, {1.5, "     2"},
  };
  for (const auto& c : cases) {
    double stored = Real48::From(c.value).Value();
    int decimals = std::string(c.text).find('.') == std::string::npos ? 0 : 2;
    EXPECT_EQ(Real(stored, decimals, 6), c.text) << c.value;
  }
}

TEST(NumberText, OverflowingNumbersFillTheFieldWithAsterisks) {
  EXPECT_EQ(Real(123456.0, 2, 8), "********");
  EXPECT_EQ(Real(-99999.0, 2, 8), "********");
  EXPECT_EQ(Real(1e30, 2, 12), "************");
  std::string f(2, '?');
  FormatIntField(123, f.data(), 2);
  EXPECT_EQ(f, "**");
  FormatIntField(7, f.data(), 2);
  EXPECT_EQ(f, " 7");
  FormatIntField(-5, f.data(), 2);
  EXPECT_EQ(f, "-5");
  std::string g(11, '?');
  FormatIntField(INT32_MIN, g.data(), 11);
  EXPECT_EQ(g, "-2147483648");
}

TEST(NumberText, ManyDecimalsAndHugeValuesUseTheExactPath) {
  EXPECT_EQ(Real(1.25, 18, 21), " 1.250000000000000000");
  EXPECT_EQ(Real(1e20, 2, 25), " 100000000000000000000.00");
}

}  // namespace
