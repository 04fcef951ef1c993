// Box and DrawBox: frames, titles, clearing and the growing boxes.
#include "console/screen.h"
#include "console_fixture.h"
#include "platform/screen/crt.h"

namespace {

class Boxes : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    console::Settings().explode_delay = 0;
    for (int row = 1; row <= 25; ++row) console::WriteAt(console::Replicate('x', 80), row, 1, 0x1E);
  }
  static unsigned Code(int row, int column) {
    return static_cast<unsigned char>(Char(row, column));
  }
  // The frame characters of (left, top, right, bottom) in the order of the
  // style table: top-left, bottom, top, top-right, side, bottom-left, bottom-right.
  static std::vector<unsigned> FrameAt(int left, int top, int right, int bottom) {
    return {Code(top, left),     Code(bottom, left + 1), Code(top, left + 1), Code(top, right),
            Code(top + 1, left), Code(bottom, left),     Code(bottom, right)};
  }
};

TEST_F(Boxes, ConverterBoxBlanksAndFramesRowsOneToTen) {
  console::Box(1, 1, 80, 10, 1, "");
  EXPECT_EQ(FrameAt(1, 1, 80, 10),
            (std::vector<unsigned>{0xDA, 0xC4, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9}));
  for (int row = 1; row <= 10; ++row) {
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(Attr(row, column), 0x07);
  }
  EXPECT_EQ(Text(1, 2, 78), std::string(78, static_cast<char>(0xC4)));
  EXPECT_EQ(Code(5, 80), 0xB3u);
  for (int row = 2; row <= 9; ++row) EXPECT_EQ(Text(row, 2, 78), std::string(78, ' '));
  EXPECT_EQ(Text(11, 1, 80), std::string(80, 'x'));
  EXPECT_EQ(Attr(11, 3), 0x1E);
}

TEST_F(Boxes, FrameStyles) {
  const struct {
    std::uint8_t style;
    std::vector<unsigned> frame;
  } cases[] = {
      {1, {0xDA, 0xC4, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9}},
      {2, {0xC9, 0xCD, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC}},
      {3, {0xDB, 0xDC, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB}},
      {4, {0xD6, 0xC4, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD}},
      {5, {0xD5, 0xCD, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE}},
      {9, {0xDA, 0xC4, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9}},     // unknown style: single line
      {0x89, {0xDA, 0xC4, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9}},  // ... and no shadow
      {0x42, {0xC9, 0xCD, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC}},  // growth bit is not a style
  };
  for (const auto& c : cases) {
    SetUp();
    console::Box(10, 5, 30, 12, c.style, "");
    EXPECT_EQ(FrameAt(10, 5, 30, 12), c.frame) << int{c.style};
    EXPECT_EQ(Attr(6, 31), 0x1E) << int{c.style};
    EXPECT_EQ(Attr(13, 12), 0x1E) << int{c.style};
  }
}

TEST_F(Boxes, StyleZeroOnlyClearsAndDrawsTheTitle) {
  console::Box(10, 5, 30, 8, 0, "Hi");
  for (int row = 6; row <= 8; ++row) EXPECT_EQ(Text(row, 10, 21), std::string(21, ' ')) << row;
  EXPECT_EQ(Text(5, 10, 21),
            std::string(10, ' ') + "Hi" + std::string(9, ' '));  // 10 + 1 + (20 - 2) div 2
  EXPECT_EQ(Code(4, 10), 'x');
  EXPECT_EQ(Code(5, 31), 'x');
}

TEST_F(Boxes, BoxClearOffKeepsTheInside) {
  console::Settings().box_clear = false;
  console::Box(10, 5, 30, 8, 1, "");
  EXPECT_EQ(Code(6, 15), 'x');
  EXPECT_EQ(Attr(6, 15), 0x1E);
  EXPECT_EQ(Code(6, 10), 0xB3u);
}

TEST_F(Boxes, ShadowRightAndBelowChangesOnlyAttributes) {
  console::Box(10, 5, 30, 8, 0x81, "");
  for (int row = 6; row <= 9; ++row) {
    EXPECT_EQ(Attr(row, 31), 0x08) << row;
    EXPECT_EQ(Attr(row, 32), 0x08) << row;
    EXPECT_EQ(Attr(row, 33), 0x1E) << row;
    EXPECT_EQ(Code(row, 31), 'x') << row;
  }
  EXPECT_EQ(Attr(5, 31), 0x1E);
  // Row 9 from column 12: 30 - 10 - 1 + 2 = 21 cells, up to column 32.
  EXPECT_EQ(Attr(9, 11), 0x1E);
  for (int column = 12; column <= 32; ++column) EXPECT_EQ(Attr(9, column), 0x08) << column;
  EXPECT_EQ(Code(9, 20), 'x');
  EXPECT_EQ(Attr(10, 31), 0x1E);
}

TEST_F(Boxes, ShadowWidthShrinksAtTheRightEdge) {
  console::Box(1, 1, 80, 10, 0x81, "");
  EXPECT_EQ(Attr(2, 1), 0x07);
  EXPECT_EQ(Attr(11, 2), 0x1E);
  for (int column = 3; column <= 80; ++column) EXPECT_EQ(Attr(11, column), 0x08) << column;
  EXPECT_EQ(Attr(12, 1), 0x1E);  // the 78 cells end with the row

  SetUp();
  console::Box(50, 3, 79, 6, 0x81, "");
  EXPECT_EQ(Attr(4, 80), 0x08);
  EXPECT_EQ(Attr(5, 1), 0x1E);
  for (int column = 52; column <= 80; ++column) EXPECT_EQ(Attr(7, column), 0x08) << column;
}

TEST_F(Boxes, ShadowOfABoxOnTheLastRowStaysOnThePage) {
  console::Box(10, 20, 30, 25, 0x81, "");
  EXPECT_EQ(Attr(25, 31), 0x08);
  EXPECT_EQ(Attr(25, 20), 0x07);  // no bottom shadow below the last row
  EXPECT_EQ(Attr(21, 31), 0x08);
}

TEST_F(Boxes, TitleIsCentredOrCut) {
  console::Box(10, 5, 30, 8, 2, "Title");
  EXPECT_EQ(Text(5, 18, 5), "Title");  // 10 + 1 + (20 - 5) div 2
  EXPECT_EQ(Attr(5, 18), 0x07);
  SetUp();
  console::Box(10, 5, 15, 8, 2, "A long title");
  EXPECT_EQ(Text(5, 10, 6), std::string(1, static_cast<char>(0xC9)) + "A lon");
  EXPECT_EQ(Code(5, 15), 'n');  // cut to right - left characters, over the corner
}

TEST_F(Boxes, GrowthDrawsSmallerBoxesFromTheCentreFirst) {
  // Without clearing, the steps of the growth stay visible inside the box.
  console::Settings().explode_mode = 0;
  console::Settings().box_clear = false;
  console::Box(10, 5, 70, 20, 1, "");
  // The first step: centre (40, 12.5), steps 3 and 0.75 -> columns 37..43, rows 11..13.
  // Its bottom corners are the only cells of it no later step draws over.
  EXPECT_EQ(Code(13, 37), 0xC0u);
  EXPECT_EQ(Code(13, 43), 0xD9u);
  EXPECT_EQ(Code(12, 40), 'x');

  SetUp();
  console::Settings().box_clear = false;
  console::Settings().explode_mode = 1;  // never grows, whatever the style says
  console::Box(10, 5, 70, 20, 0x41, "");
  EXPECT_EQ(Code(13, 37), 'x');
}

TEST_F(Boxes, GrowingBoxEndsAsTheSameBoxAndPutsTheCursorBack) {
  console::Settings().explode_mode = 0;
  crt::GotoXY(7, 17);
  console::Box(10, 5, 70, 20, 0x82, "Grow");
  EXPECT_EQ(FrameAt(10, 5, 70, 20),
            (std::vector<unsigned>{0xC9, 0xCD, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC}));
  for (int row = 6; row <= 19; ++row) EXPECT_EQ(Text(row, 11, 59), std::string(59, ' ')) << row;
  EXPECT_EQ(Attr(21, 12), 0x08);
  EXPECT_EQ(crt::WhereX(), 7);
  EXPECT_EQ(crt::WhereY(), 17);

  SetUp();
  console::Settings().explode_mode = 2;
  console::Box(10, 5, 70, 20, 0x41, "");
  EXPECT_EQ(Code(5, 10), 0xDAu);
  EXPECT_EQ(Text(12, 11, 59), std::string(59, ' '));
}

}  // namespace
