// Country-dependent input conventions of the field layer: the letters a
// logical field understands and shows, the two number separators, and how
// a text is put in capitals.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

struct InputConventions {
  std::string_view true_letters;   // capitals that store true
  std::string_view false_letters;  // capitals (and blank) that store false
  char shown_false;
  char shown_true;
  std::string_view logical_keys;  // letters a logical field accepts
  char decimal_separator;
  char thousands_separator;  // always the other one of '.' and ','
  bool sharp_s_as_ss;        // a sharp s in capitals is "SS"
};

void SetInputConventions(std::uint8_t country_index);
const InputConventions& Conventions();

}  // namespace console
