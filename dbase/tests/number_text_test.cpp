// Number texts of N and M fields: parsing and formatting.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbase/engine.h"
#include "dbase/number_text.h"
#include "support/country.h"

using namespace dbase;

namespace {

// Checks how number texts are read into doubles and 32-bit integers, how values are written into
// fixed-width fields, and how stored numbers and dates are carried from one field to another. The
// parsing and formatting tests mostly run tables of cases with known results. The carrying tests
// instead compare two routes, the direct call and the longer way through the record buffer's
// conversions, over chosen texts and over generated ones from fixed seeds.
struct ParseCase {
  const char* text;
  bool ok;
  double value;
};

// The text must be a number from its first character to its last, so trailing blanks are refused.
// 1e39 is refused although a double could hold it, while 1e-50 is accepted and becomes 0.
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
  // The literal is split because "\02" would be read as a single octal escape. The length 3 is
  // given because a plain char pointer would end the view at the NUL.
  EXPECT_FALSE(ParseRealText(std::string_view("1\0"
                                              "2",
                                              3),
                             &v));  // NUL inside
}

// Texts of up to 19 digits with a mantissa below 2^53 take a short way;
// on both sides of those borders the value must be the nearest double.
TEST(NumberText, ParsedValuesAreTheNearestDouble) {
  // 2^53 is 9007199254740992, so the list has the numbers just below, at and just above it, texts
  // of 19 and 20 digits, and leading zeros that add digits without adding value.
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
    // The sign is taken off and put back by negation, so "-0.00" expects a negative zero.
    if (t.front() == '-') t.remove_prefix(1);
    double expect = 0;
    ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), expect).ec, std::errc()) << text;
    if (text[0] == '-') expect = -expect;
    double v = -99;
    ASSERT_TRUE(ParseRealText(text, &v)) << text;
    // Compares bytes because == would treat 0.0 and -0.0 as equal.
    EXPECT_EQ(std::memcmp(&v, &expect, sizeof v), 0) << text << " " << v << " " << expect;
  }
}

// Both ends of the 32-bit range must read and the number one above the top must not. A decimal
// point is refused even when the fraction is zero.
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

// The field has no terminator, and FormatRealField is to fill exactly length characters; a '?'
// left in the result would show a position it skipped.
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

// Includes results that gain a digit by rounding, such as 99.5 with no decimals giving "100", and
// fields with no blank to spare, such as 10 in five characters giving "10.00".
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

// The double nearest to 2.675 lies slightly below it, so rounding its exact binary value would
// give 2.67; the expected text is 2.68. The 0.994999 case guards the other side: it is not near
// enough to a tie and stays 0.99.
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
    // The expected text decides the format: two decimals if it contains a point, otherwise none.
    int decimals = std::string(c.text).find('.') == std::string::npos ? 0 : 2;
    EXPECT_EQ(Real(stored, decimals, 6), c.text) << c.value;
  }
}

// 123456.00 needs nine characters and the field has eight. A number that just fits is still
// written, such as -5 in two characters or INT32_MIN in eleven.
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

// Whole numbers right-aligned in fields of every width, the one- and
// two-digit ones (a PERIOD) as well as the rest: as printf writes them, or
// asterisks when they do not fit.
TEST(NumberText, WholeNumbersInEveryWidth) {
  for (const std::int32_t value : {0, 1, 9, 10, 13, 99, 100, 101, 999, -1, -9, -10, -99, 12345,
                                   INT32_MAX, INT32_MIN}) {
    for (int length = 1; length <= 12; ++length) {
      char expected[32];
      const int size = std::snprintf(expected, sizeof expected, "%*d", length, value);
      std::string field(std::size_t(length), '?');
      FormatIntField(value, field.data(), length);
      EXPECT_EQ(field, size > length ? std::string(std::size_t(length), '*') : std::string(expected))
          << value << " in " << length;
    }
  }
}

TEST(NumberText, ManyDecimalsAndHugeValuesUseTheExactPath) {
  EXPECT_EQ(Real(1.25, 18, 21), " 1.250000000000000000");
  EXPECT_EQ(Real(1e20, 2, 25), " 100000000000000000000.00");
}

}  // namespace

namespace {

// What a record buffer carries from one N field's stored text into another
// field: read into the slot's real, written from it, read back.
struct Carried {
  // While this is false the other members say nothing, and the comparison stops after it.
  bool readable = false;
  std::string text;
  // before is the stored number as the 48-bit real holds it; after is the value read back from the
  // new text. They differ when decimals are lost: 12.345 carried into two decimals comes back as
  // about 12.35.
  double before = 0, after = 0;
};

// The reference route, made of separate steps. Both values pass through Real48 because a record
// buffer's slot holds the 48-bit real, so its rounding is part of the expected result.
Carried ThroughTheBuffer(const std::string& stored, int length, int decimals) {
  Carried c;
  c.readable = IsReadableNumber(stored);
  if (!c.readable) return c;
  const FieldDescriptor from = MakeField("OLD", 'N', std::uint8_t(stored.size()), 2);
  const FieldDescriptor to = MakeField("NEW", 'N', std::uint8_t(length), std::uint8_t(decimals));
  c.before = Real48::From(StoredNumber(from, stored)).Value();
  c.text.assign(std::size_t(length), '?');
  FormatRealField(c.before, decimals, c.text.data(), length);
  c.after = Real48::From(StoredNumber(to, c.text)).Value();
  return c;
}

// The route under test: one CarryNumber call that reads the text, fills the target field and
// reports both values.
Carried Directly(const std::string& stored, int length, int decimals) {
  Carried c;
  const FieldDescriptor to = MakeField("NEW", 'N', std::uint8_t(length), std::uint8_t(decimals));
  c.text.assign(std::size_t(length), '?');
  c.readable = CarryNumber(stored, to, c.text.data(), &c.before, &c.after);
  if (!c.readable) c.text.clear();
  return c;
}

void ExpectSameCarry(const std::string& stored, int length, int decimals) {
  const Carried a = ThroughTheBuffer(stored, length, decimals);
  const Carried b = Directly(stored, length, decimals);
  const std::string what = "\"" + stored + "\" into N(" + std::to_string(length) + "," +
                           std::to_string(decimals) + ")";
  // An ASSERT leaves just this helper, so the caller's loops go on with the next text.
  ASSERT_EQ(a.readable, b.readable) << what;
  if (!a.readable) return;
  ASSERT_EQ(a.text, b.text) << what;
  // The same doubles bit for bit: the log's totals add them up.
  ASSERT_EQ(std::memcmp(&a.before, &b.before, sizeof a.before), 0) << what;
  ASSERT_EQ(std::memcmp(&a.after, &b.after, sizeof a.after), 0) << what;
}

// Carrying a stored number straight into another field gives the record
// buffer's characters and values: every shape, ties and near-ties, amounts
// the real cannot hold exactly, overflowing fields, texts that do not read.
TEST(NumberText, CarryingANumberGivesTheBuffersCharacters) {
  const char* const texts[] = {
      "",          "     ",      "0",          "-0",          "-0.00",         "+1.5",
      "12.346",    "12.345",     "12.355",     "-12.345",     "0.005",         "-0.005",
      "0.0049999", "0.0050001",  "1.5",        "2.5",         "1e3",           "12   ",
      "1,234.50",  "**********", "-",          ".",           ".5",            "5.",
      "99999999.99", "-9999999.99", "123456789012.34", "1234567890123.45", "999999999999999",
      "0.000000000000000001", "123456789012345678", "1234567890123456789", "4503599627370497",
      "9007199254740993", "1e39", "1e-50", "  1.25", "12.34  "};
  for (const char* text : texts)
    for (int decimals : {1, 2, 3})
      for (int length : {4, 11, 15, 20}) ExpectSameCarry(text, length, decimals);
  // Right-aligned to the new field's width, as a field of the same shape
  // stores them (texts already in the field's own form are written as they
  // stand): leading zeros, signs, zero, every number of decimals, 0 decimals.
  const char* const aligned[] = {"12.50", "0.05",  "-0.05", "-0.00", "+1.25", "00.50",
                                 "012.5", "-012.50", "7",   "0",     "-0",    "-7",
                                 "7.",    ".75",   "0.0",   "1.005", "99999999.99",
                                 "2748779069.43", "2748779069.44", "-2748779069.44"};
  for (const char* text : aligned)
    for (int decimals : {0, 1, 2, 3})
      for (int length : {5, 11, 15}) {
        const std::string stored(text);
        if (stored.size() > std::size_t(length)) continue;
        // Without decimals the buffer holds a 32-bit integer, not the real.
        if (decimals == 0 && stored.size() > 9) continue;
        ExpectSameCarry(std::string(std::size_t(length) - stored.size(), ' ') + stored, length,
                        decimals);
      }

  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 400000; ++i) {
    std::string text(std::size_t(next() % 4), ' ');
    const std::uint64_t shape = next();
    if (shape % 5 == 0) text += '-';
    if (shape % 13 == 1) text += '+';
    const int whole = int(next() % 17), fraction = int(next() % 8);
    for (int d = 0; d < whole; ++d) text += char('0' + next() % 10);
    if (fraction > 0 || shape % 7 == 0) text += '.';
    for (int d = 0; d < fraction; ++d) {
      // Runs of 4, 5, 9 and 0 make ties and near-ties.
      const char run[] = "0123456789459045";
      text += shape % 3 == 0 ? run[10 + next() % 6] : char('0' + next() % 10);
    }
    ExpectSameCarry(text, int(5 + next() % 16), int(1 + next() % 3));
  }
}

// A stored date carried into a D field is the stored date, whatever stands
// in it, in every date order.
TEST(NumberText, CarryingADateKeepsItAsStored) {
  const char alphabet[] = "0123456789 /A";
  std::uint64_t state = 12345;
  using support::DateOrder;
  for (DateOrder order :
       {DateOrder::kAmerican, DateOrder::kBritish, DateOrder::kItalian, DateOrder::kFrench}) {
    for (int i = 0; i < 20000; ++i) {
      std::string stored(8, ' ');
      for (char& c : stored) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = alphabet[(state >> 33) % (sizeof alphabet - 1)];
      }
      if (i % 3 == 0) stored = "1999" + stored.substr(4);
      char carried[8];
      CarryDate(stored, carried);
      EXPECT_EQ(std::string(carried, 8),
                support::TextToDate(order, support::DateToLongText(order, stored)))
          << stored << " order " << int(order);
    }
  }
}

}  // namespace
