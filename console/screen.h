// Direct text-screen output: cells, colours, cursor shapes, boxes,
// positioned text, the error signal and the shared text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern std::uint8_t SayColor;
extern std::uint8_t GetColor;
extern std::uint16_t NormalCursor;
extern std::uint16_t InsertCursor;
extern bool InsertMode;
extern int ToneCount;
extern unsigned ToneFrequency;
extern unsigned ToneDuration;
extern bool BoxClear;
extern int ExplodeMode;
extern unsigned ExplodeDelay;
extern std::uint16_t StartCursor;
extern bool SnowCheck;

void StartConsoleLayer();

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
