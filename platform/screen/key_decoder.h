// The libtermkey side of the key table (keys.h): the decoder's flags and
// one decoded key as PC codes. Inside the platform layer only, so that
// <termkey.h> stays there.
#pragma once

#include <string>

#include <termkey.h>

namespace platform::keys {

// The flags every decoder is made with.
int DecoderFlags();

// The bytes ReadKey hands out for one decoded key; empty when the PC
// keyboard has no such key (it is then ignored). On the Linux console
// Shift-F1..F10 send the console's F11..F20, so those come as Shift-F1..F10
// there (its F11 and F12 cannot be told from Shift-F1 and Shift-F2).
std::string ToPc(const TermKeyKey& key, bool linux_console);

}  // namespace platform::keys
