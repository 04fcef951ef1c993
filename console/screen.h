// Direct text-screen output: cells, colours, cursor shapes, boxes,
// positioned text, the error signal and the shared text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/country.h"

namespace console {

// The console layer's settings, in one place. StartConsoleLayer gives them
// their start-up values (the cursor shapes by the adapter, start_cursor the
// shape found at start).
struct ConsoleSettings {
  std::uint8_t say_color = 0x07;
  std::uint8_t get_color = 0x70;
  std::uint16_t normal_cursor = 0x0607;
  std::uint16_t insert_cursor = 0x0407;
  bool insert_mode = false;
  int tone_count = 0;  // ErrorTone's tones
  unsigned tone_frequency = 550;
  unsigned tone_duration = 100;
  bool box_clear = true;
  int explode_mode = 2;  // 0 every box grows, 1 none, 2 those whose style asks
  unsigned explode_delay = 20;
  std::uint16_t start_cursor = 0x0607;  // put back at the end of the program
};
ConsoleSettings& Settings();

// The layer (re)started for a program of `country`: its fields' letters,
// separators and date texts are that country's from here on.
void StartConsoleLayer(const support::CountrySettings& country);

// Low-level cell writers: (row, column), 1-based, absolute. A column past
// 80 runs on into the following rows; cells before the first or past the
// last cell of the page are dropped, so nothing lands outside the page.
void WriteAt(std::string_view text, int row, int column, std::uint8_t attribute);
void PaintAttr(int count, int row, int column, std::uint8_t attribute);
void SaveCells(int row, int column, std::uint16_t* buffer, int count);
void RestoreCells(const std::uint16_t* buffer, int row, int column, int count);

// Console operations: (column, row).
void Say(int column, int row, std::string_view text);
void Box(int left, int top, int right, int bottom, std::uint8_t style, std::string_view title);
void DrawBox(int left, int top, int right, int bottom, std::uint8_t style, std::string_view title);
int ScreenRows();
void EditCursor();
std::uint16_t CursorShape();  // the BIOS word; 0607h reads as 0C0Dh on monochrome
void ErrorTone();

// Text helpers.
char UpperChar(char c);
std::string UpperText(std::string_view text);
std::string Replicate(char c, int count);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

}  // namespace console
