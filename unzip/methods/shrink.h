// Shrink (method 1): LZW with codes of 9 to 13 bits, widened when the
// compressor says so, and a partial clear that frees the strings no other
// string builds on.
#pragma once

#include "unzip/methods/bit_reader.h"
#include "unzip/methods/decoder.h"
#include "unzip/methods/output_window.h"

namespace unzip::methods {

// Decodes until the output holds the entry's declared size.
DecodeStatus Unshrink(BitReader& bits, OutputWindow& out);

}  // namespace unzip::methods
