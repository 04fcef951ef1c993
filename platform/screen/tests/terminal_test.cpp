// The renderer's output for a terminal type, without a terminal.
#include "platform/screen/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kBlank = 0x0720;

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { Open("xterm-256color"); }
  void TearDown() override { terminal::CloseForTest(); }
  void Open(const char* term, int width = 80, int height = 25,
            codeset::Codeset codeset = codeset::Codeset::kUtf8) {
    terminal::CloseForTest();
    terminal::OpenForTest(term, width, height, codeset);
    opening = terminal::TakeTestOutput();
  }
  std::string Render(std::uint16_t shape = 0x0607) {
    terminal::Render(page.data(), 25, row, column, shape, mono);
    return terminal::TakeTestOutput();
  }
  std::string opening;
  std::vector<std::uint16_t> page = std::vector<std::uint16_t>(80 * 25, kBlank);
  int row = 0, column = 0;
  bool mono = false;
};

TEST_F(TerminalTest, OnlyChangedCellsAreSentAgain) {
  EXPECT_NE(opening.find("\x1b[?7l"), std::string::npos);  // auto-wrap off while drawing
  const std::string first = Render();
  EXPECT_GE(first.size(), 2000u);
  EXPECT_EQ(Render(), "");
  page[10 * 80 + 40] = 0x0741;
  row = 10;
  column = 41;
  // One cursor move, the character, and the cursor stays just after it.
  EXPECT_EQ(Render(), "\x1b[11;41HA");
  page[10 * 80 + 43] = 0x0742;
  page[10 * 80 + 79] = 0x0743;
  row = 24;
  column = 0;
  // A short gap is rewritten instead of moving; the last column needs a move.
  EXPECT_EQ(Render(), "  B\x1b[11;80HC\x1b[25;1H");
}

// 24 rows show page rows 1-24 or 2-25: the cursor's row decides, then
// the rows written since the last frame.
TEST_F(TerminalTest, TwentyFourRowsFollowTheCursorAndTheRowsWritten) {
  Open("xterm-256color", 80, 24);
  page[0] = 0x0741;
  Render();
  page[24 * 80] = 0x0742;  // the 25th row written, the cursor on row 11
  row = 10;
  std::string out = Render();
  EXPECT_NE(out.find("\x1b[24;1HB"), std::string::npos) << out;  // redrawn one row up
  EXPECT_NE(out.find("\x1b[10;1H"), std::string::npos);          // the cursor's row 11
  page[0] = 0x0743;  // the first row written: back to the top
  out = Render();
  EXPECT_NE(out.find("\x1b[1;1HC"), std::string::npos) << out;
  row = 24;  // the cursor on the 25th row: that view, whatever was written
  page[0] = 0x0744;
  out = Render();
  EXPECT_NE(out.find("\x1b[24;1HB"), std::string::npos) << out;
  EXPECT_EQ(out.find('D'), std::string::npos);
}

TEST_F(TerminalTest, PaddingIsNeverText) {
  Open("vt100", 80, 24);
  page[5 * 80 + 5] = 0x0F41;
  row = 5;
  const std::string out = opening + Render() + Render(0x0407);
  EXPECT_EQ(out.find("$<"), std::string::npos);
  EXPECT_NE(out.find("\x1b[6;1H"), std::string::npos);  // the cursor, moved without padding
}

// Outside UTF-8: frames in the line-drawing set, the rest the nearest ASCII.
TEST_F(TerminalTest, AsciiTerminalsGetTheLineDrawingSet) {
  Open("xterm-256color", 80, 25, codeset::Codeset::kAscii);
  const std::uint16_t cells[] = {0x07DA, 0x07C4, 0x07CD, 0x07BF, 0x0782, 0x0741, 0x07DB};
  for (std::size_t i = 0; i < std::size(cells); ++i) page[i] = cells[i];
  const std::string out = Render();
  for (const unsigned char c : out) EXPECT_LT(c, 0x80);
  // (xterm's set has no block: # for it)
  EXPECT_NE(out.find("\x1b(0lqqk\x1b(BeA#"), std::string::npos) << out;
}

TEST_F(TerminalTest, GlyphsAndColours) {
  page[0] = 0x1E01;  // yellow smiley on blue
  page[1] = 0x4FB3;  // white frame line on red
  page[2] = 0x0807;  // dark grey bullet on black
  page[3] = 0xF0DB;  // blinking black block on light grey
  const std::string out = Render();
  EXPECT_NE(out.find("\x1b[93m\x1b[44m\u263A"), std::string::npos);
  EXPECT_NE(out.find("\x1b[97m\x1b[41m\u2502"), std::string::npos);
  EXPECT_NE(out.find("\x1b[90m\x1b[40m\u2022"), std::string::npos);
  EXPECT_NE(out.find("\x1b[30m\x1b[47m\x1b[5m\u2588"), std::string::npos);
}

TEST_F(TerminalTest, BrightColoursAreBoldOnEightColourTerminals) {
  Open("xterm");
  page[0] = 0x1E41;
  const std::string out = Render();
  EXPECT_NE(out.find("\x1b[1m\x1b[33m\x1b[44mA"), std::string::npos);
}

TEST_F(TerminalTest, MonochromeAttributes) {
  mono = true;
  page[0] = 0x0141;  // underline
  page[1] = 0x7042;  // inverse
  page[2] = 0x0F43;  // bright
  const std::string out = Render(0x0C0D);
  EXPECT_NE(out.find("\x1b[37m\x1b[40m\x1b[4mA"), std::string::npos);
  EXPECT_NE(out.find("\x1b[30m\x1b[47mB"), std::string::npos);
  EXPECT_NE(out.find("\x1b[97m\x1b[40mC"), std::string::npos);
}

TEST_F(TerminalTest, CursorShapes) {
  struct Case {
    std::uint16_t shape;
    bool mono;
    const char* sequence;
  } cases[] = {
      {0x0607, false, "\x1b[3 q"},   // colour overwrite: underline
      {0x0407, false, "\x1b[1 q"},   // colour insert: block
      {0x0C0D, true, "\x1b[3 q"},    // monochrome overwrite
      {0x070D, true, "\x1b[1 q"},    // monochrome insert
      {0x0607, true, "\x1b[3 q"},    // what a monochrome BIOS reports at start
      {0x0007, false, "\x1b[1 q"},   // a full block
      {0x2000, false, "\x1b[?25l"},  // hidden
  };
  for (const Case& c : cases) {
    Open("xterm-256color");
    mono = c.mono;
    const std::string out = Render(c.shape);
    EXPECT_NE(out.find(c.sequence), std::string::npos) << std::hex << c.shape;
    EXPECT_EQ(Render(c.shape), "");  // an unchanged shape is not sent again
  }
  // Without cursor styles, the insert cursor is the "very visible" one.
  Open("linux");
  Render(0x0607);
  EXPECT_NE(Render(0x0407).find("\x1b[?25h\x1b[?8c"), std::string::npos);
}

TEST_F(TerminalTest, TheMessageIsBrokenIntoLinesOfANarrowTerminal) {
  Open("xterm-256color", 30, 40);
  const std::string out = Render();
  EXPECT_NE(
      out.find("\x1b[1;1HThe screen needs at least 80\x1b[2;1Hcolumns and 24 rows; this\x1b[3;1H"
               "terminal has 30 x 40."),
      std::string::npos)
      << out;
}

TEST_F(TerminalTest, ASmallTerminalGetsAMessageInsteadOfThePage) {
  Open("xterm-256color", 100, 20);
  page[0] = 0x0741;
  const std::string out = Render();
  EXPECT_NE(
      out.find("The screen needs at least 80 columns and 24 rows; this terminal has 100 x 20."),
      std::string::npos);
  EXPECT_EQ(out.find('A'), std::string::npos);
}

}  // namespace
