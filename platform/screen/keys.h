// Keys as the PC keyboard delivers them: a character code, or 0 followed by
// the scan code of an extended key. Terminal input is decoded by libtermkey
// (with the terminal's own capability strings) and mapped here; the
// decoder's side is in key_decoder.h, inside the platform layer.
#pragma once

#include <string>
#include <string_view>

namespace platform::keys {

// Terminal types of the Linux console ("linux", "linux-16color", ...).
bool LinuxConsole(const char* term);

// Decodes bytes as the named terminal sends them; a trailing lone Esc
// counts as the Esc key. Used by the tests of the key table.
std::string Translate(const char* term, std::string_view bytes);

// Input that is not a terminal (pipes, files): CR, LF or CR LF give Enter
// (13), DEL gives Backspace (8), UTF-8 characters become code page 437
// (unmappable ones are dropped), every other byte passes as it is, so a
// script can send an extended key as a 0 byte and its scan code.
// Keeps a split UTF-8 sequence or a CR between calls (ResetPlain forgets
// them).
void FeedPlain(std::string_view bytes, std::string* out);
void EndPlain(std::string* out);  // end of input: a split sequence left over is code page 437
bool PlainEndedWithEnter();       // the last byte fed was CR or LF
void ResetPlain();

}  // namespace platform::keys
