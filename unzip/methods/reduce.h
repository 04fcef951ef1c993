// Reduce (methods 2-5, compression factors 1-4): bytes coded by the byte
// before them through follower sets, then expanded by a DLE-escaped copy
// scheme whose length and distance split by the factor.
#pragma once

#include "unzip/methods/bit_reader.h"
#include "unzip/methods/decoder.h"
#include "unzip/methods/output_window.h"

namespace unzip::methods {

// Decodes until the output holds the entry's declared size; factor 1-4.
DecodeStatus Unreduce(unsigned factor, BitReader& bits, OutputWindow& out);

}  // namespace unzip::methods
