// The screen model: cell writers, Say, cursor shapes and the start-up settings.
#include <cstdio>
#include <cstdlib>

#include "console/screen.h"
#include "console_fixture.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"

namespace {

using Screen = ConsoleTest;

// Rows and columns count from 1 on a page of 80 by 25 cells. Row 3, column 79 is cell 2 * 80 + 78
// = 238, so A and B fill cells 238 and 239 and C goes on at cell 240, the start of row 4.
TEST_F(Screen, WriteAtRunsOnIntoTheNextRowAndNeverPastThePage) {
  console::WriteAt("ABCD", 3, 79, 0x1E);
  EXPECT_EQ(Text(3, 79, 2), "AB");
  EXPECT_EQ(Text(4, 1, 2), "CD");
  EXPECT_EQ(Attr(4, 2), 0x1E);

  // Cell 2000 is the first one behind the page. Its value is taken beforehand, so the check holds
  // whatever memory contains there.
  const std::uint16_t beyond = bios::TextPage()[80 * 25];
  console::WriteAt("XYZ", 25, 79, 0x07);
  EXPECT_EQ(Text(25, 79, 2), "XY");
  EXPECT_EQ(bios::TextPage()[80 * 25], beyond);

  console::WriteAt("QR", 0, 80, 0x07);  // the cell before the page is dropped
  EXPECT_EQ(Text(1, 1, 1), "R");
  // An empty text touches no cell, not even the attribute at its position.
  console::WriteAt("", 5, 5, 0x4F);
  EXPECT_EQ(Attr(5, 5), 0x07);
}

TEST_F(Screen, PaintAttrKeepsTheCharacters) {
  console::WriteAt("hello", 2, 10, 0x07);
  // The count comes first, then row and column: three cells from column 11 are 11 to 13, so
  // columns 10 and 14 keep 07h.
  console::PaintAttr(3, 2, 11, 0x70);
  EXPECT_EQ(Text(2, 10, 5), "hello");
  EXPECT_EQ(Attr(2, 10), 0x07);
  EXPECT_EQ(Attr(2, 11), 0x70);
  EXPECT_EQ(Attr(2, 13), 0x70);
  EXPECT_EQ(Attr(2, 14), 0x07);
  console::PaintAttr(10, 25, 78, 0x08);  // only the three cells left on the page
  EXPECT_EQ(Attr(25, 80), 0x08);
}

TEST_F(Screen, SaveAndRestoreCellsCopyCharacterAndAttribute) {
  console::WriteAt("row one", 1, 1, 0x1F);
  std::uint16_t saved[80];
  console::SaveCells(1, 1, saved, 80);
  // The row is blanked in another attribute first, so text and colour found afterwards can only
  // come from the saved cells.
  console::WriteAt(console::Replicate(' ', 80), 1, 1, 0x07);
  console::RestoreCells(saved, 1, 1, 80);
  EXPECT_EQ(Text(1, 1, 7), "row one");
  EXPECT_EQ(Attr(1, 1), 0x1F);
  EXPECT_EQ(Attr(1, 8), 0x07);

  // Character and attribute bytes are equal in each word, so 4141h shows as "A". Of the four cells
  // only two fit behind column 79 of the last row; the other two must not be written.
  std::uint16_t tail[4] = {0x4141, 0x4242, 0x4343, 0x4444};
  const std::uint16_t beyond = bios::TextPage()[80 * 25];
  console::RestoreCells(tail, 25, 79, 4);
  EXPECT_EQ(Text(25, 79, 2), "AB");
  EXPECT_EQ(bios::TextPage()[80 * 25], beyond);
}

// Say takes the column before the row, the reverse of WriteAt. The cursor ends at column + length
// + 1: 2 + 35 + 1 = 38.
TEST_F(Screen, SayWritesInSayColorAndLeavesOneColumnFree) {
  console::Say(2, 2, "What Month does your Year Begin In?");
  EXPECT_EQ(Text(2, 2, 35), "What Month does your Year Begin In?");
  EXPECT_EQ(Attr(2, 2), console::Settings().say_color);
  EXPECT_EQ(crt::WhereX(), 38);
  EXPECT_EQ(crt::WhereY(), 2);

  console::Say(2, 8, "");
  EXPECT_EQ(crt::WhereX(), 3);
  EXPECT_EQ(crt::WhereY(), 8);

  // Row 0 is taken as row 1, for the text and the cursor alike.
  console::Say(5, 0, "top");
  EXPECT_EQ(Text(1, 5, 3), "top");
  EXPECT_EQ(crt::WhereY(), 1);

  // The cursor is parked elsewhere first. The text fills columns 70 to 79 and the cursor would
  // belong at 70 + 10 + 1 = 81, so it stays where it was while the text is still written whole.
  crt::GotoXY(10, 12);
  console::Say(70, 3, "0123456789");  // column 81 is off the line
  EXPECT_EQ(Text(3, 70, 10), "0123456789");
  EXPECT_EQ(crt::WhereX(), 10);
  EXPECT_EQ(crt::WhereY(), 12);
}

TEST_F(Screen, ScreenRowsFromTheBiosByte) {
  EXPECT_EQ(console::ScreenRows(), 25);
  // A zero byte counts as no answer and gives 25 rows, not 1; 42 gives 43.
  bios::Data().rows_minus_one = 0;
  EXPECT_EQ(console::ScreenRows(), 25);
  bios::Data().rows_minus_one = 42;
  EXPECT_EQ(console::ScreenRows(), 43);
}

TEST_F(Screen, StartUpSettingsAndColourCursorShapes) {
  if (bios::VideoMode() == 7) GTEST_SKIP() << "colour adapter only";
  EXPECT_EQ(console::Settings().say_color, 0x07);
  EXPECT_EQ(console::Settings().get_color, 0x70);
  EXPECT_FALSE(console::Settings().insert_mode);
  EXPECT_EQ(console::Settings().tone_count, 0);
  EXPECT_EQ(console::Settings().tone_frequency, 550u);
  EXPECT_EQ(console::Settings().tone_duration, 100u);
  EXPECT_TRUE(console::Settings().box_clear);
  EXPECT_EQ(console::Settings().explode_mode, 2);
  EXPECT_EQ(console::Settings().explode_delay, 20u);
  EXPECT_EQ(console::Settings().normal_cursor, 0x0607);
  EXPECT_EQ(console::Settings().insert_cursor, 0x0407);
  EXPECT_EQ(console::Settings().start_cursor, 0x0607);
  // EditCursor picks the shape from insert_mode at each call, so changing the flag alone does not
  // alter the cursor.
  console::Settings().insert_mode = true;
  console::EditCursor();
  EXPECT_EQ(bios::Data().cursor_shape, 0x0407);
  console::Settings().insert_mode = false;
  console::EditCursor();
  EXPECT_EQ(bios::Data().cursor_shape, 0x0607);
}

TEST_F(Screen, StartCursorIsTheShapeFoundAtStartUp) {
  bios::Data().cursor_shape = 0x2000;  // a hidden cursor
  // The layer is started again after the shape was changed, so that it records the new one, which
  // is kept even though it matches neither editing shape.
  console::StartConsoleLayer(support::CountrySettings{});
  EXPECT_EQ(console::Settings().start_cursor, 0x2000);
  EXPECT_EQ(console::CursorShape(), 0x2000);
}

TEST_F(Screen, TheEndOfTheProgramPutsTheStartCursorBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The steps run in a child process, which must end by itself for EXPECT_EXIT. EditCursor
  // replaces 0B0Ch before the exit steps run, so seeing it again on stderr shows that they
  // restored it. _Exit skips the atexit handlers.
  EXPECT_EXIT(
      {
        bios::Data().cursor_shape = 0x0B0C;
        console::StartConsoleLayer(support::CountrySettings{});
        console::Settings().insert_mode = true;
        console::EditCursor();
        dos::RunExitSteps();
        std::fprintf(stderr, "shape %04X\n", bios::Data().cursor_shape);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "shape 0B0C");
}

// Runs only in the monochrome run of the suite (VIDEO_MODE=7).
TEST_F(Screen, MonochromeCursorShapes) {
  if (bios::VideoMode() != 7) GTEST_SKIP() << "monochrome adapter only";
  EXPECT_EQ(console::Settings().normal_cursor, 0x0C0D);
  EXPECT_EQ(console::Settings().insert_cursor, 0x070D);
  EXPECT_EQ(console::Settings().start_cursor, 0x0C0D);  // a reported 0607h is read as 0C0Dh
  // CursorShape translates only what it reports: 0607h in the BIOS data becomes 0C0Dh, while 0B0Ch
  // comes back unchanged.
  bios::Data().cursor_shape = 0x0607;
  EXPECT_EQ(console::CursorShape(), 0x0C0D);
  bios::Data().cursor_shape = 0x0B0C;
  EXPECT_EQ(console::CursorShape(), 0x0B0C);
  console::Settings().insert_mode = true;
  console::EditCursor();
  EXPECT_EQ(bios::Data().cursor_shape, 0x070D);
}

}  // namespace
