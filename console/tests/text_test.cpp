// The shared text helpers: capitals, repeats and trimming.
#include "console/screen.h"
#include "console_fixture.h"
#include "support/country.h"

namespace {

using TextHelpers = ConsoleTest;

// Checks the text helpers against code page 437 bytes and the limit of 255 characters. Cp builds
// strings from code numbers, which keeps bytes above 127 independent of the source file's
// encoding. The sharp s tests choose a country first, because UpperText consults it on each call.
std::string Cp(std::initializer_list<unsigned> codes) {
  std::string text;
  for (unsigned code : codes) text += static_cast<char>(code);
  return text;
}

TEST_F(TextHelpers, UpperCharMapsLettersAndTheAccentedSmallLetters) {
  // Besides the mapped pairs, the table holds codes that must come back unchanged: a digit, '{',
  // capitals, 0xE1, 0x83 and 0.
  const struct {
    unsigned in, out;
  } cases[] = {{'a', 'A'},   {'z', 'Z'},   {'m', 'M'},   {'A', 'A'},   {'1', '1'},   {'{', '{'},
               {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0xA4, 0xA5}, {0x82, 0x90}, {0x86, 0x8F},
               {0x87, 0x80}, {0x91, 0x92}, {0xE1, 0xE1}, {0x8E, 0x8E}, {0x83, 0x83}, {0, 0}};
  for (const auto& c : cases) {
    // Where char is signed, 0x8E would be negative and never equal the unsigned expectation
    // without this cast.
    EXPECT_EQ(static_cast<unsigned char>(console::UpperChar(static_cast<char>(c.in))), c.out)
        << c.in;
  }
}

TEST_F(TextHelpers, UpperTextSpellsSharpSAsTwoLettersOnlyInCountryFive) {
  const std::string word = Cp({'s', 't', 'r', 'a', 0xE1, 'e'});
  Country(5);
  EXPECT_EQ(console::UpperText(word), "STRASSE");
  Country(4);
  EXPECT_EQ(console::UpperText(word), Cp({'S', 'T', 'R', 'A', 0xE1, 'E'}));
  Country(0);
  EXPECT_EQ(console::UpperText(Cp({'g', 0x81, 'n'})), Cp({'G', 0x9A, 'N'}));
}

TEST_F(TextHelpers, UpperTextIsCutAt255CharactersWhenSharpSGrowsIt) {
  Country(5);
  const std::string many(200, static_cast<char>(0xE1));
  // The 200 characters would grow to 400, so the cut must follow the replacement.
  EXPECT_EQ(console::UpperText(many), std::string(255, 'S'));
}

TEST_F(TextHelpers, ReplicateAndTrim) {
  EXPECT_EQ(console::Replicate('*', 300), std::string(255, '*'));
  EXPECT_EQ(console::Replicate('*', 0), "");
  // A negative count gives an empty text, as zero does.
  EXPECT_EQ(console::Replicate('*', -4), "");
  EXPECT_EQ(console::Replicate(' ', 3), "   ");
  EXPECT_EQ(console::TrimLeft("  a b  "), "a b  ");
  EXPECT_EQ(console::TrimRight("  a b  "), "  a b");
  EXPECT_EQ(console::TrimLeft("    "), "");
  EXPECT_EQ(console::TrimRight("    "), "");
  EXPECT_EQ(console::TrimRight(""), "");
}

}  // namespace
