#include "dbase/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kPow10Int[] = {1ULL,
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
                                       1000000000000000ULL};

// Largest magnitude the 48-bit real holds, and its smallest non-zero one.
constexpr double kRealMax = 1.7014118346015974e38; // (2 - 2^-39) * 2^126
constexpr double kRealMin = 2.938735877055719e-39; // 2^-128

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void PutText(const char* text, int size, char* field, int length) {
  if (size > length) {
    std::memset(field, '*', length);
    return;
  }
  std::memset(field, ' ', length - size);
  std::memcpy(field + (length - size), text, size);
}

// Digits of v, most significant first, into the end of out; returns the count.
int UnsignedDigits(std::uint64_t v, char* end) {
  int n = 0;
  do {
    *--end = char('0' + v % 10);
    v /= 10;
    ++n;
  } while (v != 0);
  return n;
}

}  // namespace

bool ParseRealText(std::string_view text, double* value) {
  std::size_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t mantissa_start = i;
  std::uint64_t mantissa = 0;
  int digits = 0, fraction_digits = 0, significant = 0;
  bool exact = true;
  for (; i < n && IsDigit(text[i]); ++i, ++digits) {
    if (mantissa != 0 || text[i] != '0') ++significant;
    if (significant <= 19) mantissa = mantissa * 10 + std::uint64_t(text[i] - '0');
    else exact = false;
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && IsDigit(text[i]); ++i, ++digits, ++fraction_digits) {
      if (mantissa != 0 || text[i] != '0') ++significant;
      if (significant <= 19) mantissa = mantissa * 10 + std::uint64_t(text[i] - '0');
      else exact = false;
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
  char text[16];
  char* end = text + sizeof text;
  std::uint64_t magnitude = value < 0 ? std::uint64_t(-std::int64_t(value)) : std::uint64_t(value);
  int size = UnsignedDigits(magnitude, end);
  if (value < 0) {
    end[-size - 1] = '-';
    ++size;
  }
  PutText(end - size, size, field, length);
}

void FormatRealField(double value, int decimals, char* field, int length) {
  if (decimals < 0) decimals = 0;
  double magnitude = std::fabs(value);
  if (decimals <= 15 && magnitude * kPow10[decimals] < 4503599627370496.0) { // 2^52
    double scaled = magnitude * kPow10[decimals];
    double whole = std::floor(scaled);
    // A 48-bit real is exact to about 2^-39 of its value; scaling adds one
    // more rounding. Anything that close to .5 counts as halfway.
    // The band is capped so that values whose digits the real cannot carry
    // still round to nearest.
    double tolerance = std::fmin(scaled * 0x1p-37, 0x1p-20);
    double fraction_part = scaled - whole;
    std::uint64_t r = std::uint64_t(whole);
    if (fraction_part > 0.5 || std::fabs(fraction_part - 0.5) <= tolerance) ++r;
    char text[48];
    char* end = text + sizeof text;
    int size = 0;
    if (decimals > 0) {
      std::uint64_t fraction = r % kPow10Int[decimals];
      for (int k = 0; k < decimals; ++k, fraction /= 10) end[-1 - size++] = char('0' + fraction % 10);
      end[-1 - size++] = '.';
      r /= kPow10Int[decimals];
      size += UnsignedDigits(r, end - size);
    } else {
      size += UnsignedDigits(r, end);
    }
    bool is_zero = true;
    for (int k = 0; k < size; ++k)
      if (end[-1 - k] >= '1' && end[-1 - k] <= '9') is_zero = false;
    if (value < 0 && !is_zero) {
      end[-1 - size] = '-';
      ++size;
    }
    PutText(end - size, size, field, length);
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
