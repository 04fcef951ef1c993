// Number texts of the field layer: reading what the user typed and showing
// a variable's value in a field of fixed width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The integer reading of TextToInt, limited to [low, high] instead of the
// signed 16-bit range (unsigned 16-bit fields read up to 65535).
std::int32_t TextToIntLimited(std::string_view text, std::int32_t low, std::int32_t high);

// Right-aligned in width columns; width asterisks when the number is longer.
std::string IntegerText(std::int64_t value, int width);
// With decimals digits after the point, which becomes the country's decimal
// separator; right-aligned, asterisks when too long.
std::string RealText(double value, int width, int decimals);

}  // namespace console
