// Country conventions, date texts and the clock set-up.
#include "support/country.h"

#include <cstring>
#include <iterator>

#include "platform/screen/bios.h"
#include "platform/dos/dos.h"

namespace support {

CountrySettings& Country() {
  static CountrySettings settings;
  return settings;
}

namespace {

// DOS country codes (international telephone codes) and their index.
struct CountryCode {
  std::string_view code;
  std::uint8_t index;
};
constexpr CountryCode kCountryCodes[] = {
    {"1", 0}, {"44", 2}, {"39", 3}, {"33", 4}, {"49", 5}, {"34", 6},
};

// The date text form of each order: day or month first, and the separator.
// Order 1 is never chosen; it reads as order 0.
struct DateForm {
  bool month_first;
  char separator;
};
constexpr DateForm kDateForms[7] = {
    {true, '/'}, {true, '/'}, {false, '/'}, {false, '-'}, {false, '.'}, {false, '.'}, {false, '.'},
};

const DateForm& Form(DateOrder order) {
  const auto n = static_cast<std::uint8_t>(order);
  return kDateForms[n < std::size(kDateForms) ? n : 0];
}

// Characters from `start`, at most `count`, nothing when the text is shorter.
std::string Part(std::string_view text, std::size_t start,
                 std::size_t count = std::string_view::npos) {
  if (start >= text.size()) return {};
  return std::string(text.substr(start, count));
}

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "  /  /  ", its ten-character form, eight or ten blanks: the empty date.
bool BlankDateText(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() != 8 && text.size() != 10) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == ' ') continue;
    if ((at == 2 || at == 5) && (c == '/' || c == '-' || c == '.')) continue;
    return false;
  }
  return true;
}

// The text of a stored date with the year's last `year_digits` digits, by
// position: a blank stored date gives the blank form with its separators.
void StoredToText(DateOrder order, std::string_view stored, std::size_t year_digits, char* out) {
  const DateForm& form = Form(order);
  char date[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  stored.copy(date, sizeof date);
  const char* first = form.month_first ? date + 4 : date + 6;
  const char* second = form.month_first ? date + 6 : date + 4;
  out[0] = first[0];
  out[1] = first[1];
  out[2] = form.separator;
  out[3] = second[0];
  out[4] = second[1];
  out[5] = form.separator;
  std::memcpy(out + 6, date + 4 - year_digits, year_digits);
}

}  // namespace

void DetectCountry() {
  Country().index = 0;
  Country().date_order = DateOrder::kAmerican;
  const std::string value = dos::GetEnv("COUNTRY");
  if (value.empty()) return;
  std::string text;
  for (char c : "COUNTRY=" + value) {
    if (c != ' ') text += c;
  }
  constexpr std::string_view kKey = "COUNTRY=";
  std::string code = Part(text, text.find(kKey) + kKey.size(), 3);
  while (!code.empty() && (code.front() == '0' || code.front() == ' ')) code.erase(0, 1);
  while (!code.empty() && code.back() == ' ') code.pop_back();
  for (const CountryCode& entry : kCountryCodes) {
    if (entry.code == code) Country().index = entry.index;
  }
  Country().date_order = static_cast<DateOrder>(Country().index);
}

char DateSeparator(DateOrder order) { return Form(order).separator; }

void DateToText(DateOrder order, std::string_view stored, char* text) {
  StoredToText(order, stored, 2, text);
}

std::string DateToText(DateOrder order, std::string_view stored) {
  char text[8];
  StoredToText(order, stored, 2, text);
  return std::string(text, sizeof text);
}

std::string DateToLongText(DateOrder order, std::string_view stored) {
  char text[10];
  StoredToText(order, stored, 4, text);
  return std::string(text, sizeof text);
}

// Malformed texts are taken apart by position all the same (what stands
// there is stored, padded with blanks to eight characters).
void TextToDate(DateOrder order, std::string_view text, char* stored) {
  std::memset(stored, ' ', 8);
  if (BlankDateText(text)) return;
  const std::size_t size = text.size();
  const bool month_first = Form(order).month_first;
  const char* t = text.data();
  if (size >= 8) {  // every part whole: the usual case
    // Ten characters carry the year whole, whatever stands there (a damaged
    // stored year is kept as it was), unless they are an eight-character
    // text padded with two blanks.
    const bool padded = t[8] == ' ' && t[9] == ' ' && !(t[6] == ' ' && t[7] == ' ');
    const bool long_year = size >= 10 && !padded;
    if (long_year) {
      std::memcpy(stored, t + 6, 4);
    } else {
      CenturyPrefix(stored);
      std::memcpy(stored + 2, t + 6, 2);
    }
    std::memcpy(stored + 4, month_first ? t : t + 3, 2);
    std::memcpy(stored + 6, month_first ? t + 3 : t, 2);
    return;
  }
  // The parts as far as the text goes: year, then month and day in order;
  // fewer than six characters in all, so no century in front.
  const std::string_view year = size > 6 ? text.substr(6, 2) : std::string_view();
  const std::string_view first = text.substr(0, 2);
  const std::string_view second = size > 3 ? text.substr(3, 2) : std::string_view();
  const std::string_view month = month_first ? first : second;
  const std::string_view day = month_first ? second : first;
  std::size_t at = 0;
  for (std::string_view part : {year, month, day}) {
    for (char c : part) stored[at++] = c;
  }
}

std::string TextToDate(DateOrder order, std::string_view text) {
  char stored[8];
  TextToDate(order, text, stored);
  return std::string(stored, sizeof stored);
}

void CenturyPrefix(char* digits) {
  const unsigned year = dos::GetDate().year % 10000u;
  digits[0] = static_cast<char>('0' + year / 1000);
  digits[1] = static_cast<char>('0' + year / 100 % 10);
}

std::string CenturyPrefix() {
  char digits[2];
  CenturyPrefix(digits);
  return std::string(digits, sizeof digits);
}

// The year is kept from character 7 on, so a ten-character text keeps its
// four digits.
void ToAmericanDate(DateOrder order, std::string& text) {
  if (Form(order).month_first) return;
  std::string american = Part(text, 3, 2) + "/" + Part(text, 0, 2) + "/" + Part(text, 6);
  if (american.size() > 10) american.resize(10);
  text = std::move(american);
}

// The first two characters of the text in month/day/year order (see
// ToAmericanDate); without the day-first order's two characters at 4-5 they
// start with a "/" and read as no month.
namespace {

// The month's characters of a date text as a number: blanks before the
// digits allowed, 0 for anything else.
std::uint8_t MonthOfDigits(std::string_view month) {
  while (!month.empty() && month.front() == ' ') month.remove_prefix(1);
  if (!Digits(month)) return 0;
  unsigned value = 0;
  for (char c : month) value = value * 10 + unsigned(c - '0');
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::uint8_t MonthOfDate(DateOrder order, std::string_view text) {
  std::string_view month;
  if (Form(order).month_first)
    month = text.substr(0, text.size() < 2 ? text.size() : 2);
  else if (text.size() >= 5)
    month = text.substr(3, 2);
  return MonthOfDigits(month);
}

// In every order the date text's month is the stored date's fifth and
// sixth characters (StoredToText), blanks where the stored text is shorter.
std::uint8_t MonthOfStoredDate(std::string_view stored) {
  char month[2] = {' ', ' '};
  if (stored.size() > 4) stored.substr(4, 2).copy(month, sizeof month);
  return MonthOfDigits(std::string_view(month, sizeof month));
}

// Here the tick count lives in the emulated BIOS data area; nothing counts
// it on, it records the start-up time as the BIOS would hold it.
void SyncBiosClock() {
  const dos::Time now = dos::GetTime();
  const double seconds =
      ((now.hour * 3600.0 + now.minute * 60.0) + now.second) + now.hundredths / 100.0;
  auto ticks = static_cast<std::uint32_t>(seconds * 18.2065);
  if (ticks >= bios::kTicksPerDay) ticks = bios::kTicksPerDay - 1;  // from 23:59:59.92 on
  if (bios::Data().timer_ticks != ticks) bios::Data().timer_ticks = ticks;
}

}  // namespace support
