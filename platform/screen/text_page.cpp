// The text page: bounded cell writes, fills and scrolling.
#include "platform/screen/text_page.h"

#include <algorithm>

#include "platform/screen/bios.h"

namespace text_page {
namespace {

// The program's one text page, row by row.
struct TextPage {
  // Starts as all zeros, so an unwritten cell reads as character 0 in attribute 0, not as the
  // 0x0720 blank that Get returns outside the page.
  std::uint16_t cells[bios::kColumns * bios::kMaxRows] = {};
};
TextPage& Page() {
  static TextPage page;
  return page;
}

}  // namespace

std::uint16_t* Cells() { return Page().cells; }

int Rows() {
  const int byte = bios::Data().rows_minus_one;
  const int rows = byte == 0 ? 25 : byte + 1;
  // The cap keeps row indexes inside the array, because the other functions take Rows() as their
  // bound; a byte of 49 gives 50 rows before it.
  return std::min(rows, bios::kMaxRows);
}

std::uint16_t Get(int row, int column) {
  if (row < 0 || row >= Rows() || column < 0 || column >= bios::kColumns) return Cell(' ', 7);
  return Cells()[row * bios::kColumns + column];
}

void Put(int row, int column, std::uint16_t cell) {
  if (row < 0 || row >= Rows() || column < 0 || column >= bios::kColumns) return;
  Cells()[row * bios::kColumns + column] = cell;
}

void Fill(int top, int left, int bottom, int right, std::uint16_t cell) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, Rows() - 1);
  right = std::min(right, bios::kColumns - 1);
  // A rectangle wholly off the page ends up with top > bottom or left > right, and the loops write
  // nothing.
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) Cells()[row * bios::kColumns + column] = cell;
  }
}

void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, Rows() - 1);
  right = std::min(right, bios::kColumns - 1);
  // Without this, rows 30 to 40 on a 25-row page would clip to bottom = 24 and the last Fill would
  // blank that row.
  if (top > bottom || left > right) return;
  // Runs downwards so that each row is copied before it is overwritten; with top == bottom nothing
  // moves and the row is only blanked.
  for (int row = top; row < bottom; ++row) {
    std::copy_n(Cells() + (row + 1) * bios::kColumns + left, right - left + 1,
                Cells() + row * bios::kColumns + left);
  }
  Fill(bottom, left, bottom, right, Cell(' ', attribute));
}

}  // namespace text_page
