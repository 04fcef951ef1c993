// The BIOS stand-in: a small emulated data area, the video services the
// console layer uses, and the text page (screen memory).
#pragma once

#include <cstdint>

namespace bios {

// BIOS data area at segment 40h: the words and bytes this system reads or sets.
struct DataArea {
  std::uint16_t cursor_shape = 0x0607;  // 0040:0060, start line high, end line low
  std::uint8_t rows_minus_one = 24;     // 0040:0084
  std::uint32_t timer_ticks = 0;        // 0040:006C, ticks since midnight
};
DataArea& Data();

constexpr std::uint32_t kTicksPerDay = 1573040;

// Video services.
std::uint8_t VideoMode();                  // 7 monochrome, 3 colour (VIDEO_MODE=7 selects mono)
bool EgaPresent();                         // function 12h, BL=10h: always present here
void SetCursorShape(std::uint16_t shape);  // function 01h; also updates the data area

// Screen memory: 80 x rows cells, low byte character (code page 437), high
// byte attribute. The segment is B000h in mode 7 and B800h otherwise.
constexpr int kColumns = 80;
constexpr int kMaxRows = 50;
std::uint16_t ScreenSegment();
std::uint16_t* TextPage();  // kColumns * kMaxRows cells
int TextPageCells();        // cells of the current page: 80 * rows

}  // namespace bios
