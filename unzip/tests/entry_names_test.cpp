// Entry names: which are refused, what the others become, how asked-for
// names match them.
#include <gtest/gtest.h>

#include "unzip/entry_names.h"

namespace {

using unzip::CheckEntryName;
using unzip::NameVerdict;

// Runs tables of names through CheckEntryName and NameMatches. The first table pairs a stored name
// with its verdict and resulting name: accepted names come out in upper case with backslashes, and
// refused ones give an empty name. The second pairs an asked-for pattern with a name already in
// that resulting form.
TEST(EntryNames, VerdictsAndDosNames) {
  const struct {
    const char* stored;
    NameVerdict verdict;
    const char* name;
  } cases[] = {
      {"wyn.exe", NameVerdict::kInside, "WYN.EXE"},
      {"Sub/Dir/file.txt", NameVerdict::kInside, "SUB\\DIR\\FILE.TXT"},
      {"sub\\file.txt", NameVerdict::kInside, "SUB\\FILE.TXT"},  // a backslash separates
      {"./a//b/./c", NameVerdict::kInside, "A\\B\\C"},
      {"dir/", NameVerdict::kInside, "DIR"},
      {"...", NameVerdict::kInside, "..."},  // a name of dots, not the parent
      {"../evil", NameVerdict::kParent, ""},
      {"a/../../evil", NameVerdict::kParent, ""},
      {"a\\..\\b", NameVerdict::kParent, ""},
      {"/etc/passwd", NameVerdict::kAbsolute, ""},
      {"\\evil", NameVerdict::kAbsolute, ""},
      {"C:\\evil", NameVerdict::kDrive, ""},
      {"c:evil", NameVerdict::kDrive, ""},
      {"a/b:c", NameVerdict::kBadCharacter, ""},
      {"bell\a", NameVerdict::kBadCharacter, ""},
      {"esc\x1b[2J", NameVerdict::kBadCharacter, ""},
      {"star*", NameVerdict::kBadCharacter, ""},
      {"", NameVerdict::kEmpty, ""},
      {"./", NameVerdict::kEmpty, ""},
  };
  // The checks are EXPECTs, so one wrong row does not hide the rest. A ".." part is refused even
  // where the path would stay inside, as in a\..\b.
  for (const auto& c : cases) {
    const auto checked = CheckEntryName(c.stored);
    EXPECT_EQ(checked.verdict, c.verdict) << c.stored;
    EXPECT_EQ(checked.name, c.name) << c.stored;
  }
}

TEST(EntryNames, AskedForNames) {
  const struct {
    const char* pattern;
    const char* entry;
    bool matches;
  } cases[] = {
      {"wyn.exe", "WYN.EXE", true},
      {"WYN.EXE", "SUB\\WYN.EXE", false},  // the whole name
      {"sub/wyn.exe", "SUB\\WYN.EXE", true},
      {"*.EXE", "WYN.EXE", true},
      {"*.EXE", "SUB\\WYN.EXE", false},  // a star stays within its part
      {"SUB\\*", "SUB\\WYN.EXE", true},
      {"WYN.?VR", "WYN.OVR", true},
      {"WYN", "WYN.EXE", false},
  };
  // The pattern may use small letters and forward slashes, as sub/wyn.exe does, and still match.
  // Without a star it must cover the whole name, extension included.
  for (const auto& c : cases) {
    EXPECT_EQ(unzip::NameMatches(c.pattern, c.entry), c.matches) << c.pattern << " ~ " << c.entry;
  }
}

}  // namespace
