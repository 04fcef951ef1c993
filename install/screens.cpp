#include "install/screens.h"

#include "console/screen.h"
#include "platform/screen/crt.h"

namespace install {

std::string BoxLine(std::string_view text) {
  constexpr std::size_t kInside = 61;
  std::string line = "  " + std::string(text);
  // Pads or cuts: an 80-character text keeps its first 59, after the two blanks.
  line.resize(kInside, ' ');
  return "*" + line + "*";
}

void WriteLines(std::span<const char* const> lines) {
  for (const char* line : lines) crt::WriteLn(line);
}

std::string ReadAnswer() { return console::UpperText(crt::ReadLn()); }

std::uint8_t GetKey() {
  const std::uint8_t key = crt::ReadKey();
  return key == 0 ? crt::ReadKey() : key;
}

}  // namespace install
