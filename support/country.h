// Country conventions, date texts and the clock set-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// How a date text is written: month or day first and the separator, one
// order per country (its index). Order 1 is never chosen; it, and any value
// past the last, reads as the American order.
enum class DateOrder : std::uint8_t {
  kAmerican = 0,  // 04/15/93
  kBritish = 2,   // 15/04/93
  kItalian = 3,   // 15-04-93
  kFrench = 4,    // 15.04.93
  kGerman = 5,    // 15.04.93
  kSpanish = 6,   // 15.04.93
};

// The settings of this process's country, in one place (DetectCountry sets
// them at start-up). Whoever starts a program hands the date order on to
// what writes and reads date texts (the table engine's work areas, the
// console's fields); nothing else reads it from here.
struct CountrySettings {
  std::uint8_t index = 0;                       // 0..6
  DateOrder date_order = DateOrder::kAmerican;  // the index's order
};
CountrySettings& Country();

void DetectCountry();  // from the environment variable COUNTRY

// The character between a date text's parts in that order: '/', '-', '.'.
char DateSeparator(DateOrder order);

// Stored date "YYYYMMDD" (or 8 blanks) <-> date text of the order given.
std::string DateToText(DateOrder order, std::string_view stored);  // "04/15/93", "15.04.93"
std::string DateToLongText(
    DateOrder order,
    std::string_view stored);  // "04/15/1993", "15.04.1993": the year in full
// Takes an eight-character text (the century from today's date) or the
// ten-character form with four digits at positions 7-10 (stored as it is).
std::string TextToDate(DateOrder order, std::string_view text);
std::string CenturyPrefix();  // first two digits of this year
// The same into caller's characters, for the table engine's per-record
// work: eight of the date text, eight of the stored date, two digits.
void DateToText(DateOrder order, std::string_view stored, char* text);
void TextToDate(DateOrder order, std::string_view text, char* stored);
void CenturyPrefix(char* digits);
// In place, MM/DD/YY (MM/DD/YYYY from the long form).
void ToAmericanDate(DateOrder order, std::string& text);
std::uint8_t MonthOfDate(DateOrder order, std::string_view text);
// MonthOfDate of the date text of a stored date (DateToText), without the text.
std::uint8_t MonthOfStoredDate(std::string_view stored);
void SyncBiosClock();  // the BIOS tick count from the time of day

}  // namespace support
