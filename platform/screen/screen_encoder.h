// The terminal renderer's encoder: from the text page and the frame last
// sent to the bytes that bring a terminal up to date. It only builds bytes
// (in its output buffer); the tty driver (terminal.cpp) sends them, so the
// encoder can be driven and checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/bios.h"
#include "platform/screen/codeset.h"

namespace terminal {

// Capability strings as terminfo has them (padding included), empty when
// the terminal lacks them; the encoder sends every one through tputs.
struct Caps {
  std::string clear, sgr0, bold, underline, reverse, blink, cup, setaf, setab;
  std::string civis, cnorm, cvvis, ss, se, rmam, smam;
  std::string acsc, smacs, rmacs, enacs;  // the line-drawing set
  int colours = 0;
  // What the terminal's characters are written in (the locale's codeset).
  codeset::Codeset codeset = codeset::Codeset::kUtf8;

  // The strings of the terminal set up last (setupterm).
  static Caps FromTerminfo();
};

// A capability string as the terminal takes it (after setupterm): tputs
// turns its padding ($<5>) into the delay the terminal needs (none at all
// on a terminal with flow control), never into text.
std::string Padded(const char* cap);

// The fewest rows a terminal may have for the page; a page of more rows
// than the terminal shows is seen through a view of the terminal's height
// that follows the cursor and the rows being written.
constexpr int kMinimumRows = 24;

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
  // cursor. On a terminal smaller than 80 x kMinimumRows (width x height) a
  // notice stands in place of the page (Fits). mono: attributes as the
  // monochrome adapter shows them.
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
  // Whether a terminal of width x height shows the page (else the notice).
  bool Fits(int width, int height) const;
  bool ShowingSizeNotice() const { return showing_too_small_; }
  // Giving the terminal back: modes reset, cursor visible, on the line
  // below the last frame's cursor or its last row with something on it,
  // whichever is lower (below the page before any frame). While the size
  // notice stands, the screen is cleared instead, for the page's text.
  void Close();
  // What a stop or a crash sends, made ready beforehand (see terminal.cpp).
  std::string SuspendBytes() const;
  // Counts the changes of the view (the page rows the terminal shows), so
  // the driver knows when the suspend bytes are due again.
  unsigned view_changes() const { return view_changes_; }
  int view_top() const { return view_top_; }

  static std::string TooSmallMessage(int width, int height);
  // The notice in place of the page: the message and what to do.
  static std::string SizeNotice(int width, int height);

 private:
  enum class Cursor { kUnknown, kHidden, kUnderline, kBlock };

  std::string Move(int row, int column) const;
  void Put(const std::string& cap);
  void PutCell(std::uint8_t code);
  void SetAlternate(bool on);
  void ChooseView(const std::uint16_t* cells, int cursor_row, bool cursor_shown, int height);
  const std::string& AttrSequence(std::uint8_t attr, bool mono);
  void MoveTo(const std::uint16_t* cells, int row, int column);
  void SetCursor(Cursor style);
  void ShowTooSmall(int width, int height);
  static Cursor ShapeStyle(std::uint16_t shape, bool mono);

  enum class Alternate { kUnknown, kOff, kOn };

  Caps caps_;
  std::string out_;  // bytes not yet sent
  int rows_ = 25;
  // The terminal's character in the line-drawing set for each page code,
  // 0 where the code is written as text (always 0 on a UTF-8 terminal).
  char line_drawing_[256] = {};
  Alternate term_alternate_ = Alternate::kUnknown;
  // The view: page rows view_top_ .. view_top_ + view_rows_ - 1 are the
  // terminal's rows 0 ..; page_seen_ is the whole page of the last frame,
  // hidden rows included, to tell which rows are being written.
  int view_top_ = 0, view_rows_ = 25;
  unsigned view_changes_ = 0;
  std::vector<std::uint16_t> page_seen_;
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
