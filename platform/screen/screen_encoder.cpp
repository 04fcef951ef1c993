// The renderer's encoder: frame differences to terminal bytes.
#include "platform/screen/screen_encoder.h"

#include <algorithm>

#include "platform/screen/cp437.h"
#include "platform/screen/terminal_libraries.h"

namespace terminal {
namespace {

constexpr int kColumns = bios::kColumns;

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// tputs gives its bytes one at a time to a function that takes nothing else:
// they are collected into the string named here while tputs runs.
struct TputsCollection {
  std::string* sink = nullptr;
};
TputsCollection& Collection() {
  static TputsCollection collection;
  return collection;
}
int Collect(int byte) {
  Collection().sink->push_back(static_cast<char>(byte));
  return byte;
}

std::string Cap(const char* name) {
  const libraries::Terminfo* info = libraries::LoadTerminfo();
  const char* value = info != nullptr ? info->get_string(name) : nullptr;
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// A capability with its parameters filled in, as the terminal takes it.
template <typename... Values>
std::string Filled(const std::string& cap, Values... values) {
  const libraries::Terminfo* info = libraries::LoadTerminfo();
  if (cap.empty() || info == nullptr) return {};
  return Padded(info->fill(cap.c_str(), values...));
}

std::string Param(const std::string& cap, int value) { return Filled(cap, value); }

}  // namespace

std::string Padded(const char* cap) {
  if (cap == nullptr || *cap == '\0') return {};
  std::string out;
  const libraries::Terminfo* info = libraries::LoadTerminfo();
  if (info == nullptr) return cap;
  Collection().sink = &out;
  info->put(cap, 1, Collect);
  Collection().sink = nullptr;
  return out;
}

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
  caps.acsc = Cap("acsc");
  caps.smacs = Cap("smacs");
  caps.rmacs = Cap("rmacs");
  caps.enacs = Cap("enacs");
  const libraries::Terminfo* info = libraries::LoadTerminfo();
  caps.colours = info != nullptr ? info->get_number("colors") : 0;
  if (caps.colours < 0) caps.colours = 0;
  return caps;
}

void ScreenEncoder::Start(const Caps& caps, int rows) {
  *this = ScreenEncoder();
  caps_ = caps;
  rows_ = rows;
  view_rows_ = rows;
  // The line-drawing set, where the terminal has one and takes no UTF-8:
  // acsc pairs each VT100 letter with the terminal's own character.
  if (caps.codeset != codeset::Codeset::kUtf8 && !caps.smacs.empty() && !caps.rmacs.empty()) {
    char terminal_char[128] = {};
    for (std::size_t i = 0; i + 1 < caps.acsc.size(); i += 2) {
      terminal_char[caps.acsc[i] & 0x7F] = caps.acsc[i + 1];
    }
    for (int code = 0; code < 256; ++code) {
      const char letter = cp437::LineDrawing(static_cast<std::uint8_t>(code));
      if (letter != 0) line_drawing_[code] = terminal_char[static_cast<unsigned char>(letter)];
    }
  }
}

// Terminal rows are counted from the view's top.
std::string ScreenEncoder::Move(int row, int column) const {
  if (caps_.cup.empty()) return {};
  const int terminal_row = std::clamp(row - view_top_, 0, std::max(view_rows_ - 1, 0));
  return Filled(caps_.cup, terminal_row, column);
}

void ScreenEncoder::Put(const std::string& cap) { out_ += Padded(cap.c_str()); }

void ScreenEncoder::SetAlternate(bool on) {
  const Alternate wanted = on ? Alternate::kOn : Alternate::kOff;
  if (term_alternate_ == wanted) return;
  Put(on ? caps_.smacs : caps_.rmacs);
  term_alternate_ = wanted;
}

// One character of the page: its glyph on a UTF-8 terminal; otherwise a
// frame's character from the line-drawing set, any other one as the
// nearest ASCII.
void ScreenEncoder::PutCell(std::uint8_t code) {
  if (caps_.codeset == codeset::Codeset::kUtf8) {
    out_ += cp437::Glyph(code);
    return;
  }
  const char line = line_drawing_[code];
  if (line != 0) {
    SetAlternate(true);
    out_ += line;
    return;
  }
  if (term_alternate_ != Alternate::kOff && !caps_.rmacs.empty()) SetAlternate(false);
  out_ += cp437::Ascii(code);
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
  std::string seq = Padded(caps_.sgr0.c_str());
  const bool bright = fg & 8;
  if (caps_.colours >= 16 && !caps_.setaf.empty()) {
    seq += Param(caps_.setaf, kAnsiColour[fg & 7] + (bright ? 8 : 0));
  } else {
    if (bright) seq += Padded(caps_.bold.c_str());
    if (caps_.colours >= 8) seq += Param(caps_.setaf, kAnsiColour[fg & 7]);
  }
  if (caps_.colours >= 8 && !caps_.setab.empty()) {
    seq += Param(caps_.setab, kAnsiColour[bg]);
  } else if (bg != 0) {
    seq += Padded(caps_.reverse.c_str());
  }
  if (underline) seq += Padded(caps_.underline.c_str());
  if (attr & 0x80) seq += Padded(caps_.blink.c_str());
  cached = seq;
  return cached;
}

std::string ScreenEncoder::TooSmallMessage(int width, int height) {
  return "The screen needs at least 80 columns and " + std::to_string(kMinimumRows) +
         " rows; this terminal has " + std::to_string(width) + " x " + std::to_string(height) + ".";
}

std::string ScreenEncoder::SizeNotice(int width, int height) {
  return TooSmallMessage(width, height) +
         " Make the window larger to go on; until then, keys other than Esc and Ctrl-C are"
         " not taken.";
}

bool ScreenEncoder::Fits(int width, int height) const {
  return width >= kColumns && height >= std::min(kMinimumRows, rows_);
}

std::string ScreenEncoder::SuspendBytes() const {
  return Padded(caps_.sgr0.c_str()) + Padded(caps_.rmacs.c_str()) + Padded(caps_.se.c_str()) +
         Padded(caps_.cnorm.c_str()) + Padded(caps_.smam.c_str()) +
         Move(view_top_ + view_rows_ - 1, 0) + "\r\n";
}

void ScreenEncoder::FullRedraw() {
  Put(caps_.sgr0);
  Put(caps_.enacs);
  Put(caps_.rmam);
  Put(caps_.clear);
  term_alternate_ = Alternate::kUnknown;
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
        PutCell(static_cast<std::uint8_t>(cells[row * kColumns + c]));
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
    Put(caps_.civis);
  } else {
    Put(caps_.cnorm);
    if (!caps_.ss.empty()) {
      out_ += Param(caps_.ss, style == Cursor::kBlock ? 1 : 3);  // blinking, as on a PC
    } else if (style == Cursor::kBlock && caps_.cvvis != caps_.cnorm) {
      Put(caps_.cvvis);
    }
  }
  term_cursor_ = style;
}

// Auto-wrap is off: the message is broken into lines of the width.
void ScreenEncoder::ShowTooSmall(int width, int height) {
  FullRedraw();
  std::string message = SizeNotice(width, height);
  view_top_ = 0;
  int line = 0;
  while (!message.empty() && line < height) {
    std::size_t cut = message.size();
    if (cut > static_cast<std::size_t>(width)) {
      cut = message.rfind(' ', static_cast<std::size_t>(width));
      if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(width);
    }
    out_ += Filled(caps_.cup, line++, 0);
    out_ += message.substr(0, cut);
    message.erase(0, message.find_first_not_of(' ', cut) == std::string::npos
                         ? message.size()
                         : message.find_first_not_of(' ', cut));
  }
  term_row_ = -1;
  term_column_ = -1;
  showing_too_small_ = true;
}

// The page rows the terminal shows when it has fewer rows than the page:
// the cursor's row first (the user answers there), then as many of the
// rows written since the last frame as fit; as it was when that does not
// decide.
void ScreenEncoder::ChooseView(const std::uint16_t* cells, int cursor_row, bool cursor_shown,
                               int height) {
  const int view_rows = std::min(height, rows_);
  const int last_top = rows_ - view_rows;
  std::vector<bool> written(static_cast<std::size_t>(rows_), page_seen_.empty());
  for (int row = 0; row < rows_ && !page_seen_.empty(); ++row) {
    const auto* now = cells + row * kColumns;
    written[static_cast<std::size_t>(row)] =
        !std::equal(now, now + kColumns, page_seen_.begin() + row * kColumns);
  }
  page_seen_.assign(cells, cells + rows_ * kColumns);
  int best_top = std::clamp(view_top_, 0, last_top);
  int best_count = -1;
  for (int top = 0; top <= last_top; ++top) {
    if (cursor_shown && (cursor_row < top || cursor_row >= top + view_rows)) continue;
    int count = 0;
    for (int row = top; row < top + view_rows; ++row) count += written[std::size_t(row)] ? 1 : 0;
    if (count > best_count || (count == best_count && top == view_top_)) {
      best_top = top;
      best_count = count;
    }
  }
  if (best_top == view_top_ && view_rows == view_rows_) return;
  view_top_ = best_top;
  view_rows_ = view_rows;
  ++view_changes_;
  // Every row the terminal shows is another page row now.
  frame_valid_ = false;
  term_row_ = -1;
  term_column_ = -1;
}

void ScreenEncoder::Frame(const std::uint16_t* cells, int cursor_row, int cursor_column,
                          std::uint16_t cursor_shape, bool mono, int width, int height) {
  if (!Fits(width, height)) {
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
  const Cursor style = ShapeStyle(cursor_shape, mono);
  ChooseView(cells, cursor_row, style != Cursor::kHidden, height);
  for (int row = view_top_; row < view_top_ + view_rows_; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int index = row * kColumns + column;
      const std::uint16_t cell = cells[index];
      if (frame_valid_ && frame_[index] == cell) continue;
      MoveTo(cells, row, column);
      const int attr = cell >> 8;
      if (attr != term_attr_) {
        out_ += AttrSequence(static_cast<std::uint8_t>(attr), mono);
        term_attr_ = attr;
        // sgr0 may have left the line-drawing set as well
        if (term_alternate_ == Alternate::kOn) term_alternate_ = Alternate::kUnknown;
      }
      PutCell(static_cast<std::uint8_t>(cell));
      frame_[index] = cell;
      // With auto-wrap off the cursor sticks at the last column.
      term_column_ = column + 1 < kColumns ? column + 1 : -1;
    }
  }
  frame_valid_ = true;
  cursor_row_ = cursor_row;
  if (style != Cursor::kHidden) MoveTo(cells, cursor_row, cursor_column);
  SetCursor(style);
}

void ScreenEncoder::HandOver(int row, int column) {
  Put(caps_.sgr0);
  if (term_alternate_ != Alternate::kOff) Put(caps_.rmacs);
  term_alternate_ = Alternate::kOff;
  Put(caps_.se);
  Put(caps_.cnorm);
  Put(caps_.smam);
  out_ += Move(row, column);
}

void ScreenEncoder::TakeBack(const std::uint16_t* cells, int rows) {
  Put(caps_.rmam);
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
  Put(caps_.sgr0);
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
  if (showing_too_small_) {
    HandOver(0, 0);
    Put(caps_.clear);
    return;
  }
  const bool page_shown = frame_valid_ && !child_screen_;
  int row = page_shown ? cursor_row_ : view_top_ + view_rows_ - 1;
  for (int r = view_top_ + view_rows_ - 1; page_shown && r > row; --r) {
    const std::uint16_t* cells = frame_.data() + r * kColumns;
    const bool blank = std::all_of(cells, cells + kColumns, [](std::uint16_t cell) {
      const int character = cell & 0xFF;
      return (character == ' ' || character == 0) && (cell >> 12 & 7) == 0;
    });
    if (!blank) row = r;
  }
  const int last_shown = view_top_ + view_rows_ - 1;
  HandOver(row >= view_top_ && row <= last_shown ? row : last_shown, 0);
  out_ += "\r\n";
}

}  // namespace terminal
