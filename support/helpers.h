// Small helpers every program shares.
#pragma once

#include <string>
#include <string_view>

namespace support {

void Beep();                             // BEL to the console text output
std::string Spaces(int count);           // 0..255 blanks
bool FileExists(std::string_view name);  // the file can be opened for reading and writing

}  // namespace support
