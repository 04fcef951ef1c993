// Implode (method 6): a sliding dictionary of 4 or 8 KB whose literals,
// lengths and distances are coded with Shannon-Fano trees stored ahead of
// the data. General purpose flag bit 1 chooses the 8 KB dictionary, bit 2
// a third tree, for the literals.
#pragma once

#include <cstdint>

#include "unzip/methods/bit_reader.h"
#include "unzip/methods/decoder.h"
#include "unzip/methods/output_window.h"

namespace unzip::methods {

// Decodes until the output holds the entry's declared size.
DecodeStatus Explode(std::uint16_t flags, BitReader& bits, OutputWindow& out);

}  // namespace unzip::methods
