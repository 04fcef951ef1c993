// The character set the terminal and standard output take, as the locale
// names it: UTF-8, or anything else (C, POSIX, Latin-1), which gets ASCII,
// with frames drawn in the terminal's line-drawing set where it has one.
#pragma once

#include <cstdint>
#include <string_view>

namespace codeset {

enum class Codeset { kUtf8, kAscii };

// The codeset of the locale that LC_ALL, LC_CTYPE or LANG names (the first
// one set), read as setlocale would. A UTF-8 locale that is not installed
// still counts as UTF-8: the terminal behind it takes UTF-8 all the same.
Codeset FromLocale();

// The text of a code page 437 character in the codeset: its glyph in
// UTF-8, else the nearest ASCII character.
std::string_view CharacterText(std::uint8_t code, Codeset codeset);

}  // namespace codeset
