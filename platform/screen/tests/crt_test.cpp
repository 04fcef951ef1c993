// The console services against the in-memory page, with queued keys.
#include "platform/screen/crt.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/bios.h"
#include "platform/screen/cp437.h"
#include "platform/screen/text_page.h"

namespace {

using namespace std::string_literals;

std::string RowText(int row, int from = 1, int count = 80) {
  std::string text;
  for (int column = from - 1; column < from - 1 + count; ++column) {
    text += static_cast<char>(text_page::Get(row - 1, column) & 0xFF);
  }
  return text;
}

std::uint8_t AttrAt(int row, int column) {
  return static_cast<std::uint8_t>(text_page::Get(row - 1, column - 1) >> 8);
}

class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bios::Data().rows_minus_one = 24;
    crt::Window(1, 1, 80, 25);
    crt::TextAttr(7);
    crt::ClrScr();
  }
};

TEST_F(CrtTest, WriteWrapsAtTheWindowEdgeAndScrollsInsideIt) {
  crt::Window(11, 3, 20, 5);  // 10 columns, 3 rows
  crt::TextAttr(0x1E);
  crt::ClrScr();
  crt::Write("0123456789ab");
  EXPECT_EQ(RowText(3, 11, 10), "0123456789");
  EXPECT_EQ(RowText(4, 11, 2), "ab");
  EXPECT_EQ(crt::WhereX(), 3);
  EXPECT_EQ(crt::WhereY(), 2);
  crt::WriteLn();
  crt::WriteLn("row3");
  // The cursor passed the last row: the window scrolled by one, the rows
  // outside it stayed.
  EXPECT_EQ(RowText(3, 11, 10), "ab        ");
  EXPECT_EQ(RowText(5, 11, 10), "          ");
  EXPECT_EQ(RowText(4, 11, 4), "row3");
  EXPECT_EQ(AttrAt(5, 11), 0x1E);
  EXPECT_EQ(RowText(3, 1, 10), std::string(10, ' '));
  EXPECT_EQ(AttrAt(3, 10), 7);
  EXPECT_EQ(AttrAt(3, 21), 7);
  EXPECT_EQ(crt::WhereY(), 3);
}

TEST_F(CrtTest, ControlCharactersOfTheTextStream) {
  crt::GotoXY(5, 2);
  crt::Write("ab\bc\rd\ne");
  // BS steps back, CR returns to the window's left edge, LF goes down only.
  EXPECT_EQ(RowText(2, 1, 6), "d   ac");
  EXPECT_EQ(RowText(3, 1, 3), " e ");
  crt::Write("\x01\x7f");  // other codes are glyphs
  EXPECT_EQ(RowText(3, 3, 2), "\x01\x7f");
}

TEST_F(CrtTest, GotoXYIsRelativeToTheWindowAndIgnoresOutsidePositions) {
  crt::Window(10, 5, 30, 8);
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(crt::WhereY(), 1);
  crt::GotoXY(3, 2);
  crt::Write("x");
  EXPECT_EQ(RowText(6, 12, 1), "x");
  crt::GotoXY(22, 1);  // past the right edge
  EXPECT_EQ(crt::WhereX(), 4);
  crt::GotoXY(1, 5);  // past the bottom
  EXPECT_EQ(crt::WhereY(), 2);
  int left = 0, top = 0, right = 0, bottom = 0;
  crt::WindowBounds(&left, &top, &right, &bottom);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 5);
  EXPECT_EQ(right, 30);
  EXPECT_EQ(bottom, 8);
  crt::Window(30, 5, 10, 8);  // inverted corners are refused
  crt::Window(1, 1, 81, 25);  // so is a window off the screen
  crt::WindowBounds(&left, &top, &right, &bottom);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(right, 30);
}

TEST_F(CrtTest, TheLastCellIsTheLastOneWritten) {
  crt::GotoXY(78, 25);
  crt::Write("abc");  // wraps and scrolls the full screen
  EXPECT_EQ(RowText(24, 78, 3), "abc");
  EXPECT_EQ(RowText(25, 1, 1), " ");
  text_page::Put(25, 0, 0x0741);  // a row past the page
  text_page::Put(0, 80, 0x0741);  // a column past the row
  text_page::Fill(20, 70, 60, 90, 0x0758);
  EXPECT_EQ(bios::TextPage()[25 * 80], 0);
  EXPECT_EQ(RowText(25, 71, 10), std::string(10, 'X'));
}

TEST_F(CrtTest, RowsComeFromTheBiosDataByte) {
  struct Case {
    std::uint8_t byte;
    int rows;
  } cases[] = {{0, 25}, {24, 25}, {42, 43}, {49, 50}, {200, 50}};
  for (const Case& c : cases) {
    bios::Data().rows_minus_one = c.byte;
    EXPECT_EQ(text_page::Rows(), c.rows) << int(c.byte);
    EXPECT_EQ(bios::TextPageCells(), 80 * c.rows);
  }
  bios::Data().rows_minus_one = 24;
}

TEST_F(CrtTest, ReadLnEditsAndEchoes) {
  struct Case {
    std::string keys;
    std::string line;
  } cases[] = {
      {"abc\r", "abc"},
      {"abc\b\bX\r", "aX"},
      {"\b\bok\r", "ok"},
      {"abc\x1b"
       "de\r",
       "de"},
      {"a\0\x48"
       "b\0\x3b\r"s,
       "ab"},  // extended keys do nothing
      {"abc\0\x4b\0\x4b"
       "d\r"s,
       "ad"},  // Left deletes like Backspace
      {"a\x01\x1a"
       "b\r",
       "ab"},
      {"\xe1\x81\r", "\xe1\x81"},
  };
  for (const Case& c : cases) {
    crt::ClrScr();
    crt::Write("> ");
    crt::QueueKeys(c.keys);
    EXPECT_EQ(crt::ReadLn(), c.line) << c.keys;
    EXPECT_EQ(RowText(1, 1, static_cast<int>(c.line.size()) + 4), "> " + c.line + "  ");
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 2);
  }
}

TEST_F(CrtTest, ReadLnStopsAt126Characters) {
  crt::QueueKeys(std::string(130, 'x') + "\r");
  EXPECT_EQ(crt::ReadLn(), std::string(126, 'x'));
}

TEST_F(CrtTest, QueuedKeysComeBackAsReadKeyReturnsThem) {
  crt::QueueKeys(std::string("a\0\x3b\x1b", 4));
  EXPECT_TRUE(crt::KeyPressed());
  EXPECT_EQ(crt::ReadKey(), 'a');
  EXPECT_EQ(crt::ReadKey(), 0);
  EXPECT_EQ(crt::ReadKey(), 0x3B);
  EXPECT_EQ(crt::ReadKey(), 27);
}

TEST_F(CrtTest, VideoServices) {
  bios::SetCursorShape(0x0407);
  EXPECT_EQ(bios::Data().cursor_shape, 0x0407);
  EXPECT_TRUE(bios::EgaPresent());
  // VIDEO_MODE is read once; this run has it unset.
  EXPECT_EQ(bios::VideoMode(), 3);
  EXPECT_EQ(bios::ScreenSegment(), 0xB800);
}

TEST(Cp437Test, EveryCodeHasItsScreenGlyph) {
  struct Case {
    std::uint8_t code;
    const char* utf8;
  } cases[] = {{0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"},
               {0x1F, "\u25BC"}, {0x41, "A"},      {0x7F, "\u2302"}, {0x80, "\u00C7"},
               {0x9E, "\u20A7"}, {0xB3, "\u2502"}, {0xC9, "\u2554"}, {0xDB, "\u2588"},
               {0xE1, "\u00DF"}, {0xEE, "\u03B5"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"}};
  for (const Case& c : cases) EXPECT_EQ(cp437::Glyph(c.code), c.utf8) << int(c.code);
  // Every code but 00h (a blank) comes back from its glyph.
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(cp437::FromCodePoint(cp437::CodePoint(static_cast<std::uint8_t>(code))), code)
        << code;
  }
  EXPECT_EQ(cp437::FromCodePoint(0x03B2), 0xE1);  // beta typed for the sharp s
  EXPECT_EQ(cp437::FromCodePoint(0x20AC), -1);    // the euro sign has no cell
  EXPECT_EQ(cp437::FromCodePoint(0x0A), -1);
}

}  // namespace
