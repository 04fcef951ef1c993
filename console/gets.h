// Prompt-and-edit fields: SayGet registers, ReadGets edits and stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The variable a field is bound to, by type code:
//   0 logical: std::uint8_t*      1 unsigned 8-bit: std::uint8_t*
//   2 character: char*            3 date, 4 time, 6 string: std::string*
//   5 real: double*               7 unsigned 16-bit: std::uint16_t*
//   8 signed 16-bit: std::int16_t*  9 signed 8-bit: std::int8_t*
//   10 signed 32-bit: std::int32_t*
void SayGet(int column, int row, std::string_view prompt, void* variable, std::uint8_t type,
            std::uint8_t width, std::uint8_t decimals);
void ShowGet(int number, bool field_mode);
void ClearGets();
void ReadGets();

std::int32_t TextToInt(std::string_view text);
double TextToReal(std::string_view text);
std::int32_t TextToLong(std::string_view text);
