// A fresh console layer over a blank page for every test, scripted keys, and
// what the page looked like each time the field editor waited for a key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Keys as crt::ReadKey delivers them.
namespace key {
inline const std::string kUp("\0\x48", 2), kDown("\0\x50", 2), kLeft("\0\x4B", 2),
    kRight("\0\x4D", 2), kHome("\0\x47", 2), kEnd("\0\x4F", 2), kPgUp("\0\x49", 2),
    kPgDn("\0\x51", 2), kIns("\0\x52", 2), kDel("\0\x53", 2), kShiftTab("\0\x0F", 2),
    kCtrlEnd("\0\x75", 2), kCtrlLeft("\0\x73", 2), kCtrlRight("\0\x74", 2), kF1("\0\x3B", 2),
    kAltF10("\0\x71", 2);
constexpr char kTab = 9, kEnter = 13, kEsc = 27, kBackspace = 8;
inline std::string Ctrl(char letter) { return std::string(1, static_cast<char>(letter - '@')); }
}  // namespace key

struct KeyWait {
  std::vector<std::uint16_t> cells;  // the whole page
  int x = 0, y = 0;                  // console cursor
  std::uint16_t shape = 0;           // cursor shape
  std::uint16_t Cell(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
  }
  std::string Text(int row, int column, int length) const;
  std::uint8_t Attr(int row, int column) const {
    return static_cast<std::uint8_t>(Cell(row, column) >> 8);
  }
};

// Filled in by the tests' editor key source (installed by ConsoleTest).
extern std::vector<KeyWait> key_waits;
extern int keys_left;
extern int discards;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void Keys(const std::string& keys);  // queued for the editor
  static void DropUnreadKeys();               // what the editor left in the queue
  static std::string Text(int row, int column, int length);
  static std::uint8_t Attr(int row, int column);
  static char Char(int row, int column);
  static void Country(int index);  // the layer restarted for that country (index and date order)
};
