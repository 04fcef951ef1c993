// The installer's key and box line helpers.
#include <gtest/gtest.h>

#include "install/screens.h"
#include "platform/screen/crt.h"

namespace install {
namespace {

using namespace std::string_literals;

TEST(InstallerScreens, GetKeyGivesTheSecondCodeOfAnExtendedKey) {
  // The s suffix keeps the leading zero byte; a plain literal would end there and queue no keys.
  const struct {
    std::string keys;
    std::uint8_t key;
  } cases[] = {{"a", 'a'}, {"\x1b", 27}, {"\0\x1b"s, 27}, {"\0\x44"s, 0x44}, {"\r", 13}};
  for (const auto& c : cases) {
    // Queued keys work without crt::Start. GetKey must use up both codes, or the leftover would
    // upset the next case.
    crt::QueueKeys(c.keys);
    EXPECT_EQ(GetKey(), c.key);
  }
}

TEST(InstallerScreens, BoxLinesAreAsWideAsTheRules) {
  // Covers padding from nothing, an ordinary label and a text that must be cut.
  for (const std::string& text : {""s, "Label #1:  PROGRAM DISKETTE"s, std::string(80, 'x')}) {
    const std::string line = BoxLine(text);
    EXPECT_EQ(line.size(), std::string(kStarRule).size()) << text;
    EXPECT_EQ(line.front(), '*');
    EXPECT_EQ(line.back(), '*');
  }
  EXPECT_EQ(BoxLine("Label #1:  PROGRAM DISKETTE"),
            "*  Label #1:  PROGRAM DISKETTE                                *");
}

}  // namespace
}  // namespace install
