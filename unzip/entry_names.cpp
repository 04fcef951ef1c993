/*
 * Turns the names stored in an archive into checked DOS names, into text for the terminal, and
 * into a form that can be compared. To extract, a stored name goes first through DosBytes, which
 * gives code page 437 bytes, and then through CheckEntryName, which splits those bytes into parts
 * and either refuses the name or rebuilds it in capitals. The order matters, as the check and the
 * case table read code page 437 bytes, not UTF-8. ShownName works on the raw stored name instead
 * and puts something in place of what it cannot show, so even a refused name can be printed.
 */
#include "unzip/entry_names.h"

#include <fnmatch.h>

#include <cstdio>
#include <vector>

#include "platform/screen/codeset.h"
#include "platform/screen/cp437.h"

namespace unzip {
namespace {

// The small letters of code page 437 that have a capital in it, as DOS's
// country case map gives them.
constexpr unsigned char kCapitals437[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

// Works on code page 437 bytes whatever the locale: 0x81 becomes 0x9A, and a byte without a pair
// in the table stays as it is.
char Upper(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  for (const auto& pair : kCapitals437) {
    if (static_cast<unsigned char>(c) == pair[0]) return static_cast<char>(pair[1]);
  }
  return c;
}

// The next code point of UTF-8 text, or -1 when the bytes are no valid UTF-8.
long NextCodePoint(std::string_view text, size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  // The lead byte's top bits give the length; 0 marks a continuation byte or a lead above 0xF7.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || *at + static_cast<size_t>(length) > text.size()) return -1;
  // The mask keeps the lead's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives
  // 0xE9.
  long point = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[*at + static_cast<size_t>(i)]);
    if ((next & 0xC0) != 0x80) return -1;
    point = point << 6 | (next & 0x3F);
  }
  // The least code point each length may carry. Without it C0 AF would pass as an overlong "/". On
  // any failure `at` stays where it was, so the caller decides how far to skip.
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return -1;
  *at += static_cast<size_t>(length);
  return point;
}

bool Separator(char c) { return c == '/' || c == '\\'; }

bool Forbidden(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code == 127 || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
         c == '|' || c == '"';
}

// A code page 437 character as the terminal shows it: its glyph in a
// UTF-8 locale, the nearest ASCII letter in any other, as every program's
// lines are.
codeset::Codeset Terminal() {
  static const codeset::Codeset kTerminal = codeset::FromLocale();
  return kTerminal;
}

std::string_view PageCharacter(unsigned char code) {
  return codeset::CharacterText(code, Terminal());
}

std::string WithSlashes(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = c == '\\' ? '/' : c;
  return out;
}

}  // namespace

// On failure `dos` keeps the characters converted before the bad one, so it is of use only when
// the result is true.
bool DosBytes(std::string_view stored, bool utf8, std::string* dos, std::string* why) {
  dos->clear();
  if (!utf8) {
    dos->assign(stored);
    return true;
  }
  // No step here: NextCodePoint moves `at` past each character.
  for (size_t at = 0; at < stored.size();) {
    const long point = NextCodePoint(stored, &at);
    if (point < 0) {
      *why = "a name marked as UTF-8 that is not";
      return false;
    }
    if (point < 0x80) {
      *dos += static_cast<char>(point);  // controls are the name check's to refuse
      continue;
    }
    const int code = cp437::FromCodePoint(static_cast<char32_t>(point));
    if (code < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "U+%04lX, a character code page 437 has no place for",
                    point);
      *why = text;
      return false;
    }
    *dos += static_cast<char>(code);
  }
  return true;
}

std::string ShownName(std::string_view stored, bool utf8) {
  std::string out;
  for (size_t at = 0; at < stored.size();) {
    const auto code = static_cast<unsigned char>(stored[at]);
    if (code < 32 || code == 127) {
      out += '?';
      ++at;
    } else if (code == '\\') {
      out += '/';
      ++at;
    } else if (code < 0x80) {
      out += static_cast<char>(code);
      ++at;
    } else if (!utf8) {
      out += PageCharacter(code);
      ++at;
    } else {
      const size_t start = at;
      const long point = NextCodePoint(stored, &at);
      const int page = point < 0xA0 ? -1 : cp437::FromCodePoint(static_cast<char32_t>(point));
      if (point < 0 || point < 0xA0) {  // no UTF-8, or a control of the upper half
        out += '?';
        // After a bad sequence only one byte is skipped, so C3 41 shows as "?A" and the valid
        // letter is not lost.
        at = point < 0 ? start + 1 : at;
      } else if (Terminal() == codeset::Codeset::kUtf8) {
        out.append(stored.substr(start, at - start));
      } else {
        out += page < 0 ? std::string_view("?") : PageCharacter(static_cast<unsigned char>(page));
      }
    }
  }
  return out.empty() ? "(no name)" : out;
}

std::string ShownDosName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      out += '?';
    } else if (code < 0x80) {
      out += c;
    } else {
      out += PageCharacter(code);
    }
  }
  return out;
}

CheckedName CheckEntryName(std::string_view stored) {
  CheckedName checked;
  if (!stored.empty() && Separator(stored.front())) {
    checked.verdict = NameVerdict::kAbsolute;
    return checked;
  }
  // Tested before the loop, where the colon would be reported as a bad character instead.
  if (stored.size() >= 2 && stored[1] == ':') {
    checked.verdict = NameVerdict::kDrive;
    return checked;
  }
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end, which acts as a last separator and closes the final part:
  // "a/./b\c" gives A, B, C and so "A\B\C".
  for (size_t i = 0; i <= stored.size(); ++i) {
    if (i < stored.size() && !Separator(stored[i])) {
      if (Forbidden(stored[i])) {
        checked.verdict = NameVerdict::kBadCharacter;
        return checked;
      }
      part += Upper(stored[i]);
      continue;
    }
    // Refused wherever it stands, even in "a/../b", which would stay inside.
    if (part == "..") {
      checked.verdict = NameVerdict::kParent;
      return checked;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  if (parts.empty()) return checked;  // kEmpty
  checked.verdict = NameVerdict::kInside;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) checked.name += '\\';
    checked.name += parts[i];
  }
  return checked;
}

const char* RefusalText(NameVerdict verdict) {
  switch (verdict) {
    case NameVerdict::kInside: return "";
    case NameVerdict::kAbsolute: return "an absolute path";
    case NameVerdict::kDrive: return "a drive letter";
    case NameVerdict::kParent: return "a \"..\" part";
    case NameVerdict::kBadCharacter: return "a character no DOS name may hold";
    case NameVerdict::kEmpty: return "no name";
  }
  return "";
}

std::string ComparableName(std::string_view name) {
  std::string out;
  for (char c : name) out += c == '/' ? '\\' : Upper(c);
  return out;
}

// Both sides get slashes because FNM_PATHNAME keeps wild cards from crossing "/" only: "*.txt"
// matches "A.TXT" but not "DIR\A.TXT".
bool NameMatches(std::string_view pattern, std::string_view entry) {
  const std::string p = WithSlashes(ComparableName(pattern));
  const std::string e = WithSlashes(ComparableName(entry));
  return fnmatch(p.c_str(), e.c_str(), FNM_PATHNAME | FNM_NOESCAPE) == 0;
}

}  // namespace unzip
