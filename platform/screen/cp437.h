// Code page 437 as a PC screen shows it: every one of the 256 codes is a
// glyph (01h is the smiley, 7Fh the house), which is what the text page
// holds and what the terminal must show.
#pragma once

#include <cstdint>
#include <string_view>

namespace cp437 {

// The UTF-8 text of the glyph of a code (00h shows as a blank).
std::string_view Glyph(std::uint8_t code);

// The nearest ASCII character to the glyph of a code, for a terminal that
// takes no UTF-8: letters lose their accents, lines become - | = + and
// shades and blocks #.
char Ascii(std::uint8_t code);

// The VT100 line-drawing letter (terminfo acsc) of a frame, shade or block
// character, or 0 for any other code. Double lines take the single line's
// letter: the line-drawing set has no double lines.
char LineDrawing(std::uint8_t code);

// The Unicode code point of the glyph of a code.
char32_t CodePoint(std::uint8_t code);

// The code whose glyph is the code point, or -1 when the page has none.
// Printable ASCII maps to itself; 00h..1Fh are never returned for control
// code points (the caller decides about those).
int FromCodePoint(char32_t point);

}  // namespace cp437
