// The screen model: cell writers over the text page, positioned text,
// cursor shapes, the error signal, and the console layer's start-up.
#include "console/screen.h"

#include "console/console_state.h"
#include "console/conventions.h"
#include "console/gets.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "support/country.h"

namespace console {

ConsoleSettings& Settings() {
  static ConsoleSettings settings;
  return settings;
}

namespace {

constexpr std::uint16_t kMonochromeSegment = 0xB000;

// Cell index of (row, column) on the page; a column past 80 runs on into the
// following rows. Negative for positions before the first cell.
long CellIndex(int row, int column) {
  return (static_cast<long>(row) - 1) * bios::kColumns + (static_cast<long>(column) - 1);
}

// Runs fn(index) for each of count cells from (row, column) that lie on the
// page. Cells before the first or past the last cell are dropped, so no write
// ever leaves the page.
template <typename Fn>
void ForEachCell(int row, int column, long count, Fn fn) {
  const long first = CellIndex(row, column);
  const long cells = bios::TextPageCells();
  for (long i = 0; i < count; ++i) {
    const long at = first + i;
    if (at < 0) continue;
    if (at >= cells) break;
    fn(static_cast<std::size_t>(at), static_cast<std::size_t>(i));
  }
}

std::uint16_t Cell(char c, std::uint8_t attribute) {
  return static_cast<std::uint16_t>(attribute << 8 | static_cast<unsigned char>(c));
}

void PutBackStartCursor() { bios::SetCursorShape(Settings().start_cursor); }

}  // namespace

void WriteAt(std::string_view text, int row, int column, std::uint8_t attribute) {
  std::uint16_t* page = bios::TextPage();
  ForEachCell(row, column, static_cast<long>(text.size()),
              [&](std::size_t at, std::size_t i) { page[at] = Cell(text[i], attribute); });
}

void PaintAttr(int count, int row, int column, std::uint8_t attribute) {
  std::uint16_t* page = bios::TextPage();
  ForEachCell(row, column, count, [&](std::size_t at, std::size_t) {
    page[at] = static_cast<std::uint16_t>((page[at] & 0x00FF) | attribute << 8);
  });
}

void SaveCells(int row, int column, std::uint16_t* buffer, int count) {
  const std::uint16_t* page = bios::TextPage();
  ForEachCell(row, column, count, [&](std::size_t at, std::size_t i) { buffer[i] = page[at]; });
}

void RestoreCells(const std::uint16_t* buffer, int row, int column, int count) {
  std::uint16_t* page = bios::TextPage();
  ForEachCell(row, column, count, [&](std::size_t at, std::size_t i) { page[at] = buffer[i]; });
}

void Say(int column, int row, std::string_view text) {
  if (row == 0) row = 1;
  int left = 1, top = 1, right = bios::kColumns, bottom = ScreenRows();
  crt::WindowBounds(&left, &top, &right, &bottom);
  WriteAt(text, top + row - 1, left + column - 1, Settings().say_color);
  const long next = static_cast<long>(column) + static_cast<long>(text.size()) + 1;
  if (next >= 1 && next <= right - left + 1 && row <= bottom - top + 1) {
    crt::GotoXY(static_cast<int>(next), row);
  }
}

int ScreenRows() {
  const std::uint8_t rows_minus_one = bios::Data().rows_minus_one;
  return rows_minus_one == 0 ? 25 : rows_minus_one + 1;
}

void EditCursor() {
  bios::SetCursorShape(Settings().insert_mode ? Settings().insert_cursor
                                              : Settings().normal_cursor);
}

std::uint16_t CursorShape() {
  const std::uint16_t shape = bios::Data().cursor_shape;
  if (shape == 0x0607 && bios::ScreenSegment() == kMonochromeSegment) return 0x0C0D;
  return shape;
}

void ErrorTone() {
  crt::NoSound();
  for (int i = 0; i < Settings().tone_count; ++i) {
    crt::Sound(Settings().tone_frequency);
    crt::Delay(Settings().tone_duration);
    crt::NoSound();
    if (i + 1 < Settings().tone_count) crt::Delay(Settings().tone_duration);
  }
}

void StartConsoleLayer(const support::CountrySettings& country) {
  if (!State().exit_step_added) {
    dos::AddExitStep(PutBackStartCursor);
    State().exit_step_added = true;
  }
  ClearGets();
  ConsoleSettings& settings = Settings();
  settings = ConsoleSettings();
  settings.start_cursor = CursorShape();
  const bool monochrome = bios::VideoMode() == 7;
  settings.normal_cursor = monochrome ? 0x0C0D : 0x0607;
  settings.insert_cursor = monochrome ? 0x070D : 0x0407;

  SetInputConventions(country.index);
  State().date_order = country.date_order;
}

}  // namespace console
