// Country conventions, date texts and the clock set-up.
#include "support/country.h"

#include <cstdio>

#include "platform/bios.h"
#include "platform/dos.h"

std::uint8_t CountryIndex = 0;
std::uint8_t DateOrder = 0;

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

const DateForm& Form() { return kDateForms[DateOrder < 7 ? DateOrder : 0]; }

// Characters from `start`, at most `count`, nothing when the text is shorter.
std::string Part(std::string_view text, std::size_t start, std::size_t count = std::string_view::npos) {
  if (start >= text.size()) return {};
  return std::string(text.substr(start, count));
}

bool Blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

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
  std::string rest(text);
  for (std::size_t at : {2, 5}) {
    if (rest[at] == '/' || rest[at] == '-' || rest[at] == '.') rest[at] = ' ';
  }
  return Blank(rest);
}

// The text of a stored date with the year's last `year_digits` digits.
std::string StoredToText(std::string_view stored, std::size_t year_digits) {
  const DateForm& form = Form();
  const std::string separator(1, form.separator);
  std::string date(stored.substr(0, 8));
  date.resize(8, ' ');
  const std::string year = Blank(date) ? std::string(year_digits, ' ') : date.substr(4 - year_digits, year_digits);
  const std::string month = Blank(date) ? "  " : date.substr(4, 2);
  const std::string day = Blank(date) ? "  " : date.substr(6, 2);
  if (form.month_first) return month + separator + day + separator + year;
  return day + separator + month + separator + year;
}

}  // namespace

void DetectCountry() {
  CountryIndex = 0;
  DateOrder = 0;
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
    if (entry.code == code) CountryIndex = entry.index;
  }
  DateOrder = CountryIndex;
}

std::string DateToText(std::string_view stored) { return StoredToText(stored, 2); }

std::string DateToLongText(std::string_view stored) { return StoredToText(stored, 4); }

// Malformed texts are taken apart by position all the same (what stands
// there is stored, padded with blanks to eight characters).
std::string TextToDate(std::string_view text) {
  if (BlankDateText(text)) return std::string(8, ' ');
  const bool long_year = text.size() >= 10 && Digits(text.substr(6, 4));
  const std::string year = long_year ? Part(text, 6, 4) : Part(text, 6, 2);
  const std::string first = Part(text, 0, 2);
  const std::string second = Part(text, 3, 2);
  const bool month_first = Form().month_first;
  std::string stored = year + (month_first ? first : second) + (month_first ? second : first);
  if (stored.size() == 6) stored = CenturyPrefix() + stored;
  stored.resize(8, ' ');
  return stored;
}

std::string CenturyPrefix() {
  char year[8];
  std::snprintf(year, sizeof year, "%04u", static_cast<unsigned>(dos::GetDate().year % 10000));
  return std::string(year, 2);
}

// The year is kept from character 7 on, so a ten-character text keeps its
// four digits.
void ToAmericanDate(std::string& text) {
  if (Form().month_first) return;
  std::string american = Part(text, 3, 2) + "/" + Part(text, 0, 2) + "/" + Part(text, 6);
  if (american.size() > 10) american.resize(10);
  text = std::move(american);
}

std::uint8_t MonthOfDate(std::string_view text) {
  std::string american = Part(text, 0, 10);
  ToAmericanDate(american);
  std::string month = Part(american, 0, 2);
  while (!month.empty() && month.front() == ' ') month.erase(0, 1);
  if (!Digits(month)) return 0;
  return static_cast<std::uint8_t>(std::stoi(month) & 0xFF);
}

// Here the tick count lives in the emulated BIOS data area; nothing counts
// it on, it records the start-up time as the BIOS would hold it.
void SyncBiosClock() {
  const dos::Time now = dos::GetTime();
  const double seconds = ((now.hour * 3600.0 + now.minute * 60.0) + now.second) + now.hundredths / 100.0;
  auto ticks = static_cast<std::uint32_t>(seconds * 18.2065);
  if (ticks >= bios::kTicksPerDay) ticks = bios::kTicksPerDay - 1;  // from 23:59:59.92 on
  if (bios::Data().timer_ticks != ticks) bios::Data().timer_ticks = ticks;
}
