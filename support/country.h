// Country conventions, date texts and the clock set-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern std::uint8_t CountryIndex; // 0..6
extern std::uint8_t DateOrder;    // equal to CountryIndex

void DetectCountry();             // from the environment variable COUNTRY

// Stored date "YYYYMMDD" (or 8 blanks) <-> date text of the current order.
std::string DateToText(std::string_view stored);
std::string TextToDate(std::string_view text);
std::string CenturyPrefix();               // first two digits of this year
void ToAmericanDate(std::string& text);    // in place, MM/DD/YY
std::uint8_t MonthOfDate(std::string_view text);
void SyncBiosClock();
