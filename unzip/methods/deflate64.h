// Deflate64 (method 9): Deflate with a 64 KiB window, length code 285
// carrying 16 extra bits on a base of 3, and distance codes 30 and 31.
#pragma once

#include "unzip/methods/bit_reader.h"
#include "unzip/methods/decoder.h"
#include "unzip/methods/output_window.h"

namespace unzip::methods {

// Decodes blocks up to the one marked last.
DecodeStatus Inflate64(BitReader& bits, OutputWindow& out);

}  // namespace unzip::methods
