// Country conventions, date texts and the clock set-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// The country settings, in one place (DetectCountry sets them).
struct CountrySettings {
  std::uint8_t index = 0;       // 0..6
  std::uint8_t date_order = 0;  // equal to the index
};
CountrySettings& Country();

void DetectCountry();  // from the environment variable COUNTRY

// Stored date "YYYYMMDD" (or 8 blanks) <-> date text of the current order.
std::string DateToText(std::string_view stored);  // "04/15/93", "15.04.93"
std::string DateToLongText(
    std::string_view stored);  // "04/15/1993", "15.04.1993": the year in full
// Takes an eight-character text (the century from today's date) or the
// ten-character form with four digits at positions 7-10 (stored as it is).
std::string TextToDate(std::string_view text);
std::string CenturyPrefix();  // first two digits of this year
// The same into caller's characters, for the table engine's per-record
// work: eight of the date text, eight of the stored date, two digits.
void DateToText(std::string_view stored, char* text);
void TextToDate(std::string_view text, char* stored);
void CenturyPrefix(char* digits);
void ToAmericanDate(std::string& text);  // in place, MM/DD/YY (MM/DD/YYYY from the long form)
std::uint8_t MonthOfDate(std::string_view text);
// MonthOfDate of the date text of a stored date (DateToText), without the text.
std::uint8_t MonthOfStoredDate(std::string_view stored);
void SyncBiosClock();  // the BIOS tick count from the time of day

}  // namespace support
