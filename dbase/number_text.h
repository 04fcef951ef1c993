// Number texts of N and M fields: reading the stored text into a value and
// formatting a value into its field. Locale-free and allocation-free, as
// they run once per field of every record read or written.
#pragma once

#include <cstdint>
#include <string_view>

namespace dbase {

// The whole text must be a number: optional sign, digits with an optional
// "." part (".5" and "5." count), optional exponent. Anything else,
// the empty text, trailing blanks and values outside the 48-bit real's
// range included, gives false.
bool ParseRealText(std::string_view text, double* value);
// Optional sign and digits only, within the signed 32-bit range.
bool ParseIntText(std::string_view text, std::int32_t* value);

// Right-aligns the value in field[0..length) with exactly `decimals` digits
// after a "." (none and no "." for 0). Rounds half away from zero, counting
// as halfway every value within the 48-bit real's precision of it. A value
// that needs more than `length` characters fills the field with "*".
void FormatRealField(double value, int decimals, char* field, int length);
void FormatIntField(std::int32_t value, char* field, int length);

// The stored text of an N field with decimals (leading blanks allowed)
// written into another field of `length` with `decimals` as the 48-bit
// real carries it: read, rounded to the real, formatted. `before` and
// `after` are the real's values read from the old and the new text. False
// when the text does not read as a number (all blanks read as 0).
bool CarryRealText(std::string_view stored, int decimals, char* field, int length,
                   double* before, double* after);

}  // namespace dbase
