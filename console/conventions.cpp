// The input conventions of each country, chosen at start-up.
#include "console/conventions.h"

#include "console/console_state.h"

namespace console {

namespace {

// Indexed by the country's index; index 1 is never chosen and behaves like 0.
constexpr InputConventions kByCountry[] = {
    {"TY", " FN", 'N', 'Y', "FNTYfnty", '.', ',', false},
    {"TY", " FN", 'N', 'Y', "FNTYfnty", '.', ',', false},
    {"TY", " FN", 'N', 'Y', "FNTYfnty", '.', ',', false},
    {"SV", " IN", 'N', 'S', "INSVinsv", ',', '.', false},
    {"OV", " IN", 'N', 'O', "INOVinov", '.', ',', false},
    {"JR", " FN", 'N', 'J', "FJNRfjnr", ',', '.', true},
    {"SV", " FN", 'N', 'S', "FNSVfnsv", '.', ',', false},
};

}  // namespace

void SetInputConventions(std::uint8_t country_index) {
  State().conventions_index = country_index < std::size(kByCountry) ? country_index : 0;
}

const InputConventions& Conventions() { return kByCountry[State().conventions_index]; }

}  // namespace console
