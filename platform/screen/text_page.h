// The text page: 80 columns by ScreenRows rows of cells, the character
// (code page 437) in the low byte and the attribute in the high byte.
// Every write is bounded by the page; nothing lands outside it.
#pragma once

#include <cstdint>

namespace text_page {

// The whole page memory, bios::kColumns * bios::kMaxRows cells.
std::uint16_t* Cells();

// Rows of the current page, from the BIOS data byte (rows - 1, 0 = 25).
int Rows();

// Cell access by 0-based row and column; out-of-page cells read as a blank
// in attribute 7 and are never written.
std::uint16_t Get(int row, int column);
void Put(int row, int column, std::uint16_t cell);

// Rectangles, 0-based and inclusive; clipped to the page.
void Fill(int top, int left, int bottom, int right, std::uint16_t cell);
void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute);

constexpr std::uint16_t Cell(std::uint8_t character, std::uint8_t attribute) {
  return static_cast<std::uint16_t>(character | (attribute << 8));
}

}  // namespace text_page
