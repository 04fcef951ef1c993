// Number conversions. Texts are read and written with std::from_chars and
// std::to_chars so that the host's locale never changes a separator.
#include "console/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "console/conventions.h"
#include "console/gets.h"

namespace console {

namespace {

// A text of blanks alone becomes empty.
void DropLeadingBlanks(std::string& s) {
  const auto first = s.find_first_not_of(' ');
  s.erase(0, first == std::string::npos ? s.size() : first);
}

// Leading blanks, then one '+' and the blanks after it.
void DropBlanksAndPlus(std::string& s) {
  DropLeadingBlanks(s);
  if (!s.empty() && s.front() == '+') {
    s.erase(0, 1);
    DropLeadingBlanks(s);
  }
}

void EraseAll(std::string& s, char c) { s.erase(std::remove(s.begin(), s.end(), c), s.end()); }

void EraseFirst(std::string& s, char c) {
  const auto at = s.find(c);
  if (at != std::string::npos) s.erase(at, 1);
}

// Must run after the leading blanks are gone, or it would empty the text. "12 34" becomes "12".
void CutAtBlank(std::string& s) {
  const auto at = s.find(' ');
  if (at != std::string::npos) s.resize(at);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 7 in three columns is "  7", and 12345 in four is "****". A negative width counts as 0 and gives
// an empty text.
std::string Padded(std::string digits, int width) {
  const auto columns = static_cast<std::size_t>(std::max(width, 0));
  if (digits.size() > columns) return std::string(columns, '*');
  return std::string(columns - digits.size(), ' ') + digits;
}

}  // namespace

// Strips the text down to its leading run of digits and minus signs: with ',' as thousands
// separator, "+ $1,234 x" leaves "1234".
std::int32_t TextToIntLimited(std::string_view text, std::int32_t low, std::int32_t high) {
  const auto& conventions = Conventions();
  std::string s(text);
  DropBlanksAndPlus(s);
  EraseAll(s, conventions.thousands_separator);
  EraseFirst(s, '$');
  CutAtBlank(s);
  std::size_t run = 0;
  while (run < s.size() && (IsDigit(s[run]) || s[run] == '-')) ++run;
  s.resize(run);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole run must be a number, so "12-3" gives 0 and not 12. A value too large for 32 bits
  // also becomes 0 before the limits apply.
  if (error != std::errc() || end != s.data() + s.size()) value = 0;
  return std::clamp(value, low, high);
}

std::int32_t TextToInt(std::string_view text) { return TextToIntLimited(text, -32768, 32767); }

double TextToReal(std::string_view text) {
  const auto& conventions = Conventions();
  std::string s(text);
  DropBlanksAndPlus(s);
  if (!s.empty() && s.front() == '-') {
    s.erase(0, 1);
    // Blanks after the sign must go here, or CutAtBlank would leave a bare minus. "- .5" becomes
    // "-0.5".
    DropLeadingBlanks(s);
    const bool fraction = !s.empty() && s.front() == conventions.decimal_separator;
    s = (fraction ? "-0" : "-") + s;
  }
  // The thousands separators go before the decimal separator becomes a point. With ',' as decimal
  // separator "1.234,5" turns into "1234.5"; the other way round the new point would be erased
  // too.
  EraseAll(s, conventions.thousands_separator);
  const auto separator = s.find(conventions.decimal_separator);
  if (separator != std::string::npos) s[separator] = '.';
  if (!s.empty() && s.front() == '.') s = '0' + s;
  EraseFirst(s, '$');
  CutAtBlank(s);
  std::size_t run = (!s.empty() && s.front() == '-') ? 1 : 0;
  while (run < s.size() && (IsDigit(s[run]) || s[run] == '.')) ++run;
  s.resize(run);
  if (!s.empty() && s.back() == '.') s.pop_back();
  double value = 0;
  const auto [end, error] =
      std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  // An empty text fails to convert and so reads as 0.
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return 0;
  return value == 0 ? 0 : value;  // no negative zero
}

std::int32_t TextToLong(std::string_view text) {
  // The fraction is cut towards zero, so "-3.9" gives -3. The limits are tested before the cast
  // because converting a double outside the 32-bit range is undefined.
  const double value = std::trunc(TextToReal(text));
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::string IntegerText(std::int64_t value, int width) {
  // Room enough for the 20 characters of the lowest 64-bit value.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Padded(std::string(buffer, result.ptr), width);
}

std::string RealText(double value, int width, int decimals) {
  // The upper limit keeps the longest text, 309 digits with sign, point and 127 decimals, within
  // the buffer.
  decimals = std::clamp(decimals, 0, 127);
  // Also turns negative zero into plain zero, since the two compare equal.
  if (value == 0 || !std::isfinite(value)) value = 0;
  // Fixed notation of the largest double needs 309 digits before the point.
  char buffer[512];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string digits(buffer, result.ptr);
  const char separator = Conventions().decimal_separator;
  if (decimals > 0 && separator != '.') std::replace(digits.begin(), digits.end(), '.', separator);
  return Padded(std::move(digits), width);
}

}  // namespace console
