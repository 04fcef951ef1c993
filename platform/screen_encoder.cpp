// The renderer's encoder: frame differences to terminal bytes.
#include "platform/screen_encoder.h"

#include <algorithm>

#include <term.h>

#include "platform/cp437.h"

namespace terminal {
namespace {

constexpr int kColumns = bios::kColumns;

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Cap(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

std::string Param(const std::string& cap, int value) {
  if (cap.empty()) return {};
  const char* result = tiparm(cap.c_str(), value);
  return result == nullptr ? std::string() : std::string(result);
}

}  // namespace

Caps Caps::FromTerminfo() {
  Caps caps;
  caps.clear = Cap("clear");
  caps.sgr0 = Cap("sgr0");
  caps.bold = Cap("bold");
  caps.underline = Cap("smul");
  caps.reverse = Cap("rev");
  caps.blink = Cap("blink");
  caps.cup = Cap("cup");
  caps.setaf = Cap("setaf");
  caps.setab = Cap("setab");
  caps.civis = Cap("civis");
  caps.cnorm = Cap("cnorm");
  caps.cvvis = Cap("cvvis");
  caps.ss = Cap("Ss");
  caps.se = Cap("Se");
  caps.rmam = Cap("rmam");
  caps.smam = Cap("smam");
  caps.colours = tigetnum("colors");
  if (caps.colours < 0) caps.colours = 0;
  return caps;
}

void ScreenEncoder::Start(const Caps& caps, int rows) {
  *this = ScreenEncoder();
  caps_ = caps;
  rows_ = rows;
}

std::string ScreenEncoder::Move(int row, int column) const {
  if (caps_.cup.empty()) return {};
  const char* result = tiparm(caps_.cup.c_str(), row, column);
  return result == nullptr ? std::string() : std::string(result);
}

// Colours of an attribute: the low four bits foreground, the next three
// background, bit 7 blink (as the PC adapters start up).
const std::string& ScreenEncoder::AttrSequence(std::uint8_t attr, bool mono) {
  std::string& cached = attr_cache_[mono ? 1 : 0][attr];
  if (attr_cached_[mono ? 1 : 0][attr]) return cached;
  attr_cached_[mono ? 1 : 0][attr] = true;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool underline = false;
  if (mono) {
    // The monochrome adapter knows grey, bright, underline, inverse, hidden.
    const int shape = attr & 0x77;
    if (shape == 0x00) {
      fg = 0;
      bg = 0;
    } else if (shape == 0x70) {
      fg = 0;
      bg = 7;
    } else {
      underline = (attr & 0x07) == 0x01;
      fg = 7 | (attr & 0x08);
      bg = 0;
    }
  }
  std::string seq = caps_.sgr0;
  const bool bright = fg & 8;
  if (caps_.colours >= 16 && !caps_.setaf.empty()) {
    seq += Param(caps_.setaf, kAnsiColour[fg & 7] + (bright ? 8 : 0));
  } else {
    if (bright) seq += caps_.bold;
    if (caps_.colours >= 8) seq += Param(caps_.setaf, kAnsiColour[fg & 7]);
  }
  if (caps_.colours >= 8 && !caps_.setab.empty()) {
    seq += Param(caps_.setab, kAnsiColour[bg]);
  } else if (bg != 0) {
    seq += caps_.reverse;
  }
  if (underline) seq += caps_.underline;
  if (attr & 0x80) seq += caps_.blink;
  cached = seq;
  return cached;
}

std::string ScreenEncoder::TooSmallMessage(int width, int height, int rows) {
  return "The screen needs at least 80 columns and " + std::to_string(rows) +
         " rows; this terminal has " + std::to_string(width) + " x " + std::to_string(height) + ".";
}

std::string ScreenEncoder::SuspendBytes() const {
  return caps_.sgr0 + caps_.se + caps_.cnorm + caps_.smam + Move(rows_ - 1, 0) + "\r\n";
}

void ScreenEncoder::FullRedraw() {
  out_ += caps_.sgr0;
  out_ += caps_.rmam;
  out_ += caps_.clear;
  frame_valid_ = false;
  term_row_ = 0;
  term_column_ = 0;
  term_attr_ = -1;
  term_cursor_ = Cursor::kUnknown;
}

void ScreenEncoder::Restart() {
  showing_too_small_ = false;
  child_screen_ = false;
  FullRedraw();
}

bool ScreenEncoder::SetRows(int rows) {
  if (rows == rows_) return false;
  rows_ = rows;
  FullRedraw();
  return true;
}

// Moves the terminal cursor, rewriting a few unchanged cells instead of a
// cursor address when that is shorter.
void ScreenEncoder::MoveTo(const std::uint16_t* cells, int row, int column) {
  if (term_row_ == row && term_column_ == column) return;
  if (term_row_ == row && term_column_ >= 0 && column > term_column_ &&
      column - term_column_ <= 4) {
    bool same_attr = true;
    for (int c = term_column_; c < column; ++c) {
      if ((cells[row * kColumns + c] >> 8) != term_attr_) same_attr = false;
    }
    if (same_attr) {
      for (int c = term_column_; c < column; ++c) {
        out_ += cp437::Glyph(static_cast<std::uint8_t>(cells[row * kColumns + c]));
      }
      term_column_ = column;
      return;
    }
  }
  if (term_row_ == row && column == 0) {
    out_ += '\r';
  } else {
    out_ += Move(row, column);
  }
  term_row_ = row;
  term_column_ = column;
}

ScreenEncoder::Cursor ScreenEncoder::ShapeStyle(std::uint16_t shape, bool mono) {
  // Start line bit 5 switches the cursor off; otherwise a cursor of a
  // third of the character cell or more is the insert-mode block.
  const int start = (shape >> 8) & 0x3F;
  const int end = shape & 0x1F;
  if (start & 0x20) return Cursor::kHidden;
  const int height = mono ? 14 : 8;
  const int thickness = end >= start ? end - start + 1 : height;
  return thickness * 3 >= height ? Cursor::kBlock : Cursor::kUnderline;
}

void ScreenEncoder::SetCursor(Cursor style) {
  if (style == term_cursor_) return;
  if (style == Cursor::kHidden) {
    out_ += caps_.civis;
  } else {
    out_ += caps_.cnorm;
    if (!caps_.ss.empty()) {
      out_ += Param(caps_.ss, style == Cursor::kBlock ? 1 : 3);  // blinking, as on a PC
    } else if (style == Cursor::kBlock && caps_.cvvis != caps_.cnorm) {
      out_ += caps_.cvvis;
    }
  }
  term_cursor_ = style;
}

// Auto-wrap is off: the message is broken into lines of the width.
void ScreenEncoder::ShowTooSmall(int width, int height) {
  FullRedraw();
  std::string message = TooSmallMessage(width, height, rows_);
  int line = 0;
  while (!message.empty() && line < height) {
    std::size_t cut = message.size();
    if (cut > static_cast<std::size_t>(width)) {
      cut = message.rfind(' ', static_cast<std::size_t>(width));
      if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(width);
    }
    out_ += Move(line++, 0);
    out_ += message.substr(0, cut);
    message.erase(0, message.find_first_not_of(' ', cut) == std::string::npos
                         ? message.size()
                         : message.find_first_not_of(' ', cut));
  }
  term_row_ = -1;
  term_column_ = -1;
  showing_too_small_ = true;
}

void ScreenEncoder::Frame(const std::uint16_t* cells, int cursor_row, int cursor_column,
                          std::uint16_t cursor_shape, bool mono, int width, int height) {
  if (width < kColumns || height < rows_) {
    if (!showing_too_small_) ShowTooSmall(width, height);
    return;
  }
  if (showing_too_small_) {
    showing_too_small_ = false;
    FullRedraw();
  }
  if (child_screen_) {
    // What a child program wrote stays until the page changes.
    if (std::equal(cells, cells + rows_ * kColumns, held_page_.begin())) return;
    child_screen_ = false;
    FullRedraw();
  }
  if (mono != term_mono_) {
    term_mono_ = mono;
    frame_valid_ = false;
    term_attr_ = -1;
  }
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int index = row * kColumns + column;
      const std::uint16_t cell = cells[index];
      if (frame_valid_ && frame_[index] == cell) continue;
      MoveTo(cells, row, column);
      const int attr = cell >> 8;
      if (attr != term_attr_) {
        out_ += AttrSequence(static_cast<std::uint8_t>(attr), mono);
        term_attr_ = attr;
      }
      out_ += cp437::Glyph(static_cast<std::uint8_t>(cell));
      frame_[index] = cell;
      // With auto-wrap off the cursor sticks at the last column.
      term_column_ = column + 1 < kColumns ? column + 1 : -1;
    }
  }
  frame_valid_ = true;
  cursor_row_ = cursor_row;
  const Cursor style = ShapeStyle(cursor_shape, mono);
  if (style != Cursor::kHidden) MoveTo(cells, cursor_row, cursor_column);
  SetCursor(style);
}

void ScreenEncoder::HandOver(int row, int column) {
  out_ += caps_.sgr0;
  out_ += caps_.se;
  out_ += caps_.cnorm;
  out_ += caps_.smam;
  out_ += Move(row, column);
}

void ScreenEncoder::TakeBack(const std::uint16_t* cells, int rows) {
  out_ += caps_.rmam;
  held_page_.assign(cells, cells + rows * kColumns);
  child_screen_ = true;
  frame_valid_ = false;
  term_row_ = -1;
  term_column_ = -1;
  term_attr_ = -1;
  term_cursor_ = Cursor::kUnknown;
}

bool ScreenEncoder::BelowChild(const std::string& line) {
  if (!child_screen_) return false;
  out_ += caps_.sgr0;
  out_ += line;
  out_ += "\r\n";
  term_row_ = -1;
  term_column_ = -1;
  term_attr_ = -1;
  return true;
}

// The shell's prompt comes on the row below the cursor, or below the last
// row that shows something when that lies lower, so the page stays whole;
// only a page used to its last row scrolls.
// A child's screen is not the page: below the page then, as before.
void ScreenEncoder::Close() {
  const bool page_shown = frame_valid_ && !child_screen_;
  int row = page_shown ? cursor_row_ : rows_ - 1;
  for (int r = rows_ - 1; page_shown && r > row; --r) {
    const std::uint16_t* cells = frame_.data() + r * kColumns;
    const bool blank = std::all_of(cells, cells + kColumns, [](std::uint16_t cell) {
      const int character = cell & 0xFF;
      return (character == ' ' || character == 0) && (cell >> 12 & 7) == 0;
    });
    if (!blank) row = r;
  }
  HandOver(row >= 0 && row < rows_ ? row : rows_ - 1, 0);
  out_ += "\r\n";
}

}  // namespace terminal
