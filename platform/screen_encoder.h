// The terminal renderer's encoder: from the text page and the frame last
// sent to the bytes that bring a terminal up to date. It only builds bytes
// (in its output buffer); the tty driver (terminal.cpp) sends them, so the
// encoder can be driven and checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"

namespace terminal {

// Capability strings, empty when the terminal lacks them.
struct Caps {
  std::string clear, sgr0, bold, underline, reverse, blink, cup, setaf, setab;
  std::string civis, cnorm, cvvis, ss, se, rmam, smam;
  int colours = 0;

  // The strings of the terminal set up last (setupterm).
  static Caps FromTerminfo();
};

class ScreenEncoder {
 public:
  // A fresh encoder for a terminal with these capabilities, showing a page
  // of `rows` rows; nothing known of the terminal's screen yet.
  void Start(const Caps& caps, int rows);
  const Caps& caps() const { return caps_; }
  int rows() const { return rows_; }

  // The bytes built so far and not yet sent.
  std::string& output() { return out_; }

  // Attributes off, auto-wrap off, screen cleared: the next frame is sent
  // whole.
  void FullRedraw();
  // After a resize or a resume: the terminal's screen is unknown.
  void Restart();
  // A page of another height; true when it changed (and a full redraw is
  // due).
  bool SetRows(int rows);

  // One frame: the cells that differ from the last frame sent, then the
  // cursor. On a terminal smaller than 80 x rows (width x height) a message
  // stands in place of the page. mono: attributes as the monochrome adapter
  // shows them.
  void Frame(const std::uint16_t* cells, int cursor_row, int cursor_column,
             std::uint16_t cursor_shape, bool mono, int width, int height);

  // The terminal in its own modes with the cursor at (row, column), for a
  // child program or the end of the program.
  void HandOver(int row, int column);
  // Back from a child program: its output stays on view until the page
  // differs from `cells` (`rows` rows).
  void TakeBack(const std::uint16_t* cells, int rows);
  // While the child's output is still on view: a line (UTF-8) below it,
  // outside the page; false when the page has been drawn since.
  bool BelowChild(const std::string& line);
  // Giving the terminal back: modes reset, cursor visible, on the line
  // below the last frame's cursor or its last row with something on it,
  // whichever is lower (below the page before any frame).
  void Close();
  // What a stop or a crash sends, made ready beforehand (see terminal.cpp).
  std::string SuspendBytes() const;

  static std::string TooSmallMessage(int width, int height, int rows);

 private:
  enum class Cursor { kUnknown, kHidden, kUnderline, kBlock };

  std::string Move(int row, int column) const;
  const std::string& AttrSequence(std::uint8_t attr, bool mono);
  void MoveTo(const std::uint16_t* cells, int row, int column);
  void SetCursor(Cursor style);
  void ShowTooSmall(int width, int height);
  static Cursor ShapeStyle(std::uint16_t shape, bool mono);

  Caps caps_;
  std::string out_;  // bytes not yet sent
  int rows_ = 25;
  // The last frame sent, and where the terminal stands.
  std::vector<std::uint16_t> frame_ = std::vector<std::uint16_t>(bios::kColumns * bios::kMaxRows);
  bool frame_valid_ = false;
  int term_row_ = -1, term_column_ = -1;
  int cursor_row_ = -1;  // the last frame's cursor row
  int term_attr_ = -1;
  bool term_mono_ = false;
  Cursor term_cursor_ = Cursor::kUnknown;
  bool showing_too_small_ = false;
  // After a child program: the page as it was then; the terminal shows the
  // child's output until the page differs from it.
  bool child_screen_ = false;
  std::vector<std::uint16_t> held_page_;
  std::string attr_cache_[2][256];
  bool attr_cached_[2][256] = {};
};

}  // namespace terminal
