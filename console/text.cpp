// Capitalising, trimming and repeating: the text helpers shared by the field
// editor and the programs' dialogues.
#include <algorithm>

#include "console/conventions.h"
#include "console/screen.h"

namespace console {

namespace {

constexpr std::size_t kMaxText = 255;

// Code page 437 small letters with an accent and their capitals.
constexpr unsigned char kAccented[][2] = {
    {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0xA4, 0xA5},
    {0x82, 0x90}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
};

// Cast to char so that it compares equal to a text's character even where char is signed.
constexpr char kSharpS = static_cast<char>(0xE1);

}  // namespace

char UpperChar(char c) {
  // Codes from 80h up would be negative in a signed char and never match the table.
  const auto code = static_cast<unsigned char>(c);
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - 'a' + 'A');
  for (const auto& pair : kAccented) {
    if (pair[0] == code) return static_cast<char>(pair[1]);
  }
  return c;
}

std::string UpperText(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == kSharpS && Conventions().sharp_s_as_ss) {
      result += "SS";
    } else {
      result += UpperChar(c);
    }
  }
  // Each sharp s may add a character, so the limit applies to the result: 200 of them give 400
  // characters, cut to 255, which leaves half a pair at the end.
  if (result.size() > kMaxText) result.resize(kMaxText);
  return result;
}

std::string Replicate(char c, int count) {
  // Clamping comes before the cast, since a negative count would turn into a huge size.
  return std::string(static_cast<std::size_t>(std::clamp(count, 0, 255)), c);
}

std::string TrimLeft(std::string_view text) {
  // Only spaces are trimmed, not tabs; a text of nothing but spaces becomes empty.
  const auto first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimRight(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

}  // namespace console
