// Number texts of N and M fields, both ways, without locale or allocation.
#include "dbase/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "dbase/engine.h"
#include "dbase/short_copy.h"

namespace dbase {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Largest magnitude the 48-bit real holds, and its smallest non-zero one.
constexpr double kRealMax = 1.7014118346015974e38;  // (2 - 2^-39) * 2^126
constexpr double kRealMin = 2.938735877055719e-39;  // 2^-128

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first character from `p` on that is not a blank (or `end`): eight at
// a time, since a right-aligned amount starts with most of its field blank.
const char* SkipBlanks(const char* p, const char* const end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (const std::uint64_t other = word ^ kBlanks; other != 0)
        return p + std::countr_zero(other) / 8;
    }
  }
  while (p != end && *p == ' ') ++p;
  return p;
}

void PutText(const char* text, int size, char* field, int length) {
  if (size > length) {
    std::memset(field, '*', std::size_t(length));
    return;
  }
  FillBlanks(field, std::size_t(length - size));
  CopyShort(field + (length - size), text, std::size_t(size));
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last `count` digits of v (leading zeros included) just before `end`;
// v keeps the rest. Returns where they start.
char* DigitsBefore(char* end, std::uint64_t& v, int count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (count == 1) {
    *--end = char('0' + v % 10);
    v /= 10;
  }
  return end;
}

// All digits of v (at least one) just before `end`; returns where they start.
char* UnsignedDigitsBefore(char* end, std::uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
  } else {
    *--end = char('0' + v);
  }
  return end;
}

constexpr std::uint64_t kPow10Whole[] = {1ULL,
                                         10ULL,
                                         100ULL,
                                         1000ULL,
                                         10000ULL,
                                         100000ULL,
                                         1000000ULL,
                                         10000000ULL,
                                         100000000ULL,
                                         1000000000ULL,
                                         10000000000ULL,
                                         100000000000ULL,
                                         1000000000000ULL,
                                         10000000000000ULL,
                                         100000000000000ULL,
                                         1000000000000000ULL,
                                         10000000000000000ULL,
                                         100000000000000000ULL,
                                         1000000000000000000ULL};

// The decimal digits of v (1 for 0).
int DigitCount(std::uint64_t v) {
  int n = 1;
  while (n < 19 && v >= kPow10Whole[n]) ++n;
  return n == 19 && v >= 10 * kPow10Whole[18] ? 20 : n;
}

// `units` of the last of `decimals` decimals, right-aligned in
// field[0..length): a "." before the last `decimals` digits and at least
// one digit in front of it, "-" before them when `negative`; asterisks when
// that takes more than `length` characters. Written straight into the
// field: copying it there from a scratch text would read back bytes just
// stored one or two at a time, which stalls the processor. Gives the
// characters the number takes.
int PutNumber(std::uint64_t units, int decimals, bool negative, char* field, int length) {
  const int digits = std::max(DigitCount(units), decimals + 1);
  const int size = digits + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
  if (size > length) {
    std::memset(field, '*', std::size_t(length));
    return size;
  }
  FillBlanks(field, std::size_t(length - size));
  char* p = field + length;
  if (decimals > 0) {
    p = DigitsBefore(p, units, decimals);
    *--p = '.';
  }
  p = UnsignedDigitsBefore(p, units);
  if (negative) *--p = '-';
  return size;
}

}  // namespace

namespace {

// Any shape ParseRealText's common case does not take.
bool ParseRealTextInFull(std::string_view text, double* value) {
  std::size_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t mantissa_start = i;
  std::uint64_t mantissa = 0;
  int digits = 0, fraction_digits = 0, significant = 0;
  bool exact = true;
  for (; i < n && IsDigit(text[i]); ++i, ++digits) {
    if (mantissa != 0 || text[i] != '0') ++significant;
    if (significant <= 19)
      mantissa = mantissa * 10 + std::uint64_t(text[i] - '0');
    else
      exact = false;
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && IsDigit(text[i]); ++i, ++digits, ++fraction_digits) {
      if (mantissa != 0 || text[i] != '0') ++significant;
      if (significant <= 19)
        mantissa = mantissa * 10 + std::uint64_t(text[i] - '0');
      else
        exact = false;
    }
  }
  if (digits == 0) return false;
  bool has_exponent = false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    has_exponent = true;
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponent_digits = j;
    while (j < n && IsDigit(text[j])) ++j;
    if (j == exponent_digits) return false;
    i = j;
  }
  if (i != n) return false;

  double v;
  if (exact && !has_exponent && mantissa < (std::uint64_t(1) << 53) && fraction_digits <= 22) {
    // Both operands exact: one correctly rounded division.
    v = double(mantissa) / kPow10[fraction_digits];
  } else {
    // Rare shapes (long digit strings, exponents): the library's exact
    // conversion. from_chars takes no "+" and needs a digit before ".".
    std::string copy;
    copy.reserve(n + 1);
    for (std::size_t k = mantissa_start; k < n; ++k) {
      if (text[k] == '.' && (k == mantissa_start)) copy.push_back('0');
      copy.push_back(text[k]);
    }
    auto result = std::from_chars(copy.data(), copy.data() + copy.size(), v);
    if (result.ec != std::errc() || result.ptr != copy.data() + copy.size()) {
      // Out of the double's range.
      return false;
    }
  }
  if (!std::isfinite(v) || v > kRealMax) return false;
  if (v < kRealMin) v = 0.0;
  *value = negative ? -v : v;
  return true;
}

}  // namespace

// The common case: sign, at most 19 digits in all (so the mantissa is
// exact), an optional "." part, nothing else. Its value lies within the
// real's range, and only a zero mantissa falls below its smallest value.
bool ParseRealText(std::string_view text, double* value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const digits_start = p;
  std::uint64_t mantissa = 0;
  for (; p != end && IsDigit(*p); ++p) mantissa = mantissa * 10 + std::uint64_t(*p - '0');
  std::ptrdiff_t digits = p - digits_start, fraction_digits = 0;
  if (p != end && *p == '.') {
    const char* const fraction_start = ++p;
    for (; p != end && IsDigit(*p); ++p) mantissa = mantissa * 10 + std::uint64_t(*p - '0');
    fraction_digits = p - fraction_start;
    digits += fraction_digits;
  }
  if (p != end || digits == 0 || digits > 19 || mantissa >= (std::uint64_t(1) << 53))
    return ParseRealTextInFull(text, value);
  const double v = double(mantissa) / kPow10[fraction_digits];
  *value = negative ? -v : v;
  return true;
}

bool ParseIntText(std::string_view text, std::int32_t* value) {
  std::size_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == n) return false;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    if (!IsDigit(text[i])) return false;
    v = v * 10 + (text[i] - '0');
    if (v > std::int64_t(1) << 31) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

void FormatIntField(std::int32_t value, char* field, int length) {
  // One or two digits (a fiscal PERIOD): written without the general way.
  if (value >= 0 && value < 100 && length >= 2) {
    FillBlanks(field, std::size_t(length - 2));
    if (value < 10) {
      field[length - 2] = ' ';
      field[length - 1] = char('0' + value);
    } else {
      std::memcpy(field + length - 2, kDigitPairs + 2 * value, 2);
    }
    return;
  }
  std::uint64_t magnitude = value < 0 ? std::uint64_t(-std::int64_t(value)) : std::uint64_t(value);
  PutNumber(magnitude, 0, value < 0, field, length);
}

void FormatRealField(double value, int decimals, char* field, int length) {
  if (decimals < 0) decimals = 0;
  double magnitude = std::fabs(value);
  if (decimals <= 15 && magnitude * kPow10[decimals] < 4503599627370496.0) {  // 2^52
    double scaled = magnitude * kPow10[decimals];
    std::uint64_t r = std::uint64_t(scaled);  // the floor: scaled is not negative
    double whole = double(r);
    // A 48-bit real is exact to about 2^-39 of its value; scaling adds one
    // more rounding. Anything that close to .5 counts as halfway.
    // The band is capped so that values whose digits the real cannot carry
    // still round to nearest.
    double tolerance = scaled * 0x1p-37;
    if (tolerance > 0x1p-20) tolerance = 0x1p-20;
    double fraction_part = scaled - whole;
    if (fraction_part > 0.5 || std::fabs(fraction_part - 0.5) <= tolerance) ++r;
    // The digits of r with a "." before its last `decimals` and at least one
    // digit in front; all of them zero only when r is.
    PutNumber(r, decimals, value < 0 && r != 0, field, length);
    return;
  }
  // Large values or many decimals: exact binary rounding by the library.
  char text[700];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) {
    std::memset(field, '*', length);
    return;
  }
  PutText(text, int(result.ptr - text), field, length);
}

namespace {

// The real a text reads as, read again: the value a record buffer holds.
double AsReal(double value) { return RoundedToReal48(value); }

// The way through the real, for any text.
bool CarryThroughReal(std::string_view text, int decimals, char* field, int length,
                      double* before, double* after) {
  double value = 0.0;
  if (!text.empty() && !ParseRealText(text, &value)) return false;
  *before = AsReal(value);
  FormatRealField(*before, decimals, field, length);
  std::string_view written(field, std::size_t(length));
  const std::size_t start = written.find_first_not_of(' ');
  double back = 0.0;
  if (start != std::string_view::npos && !ParseRealText(written.substr(start), &back)) back = 0.0;
  *after = AsReal(back);
  return true;
}


}  // namespace

// The real keeps 40 significant bits, so an amount of n units of the last
// kept decimal is off by at most n * 2^-40 (parsing and scaling add 2^-52
// each). Below 2^38 units an amount with no more decimals than the field
// is off by under 0.3 of a unit: the real's characters are the exact
// digits. With more decimals the dropped part decides the rounding; below
// 2^30 units the real is off by under 0.001 of a unit, so a dropped part
// from 0.4 to 0.6 (ties and near-ties, where the real's error or its
// rounding band could tip it) goes through the real, and any other rounds
// as the real does.
bool CarryRealText(std::string_view stored, int decimals, char* field, int length,
                   double* before, double* after) {
  const char* const end = stored.data() + stored.size();
  const char* p = SkipBlanks(stored.data(), end);
  const std::string_view text(p, std::size_t(end - p));
  if (decimals < 0 || decimals > 15 || p == end)
    return CarryThroughReal(text, decimals, field, length, before, after);
  const char sign = *p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* const first_digit = p;
  std::uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  for (; p != end && IsDigit(*p); ++p, ++digits) mantissa = mantissa * 10 + unsigned(*p - '0');
  const int whole_digits = digits;
  const bool point = p != end && *p == '.';
  if (point) {
    for (++p; p != end && IsDigit(*p); ++p, ++digits, ++fraction)
      mantissa = mantissa * 10 + unsigned(*p - '0');
  }
  if (p != end || digits == 0 || digits > 18 || mantissa >= (std::uint64_t(1) << 53))
    return CarryThroughReal(text, decimals, field, length, before, after);
  // A text already in the form the field is written in (as wide as the
  // field, right-aligned, exactly its decimals, one digit at least before
  // the point and no leading zero, no "+", no "-" before zero) is written
  // as it stands: formatting its value gives the same characters.
  if (fraction == decimals && point == (decimals > 0) && stored.size() == std::size_t(length) &&
      sign != '+' && whole_digits > 0 && (*first_digit != '0' || whole_digits == 1) &&
      !(negative && mantissa == 0) && mantissa < (std::uint64_t(1) << 38)) {
    CopyShort(field, stored.data(), stored.size());
    const double read = double(mantissa) / kPow10[fraction];
    *before = *after = AsReal(negative ? -read : read);
    return true;
  }
  std::uint64_t units = 0;  // of the field's last decimal
  if (fraction <= decimals) {
    const std::uint64_t scale = kPow10Whole[decimals - fraction];
    if (mantissa > ((std::uint64_t(1) << 38) - 1) / scale)
      return CarryThroughReal(text, decimals, field, length, before, after);
    units = mantissa * scale;
  } else {
    const std::uint64_t scale = kPow10Whole[fraction - decimals];
    units = mantissa / scale;
    const std::uint64_t first_dropped = mantissa % scale / (scale / 10);
    if (units >= (std::uint64_t(1) << 30) || first_dropped == 4 || first_dropped == 5)
      return CarryThroughReal(text, decimals, field, length, before, after);
    if (first_dropped > 5) ++units;
  }
  const double read = double(mantissa) / kPow10[fraction];
  *before = AsReal(negative ? -read : read);
  const int size = PutNumber(units, decimals, negative && units != 0, field, length);
  // Read back as a buffer reads it: a text too long for the field is
  // stored as asterisks, which read as 0.
  if (size > length) {
    *after = 0.0;
  } else if (fraction == decimals) {
    *after = *before;  // the same digits: the same text read back
  } else {
    const double back = double(units) / kPow10[decimals];
    *after = AsReal(negative && units != 0 ? -back : back);
  }
  return true;
}

}  // namespace dbase
