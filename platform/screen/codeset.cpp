// The locale's codeset, and the characters of the page in it.
#include "platform/screen/codeset.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/screen/cp437.h"
#include "platform/host/host.h"

namespace codeset {
namespace {

bool NamesUtf8(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::erase(name, '-');
  return name == "utf8";
}

// The locale name that governs the character type, as setlocale looks for it.
std::string LocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = platform::host::Host().getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

Codeset FromLocale() {
  const std::string name = LocaleName();
  // A locale object of its own: the program's global locale stays "C", so
  // no other part of it reads numbers or compares texts differently.
  if (locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), nullptr); locale != nullptr) {
    const bool utf8 = NamesUtf8(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return utf8 ? Codeset::kUtf8 : Codeset::kAscii;
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return Codeset::kAscii;
  return NamesUtf8(name.substr(dot + 1, name.find('@', dot) - dot - 1)) ? Codeset::kUtf8
                                                                        : Codeset::kAscii;
}

std::string_view CharacterText(std::uint8_t code, Codeset codeset) {
  if (codeset == Codeset::kUtf8) return cp437::Glyph(code);
  static const std::string ascii = [] {
    std::string table(256, ' ');
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = cp437::Ascii(static_cast<std::uint8_t>(c));
    return table;
  }();
  return std::string_view(ascii).substr(code, 1);
}

}  // namespace codeset
