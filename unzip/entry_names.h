// The names of archive entries, checked before anything is written: an
// entry may only name a place below the target directory.
#pragma once

#include <string>
#include <string_view>

namespace unzip {

enum class NameVerdict {
  kInside,        // a name below the target
  kAbsolute,      // begins with a separator
  kDrive,         // begins with a drive letter and a colon
  kParent,        // has a ".." part
  kBadCharacter,  // a control character, a colon or a wild card
  kEmpty,         // nothing but separators and "." parts
};

struct CheckedName {
  NameVerdict verdict = NameVerdict::kEmpty;
  std::string name;  // when inside: the parts in capitals, joined by "\"
};

// An entry's stored name as DOS bytes (code page 437): a UTF-8 name (flag
// bit 11) converted character by character, any other name taken as the
// code page 437 bytes it is. False, with the reason, when a UTF-8 name is
// not valid UTF-8 or holds a character that code page 437 has no place for.
bool DosBytes(std::string_view stored, bool utf8, std::string* dos, std::string* why);

// A stored name as the terminal may show it (UTF-8): control characters as
// "?", a code page 437 name through its glyphs, "\" as "/".
std::string ShownName(std::string_view stored, bool utf8);
// A DOS name (code page 437) as the terminal shows it, "\\" kept.
std::string ShownDosName(std::string_view name);

// Backslashes and slashes both separate parts; empty and "." parts drop out.
CheckedName CheckEntryName(std::string_view stored);

// Why an entry was refused, for the message.
const char* RefusalText(NameVerdict verdict);

// A DOS name or pattern as it is compared with entry names: capitals, "\"
// as the separator.
std::string ComparableName(std::string_view name);

// Whether an entry name (as CheckEntryName gives it) matches a name asked
// for: the whole name, without regard to capitals; "*" and "?" match within
// one part.
bool NameMatches(std::string_view pattern, std::string_view entry);

}  // namespace unzip
