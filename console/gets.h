// Prompt-and-edit fields: SayGet registers, ReadGets edits and stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The eleven field types, by their type codes. A code above 10 registers a
// one-column field that shows nothing and whose edits are not stored.
enum class GetType : std::uint8_t {
  kLogical = 0,   // one byte: 0 false, other true
  kByte = 1,      // unsigned 8-bit
  kChar = 2,      // one character
  kDate = 3,      // date text in a string
  kTime = 4,      // time text in a string
  kReal = 5,      // double
  kString = 6,    // text in a string
  kWord = 7,      // unsigned 16-bit
  kInteger = 8,   // signed 16-bit
  kShortInt = 9,  // signed 8-bit
  kLongInt = 10,  // signed 32-bit
};

// Registers a field bound to the variable, the type following from the
// variable's; width 0 is the type's default width.
void SayGet(int column, int row, std::string_view prompt, bool* variable);
void SayGet(int column, int row, std::string_view prompt, char* variable);
void SayGet(int column, int row, std::string_view prompt, std::uint8_t* variable,
            std::uint8_t width = 0);
void SayGet(int column, int row, std::string_view prompt, std::uint16_t* variable,
            std::uint8_t width = 0);
void SayGet(int column, int row, std::string_view prompt, std::int8_t* variable,
            std::uint8_t width = 0);
void SayGet(int column, int row, std::string_view prompt, std::int16_t* variable,
            std::uint8_t width = 0);
void SayGet(int column, int row, std::string_view prompt, std::int32_t* variable,
            std::uint8_t width = 0);
void SayGet(int column, int row, std::string_view prompt, double* variable, std::uint8_t width,
            std::uint8_t decimals);
// A string holds a date, a time or plain text: `type` says which (kDate,
// kTime or kString); decimals != 0 trims a kString field's text when stored.
void SayGet(int column, int row, std::string_view prompt, std::string* variable, GetType type,
            std::uint8_t width = 0, std::uint8_t decimals = 0);

// The same with the type code given: the variable must be of the type the
// code names (0 and 1: std::uint8_t, 2: char, 3, 4 and 6: std::string, 5:
// double, 7: std::uint16_t, 8: std::int16_t, 9: std::int8_t, 10:
// std::int32_t).
void SayGet(int column, int row, std::string_view prompt, void* variable, std::uint8_t type,
            std::uint8_t width, std::uint8_t decimals);
void ShowGet(int number, bool field_mode);
void ClearGets();
void ReadGets();

std::int32_t TextToInt(std::string_view text);
double TextToReal(std::string_view text);
std::int32_t TextToLong(std::string_view text);

}  // namespace console
