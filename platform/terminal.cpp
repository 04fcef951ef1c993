/*
 * Shows a PC text page on a Unix terminal and turns the terminal's input into PC key codes. Open
 * checks the terminal, loads its capability strings, sets raw mode and installs the signal
 * handlers; from then on Render compares the page with the last frame and queues the differences
 * in one buffer, which Send writes out. The resize and resume handlers just set flags that the
 * next Render acts on. HandOver and TakeBack bracket a child program, and Close gives the terminal
 * back. The state is held in namespace variables, so a process has one terminal. A test opening
 * shares the drawing path but keeps the bytes for TakeTestOutput.
 */
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <vector>

#include <term.h>
#include <termkey.h>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/keys.h"

namespace terminal {
namespace {

constexpr int kColumns = bios::kColumns;
constexpr int kDefaultEscDelayMs = 40;

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Capability strings, empty when the terminal lacks them.
struct Caps {
  // Output code appends these without asking whether they exist, since an empty string adds
  // nothing. Open insists on cup and clear alone; the others degrade quietly.
  std::string clear, sgr0, bold, underline, reverse, blink, cup, setaf, setab;
  // civis, cnorm and cvvis hide the cursor, make it normal and make it very visible; Ss sets a
  // cursor shape and Se resets it; rmam and smam turn auto-wrap off and on.
  std::string civis, cnorm, cvvis, ss, se, rmam, smam;
  int colours = 0;
};

// kUnknown is never a wanted style, so storing it in term_cursor makes the next SetCursor send its
// sequence whatever the style is.
enum class Cursor { kUnknown, kHidden, kUnderline, kBlock };

bool open_for_real = false;
// In test mode Send leaves the buffer alone, and Size reports the test's own measures instead of
// asking the kernel.
bool open_for_test = false;
Caps caps;
struct termios saved_termios;
TermKey* decoder = nullptr;
bool linux_console = false;
int test_width = 80, test_height = 25;
std::string out;  // bytes not yet sent

// The last frame sent, and where the terminal stands.
std::vector<std::uint16_t> frame(kColumns* bios::kMaxRows);
// False means that frame no longer tells what is on the screen, so Render sends every cell. In the
// position and attribute below, -1 means unknown: it equals no real value and so forces a full
// sequence.
bool frame_valid = false;
int term_row = -1, term_column = -1;
int term_attr = -1;
bool term_mono = false;
Cursor term_cursor = Cursor::kUnknown;
bool showing_too_small = false;
// After a child program: the page as it was then; the terminal shows the
// child's output until the page differs from it.
bool child_screen = false;
std::vector<std::uint16_t> held_page;
// Indexed by monochrome or colour, then by the attribute byte. An entry is built at its first use
// and stays good until LoadCaps clears the flags.
std::string attr_cache[2][256];
bool attr_cached[2][256];
int last_rows = 25;

// Set in a signal handler and cleared in Render, hence volatile sig_atomic_t, which can be written
// in a handler without being torn.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;

void OnResize(int) { resized = 1; }
void OnResume(int) { resumed = 1; }

// Stopped from outside (the keyboard cannot do it: ISIG is off), the
// program gives the terminal back first; the resume redraws. The bytes are
// made ready beforehand since the handler may only write and set modes.
char suspend_bytes[128];
std::size_t suspend_length = 0;

// A crash gives the terminal back too, then lets the handler that was
// there before (the default, or a sanitizer's) deal with the fault: the
// faulting instruction runs again, or abort() raises once more.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_crash_action[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void OnCrash(int signal_number) {
  if (write(STDOUT_FILENO, suspend_bytes, suspend_length) < 0) {
    // nothing to be done about it here
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    if (kCrashSignals[i] == signal_number)
      sigaction(signal_number, &previous_crash_action[i], nullptr);
  }
}

// SIGSTOP cannot be caught, so the process halts inside raise() and goes on from there after
// SIGCONT. The resumed flag is set before that, and errno is put back because the interrupted code
// may be about to read it.
void OnSuspend(int) {
  const int saved_errno = errno;
  if (write(STDOUT_FILENO, suspend_bytes, suspend_length) < 0) {
    // the terminal is gone; stop all the same
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
  resumed = 1;
  raise(SIGSTOP);
  errno = saved_errno;
}

std::string Cap(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr answers null for a capability the terminal lacks and (char*)-1 for a name that is no
  // string capability; both become the empty string.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

void LoadCaps() {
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
  // tigetnum gives a negative number when there is no count; 0 then sends AttrSequence down its
  // path without colours.
  if (caps.colours < 0) caps.colours = 0;
  // The cached sequences were made from the capabilities of the terminal loaded before, so they
  // must be built anew.
  std::memset(attr_cached, 0, sizeof attr_cached);
}

std::string Param(const std::string& cap, int value) {
  if (cap.empty()) return {};
  const char* result = tiparm(cap.c_str(), value);
  return result == nullptr ? std::string() : std::string(result);
}

std::string Move(int row, int column) {
  if (caps.cup.empty()) return {};
  const char* result = tiparm(caps.cup.c_str(), row, column);
  return result == nullptr ? std::string() : std::string(result);
}

// Writes the whole buffer, going on after short writes and interruptions. If the terminal fails,
// the rest is dropped, so a dead terminal cannot make the buffer grow. Without a real terminal
// nothing is written and the bytes stay for TakeTestOutput.
void Send() {
  std::size_t done = 0;
  while (done < out.size() && open_for_real) {
    const ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the terminal is gone; nothing more can be shown
    }
  }
  if (open_for_real) out.clear();
}

// Colours of an attribute: the low four bits foreground, the next three
// background, bit 7 blink (as the PC adapters start up).
const std::string& AttrSequence(std::uint8_t attr, bool mono) {
  // The returned reference points into the static cache, so callers may use it without a copy.
  std::string& cached = attr_cache[mono ? 1 : 0][attr];
  if (attr_cached[mono ? 1 : 0][attr]) return cached;
  attr_cached[mono ? 1 : 0][attr] = true;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool underline = false;
  if (mono) {
    // The monochrome adapter knows grey, bright, underline, inverse, hidden.
    const int shape = attr & 0x77;
    // The mask 0x77 leaves out brightness and blink, so 0x08 counts as hidden and 0x78 as inverse
    // just like 0x00 and 0x70.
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
  // The sequence starts from a reset because bold, underline, reverse and blink of the previous
  // attribute would otherwise carry over. That also makes it independent of what was set before.
  std::string seq = caps.sgr0;
  const bool bright = fg & 8;
  // With 16 colours brightness is part of the colour number; with fewer, bold stands in for it.
  // Attribute 0x1E is bright yellow on blue: foreground 14 gives setaf 3 + 8 = 11, or bold and
  // setaf 3 on 8 colours, and background 1 gives setab 4.
  if (caps.colours >= 16 && !caps.setaf.empty()) {
    seq += Param(caps.setaf, kAnsiColour[fg & 7] + (bright ? 8 : 0));
  } else {
    if (bright) seq += caps.bold;
    if (caps.colours >= 8) seq += Param(caps.setaf, kAnsiColour[fg & 7]);
  }
  if (caps.colours >= 8 && !caps.setab.empty()) {
    seq += Param(caps.setab, kAnsiColour[bg]);
  } else if (bg != 0) {
    // Without background colours a coloured background can at least be told from black by reverse
    // video.
    seq += caps.reverse;
  }
  if (underline) seq += caps.underline;
  if (attr & 0x80) seq += caps.blink;
  cached = seq;
  return cached;
}

void Size(int* width, int* height) {
  if (open_for_test) {
    *width = test_width;
    *height = test_height;
    return;
  }
  struct winsize ws {};
  // Some terminals, such as serial lines, report 0 x 0; they are taken as 80 x 25, as is a failed
  // call.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *width = ws.ws_col;
    *height = ws.ws_row;
  } else {
    *width = 80;
    *height = 25;
  }
}

std::string TooSmallMessage(int width, int height, int rows) {
  return "The screen needs at least 80 columns and " + std::to_string(rows) +
         " rows; this terminal has " + std::to_string(width) + " x " + std::to_string(height) + ".";
}

// Starts from the saved modes each time, not the current ones, so it can be repeated after a stop
// or a child program. ICRNL off keeps Enter (CR) apart from Ctrl-J (LF), IXON off lets Ctrl-S and
// Ctrl-Q through as keys, and ISIG off does the same for Ctrl-C and Ctrl-Z.
void RawMode() {
  struct termios raw = saved_termios;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0 && errno == EINTR) {}
}

// Needs the capabilities loaded and last_rows set, since the bytes end by moving to the bottom row
// of the page. It must run again when the number of rows changes, and before the handlers that use
// the bytes are installed.
void PrepareSuspend() {
  std::string bytes =
      caps.sgr0 + caps.se + caps.cnorm + caps.smam + Move(last_rows - 1, 0) + "\r\n";
  suspend_length = std::min(bytes.size(), sizeof suspend_bytes);
  std::memcpy(suspend_bytes, bytes.data(), suspend_length);
}

// Only queues bytes; the caller sends them. Clearing also homes the cursor, which is why the
// position is known to be 0, 0 while attribute and cursor style are not. Auto-wrap goes off each
// time because a suspend turns it on again.
void FullRedraw() {
  out += caps.sgr0;
  out += caps.rmam;
  out += caps.clear;
  frame_valid = false;
  term_row = 0;
  term_column = 0;
  term_attr = -1;
  term_cursor = Cursor::kUnknown;
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns so the redraw happens
  sigaction(signal_number, &action, nullptr);
}

// Moves the terminal cursor, rewriting a few unchanged cells instead of a
// cursor address when that is shorter.
void MoveTo(const std::uint16_t* cells, int row, int column) {
  if (term_row == row && term_column == column) return;
  // The cells passed over already stand on the screen as they are in the page, because Render
  // works from left to right and skipped them as unchanged. Writing them again therefore moves the
  // cursor without altering the picture, provided their attribute is the one now set.
  if (term_row == row && term_column >= 0 && column > term_column && column - term_column <= 4) {
    bool same_attr = true;
    for (int c = term_column; c < column; ++c) {
      if ((cells[row * kColumns + c] >> 8) != term_attr) same_attr = false;
    }
    if (same_attr) {
      for (int c = term_column; c < column; ++c) {
        out += cp437::Glyph(static_cast<std::uint8_t>(cells[row * kColumns + c]));
      }
      term_column = column;
      return;
    }
  }
  if (term_row == row && column == 0) {
    out += '\r';
  } else {
    out += Move(row, column);
  }
  term_row = row;
  term_column = column;
}

// On the 8-line cell the shape 0x0607 covers 2 lines, 2 * 3 = 6 < 8, an underline; 0x0407 covers
// 4, 12 >= 8, a block. An end line above the start line counts as the full height, and so as a
// block.
Cursor ShapeStyle(std::uint16_t shape, bool mono) {
  // Start line bit 5 switches the cursor off; otherwise a cursor of a
  // third of the character cell or more is the insert-mode block.
  const int start = (shape >> 8) & 0x3F;
  const int end = shape & 0x1F;
  if (start & 0x20) return Cursor::kHidden;
  const int height = mono ? 14 : 8;
  const int thickness = end >= start ? end - start + 1 : height;
  return thickness * 3 >= height ? Cursor::kBlock : Cursor::kUnderline;
}

void SetCursor(Cursor style) {
  if (style == term_cursor) return;
  if (style == Cursor::kHidden) {
    out += caps.civis;
  } else {
    // cnorm comes first even for a block: it makes a hidden cursor visible and undoes cvvis, and
    // the shape is then set on top of it.
    out += caps.cnorm;
    if (!caps.ss.empty()) {
      out += Param(caps.ss, style == Cursor::kBlock ? 1 : 3);  // blinking, as on a PC
    } else if (style == Cursor::kBlock && caps.cvvis != caps.cnorm) {
      out += caps.cvvis;
    }
  }
  term_cursor = style;
}

}  // namespace

bool Available() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

bool IsOpen() { return open_for_real || open_for_test; }

// Everything that can refuse the terminal comes before RawMode, so after kUnusable or kTooSmall
// its modes are as they were. The message is written for kTooSmall alone.
Opened Open(int rows, std::string* message) {
  int error = 0;
  // With a place for the error code given, setupterm returns on failure instead of printing a
  // message and ending the program.
  if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return Opened::kUnusable;
  LoadCaps();
  if (caps.cup.empty() || caps.clear.empty()) return Opened::kUnusable;
  if (tcgetattr(STDIN_FILENO, &saved_termios) != 0) return Opened::kUnusable;
  int width = 0, height = 0;
  Size(&width, &height);
  if (width < kColumns || height < rows) {
    *message = TooSmallMessage(width, height, rows);
    return Opened::kTooSmall;
  }
  RawMode();
  linux_console = keys::LinuxConsole(host::Host().getenv("TERM"));
  decoder = termkey_new(STDIN_FILENO, keys::DecoderFlags());
  if (decoder != nullptr) {
    termkey_set_canonflags(decoder, termkey_get_canonflags(decoder) | TERMKEY_CANON_DELBS);
    int delay = kDefaultEscDelayMs;
    if (const char* value = host::Host().getenv("ESCDELAY"); value != nullptr && *value != '\0') {
      char* end = nullptr;
      const long wanted = std::strtol(value, &end, 10);
      // Only a whole number from 0 to 10000 counts: "100" gives 100 ms, while "100ms" or "20000"
      // leaves the default of 40.
      if (*end == '\0' && wanted >= 0 && wanted <= 10000) delay = static_cast<int>(wanted);
    }
    termkey_set_waittime(decoder, delay);
  }
  Install(SIGWINCH, OnResize);
  Install(SIGCONT, OnResume);
  last_rows = rows;
  PrepareSuspend();
  Install(SIGTSTP, OnSuspend);
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(kCrashSignals[i], &action, &previous_crash_action[i]);
  }
  // Must come before Send, which writes nothing until this is set.
  open_for_real = true;
  FullRedraw();
  Send();
  return Opened::kOpened;
}

void Render(const std::uint16_t* cells, int rows, int cursor_row, int cursor_column,
            std::uint16_t cursor_shape, bool mono) {
  if (!IsOpen()) return;
  if (rows != last_rows) {
    last_rows = rows;
    PrepareSuspend();
    FullRedraw();
  }
  if (resumed) {
    // The flag is cleared before the work, so a signal that arrives meanwhile sets it again and
    // the next call repeats the redraw.
    resumed = 0;
    if (open_for_real) {
      RawMode();
      if (decoder != nullptr) {
        // The decoder still counts itself as started, and termkey_start does nothing then;
        // stopping it first makes the start take effect.
        termkey_stop(decoder);
        termkey_start(decoder);
      }
    }
    frame_valid = false;
    showing_too_small = false;
    child_screen = false;
    FullRedraw();
  }
  if (resized) {
    resized = 0;
    showing_too_small = false;
    child_screen = false;
    FullRedraw();
  }
  int width = 0, height = 0;
  Size(&width, &height);
  if (width < kColumns || height < rows) {
    // The message is sent once; further calls leave it standing until a resize, a resume or a new
    // row count asks for another.
    if (!showing_too_small) {
      FullRedraw();
      // Auto-wrap is off: the message is broken into lines of the width.
      std::string message = TooSmallMessage(width, height, rows);
      int line = 0;
      while (!message.empty() && line < height) {
        std::size_t cut = message.size();
        if (cut > static_cast<std::size_t>(width)) {
          // The search begins at index width, so a space just past the line still allows a full
          // line. At width 20 the first line is "The screen needs at", cut at index 19, and the
          // next starts with "least". A word longer than the line is cut hard.
          cut = message.rfind(' ', static_cast<std::size_t>(width));
          if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(width);
        }
        out += Move(line++, 0);
        out += message.substr(0, cut);
        message.erase(0, message.find_first_not_of(' ', cut) == std::string::npos
                             ? message.size()
                             : message.find_first_not_of(' ', cut));
      }
      term_row = -1;
      term_column = -1;
      showing_too_small = true;
    }
    Send();
    return;
  }
  if (showing_too_small) {
    showing_too_small = false;
    FullRedraw();
  }
  if (child_screen) {
    // What a child program wrote stays until the page changes.
    if (std::equal(cells, cells + rows * kColumns, held_page.begin())) {
      Send();
      return;
    }
    child_screen = false;
    FullRedraw();
  }
  // The same attribute byte looks different on the two adapters, so equal cells must be sent again
  // too. No clear is needed, as every cell is overwritten.
  if (mono != term_mono) {
    term_mono = mono;
    frame_valid = false;
    term_attr = -1;
  }
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int index = row * kColumns + column;
      const std::uint16_t cell = cells[index];
      if (frame_valid && frame[index] == cell) continue;
      MoveTo(cells, row, column);
      const int attr = cell >> 8;
      if (attr != term_attr) {
        out += AttrSequence(static_cast<std::uint8_t>(attr), mono);
        term_attr = attr;
      }
      out += cp437::Glyph(static_cast<std::uint8_t>(cell));
      frame[index] = cell;
      // With auto-wrap off the cursor sticks at the last column.
      term_column = column + 1 < kColumns ? column + 1 : -1;
    }
  }
  frame_valid = true;
  const Cursor style = ShapeStyle(cursor_shape, mono);
  // A hidden cursor may stay wherever the last cell left it, which saves the move.
  if (style != Cursor::kHidden) MoveTo(cells, cursor_row, cursor_column);
  SetCursor(style);
  Send();
}

void Bell() {
  if (!IsOpen()) return;
  out += '\a';
  Send();
}

// Appends the codes of one key and returns. Keys without a PC code are skipped and the wait starts
// over with the full timeout. kInterrupted lets the caller get to Render after a signal such as a
// resize.
Input ReadKeys(std::string* keys_out, int timeout_ms) {
  if (decoder == nullptr) return Input::kEnd;
  TermKeyKey key;
  for (;;) {
    TermKeyResult result = termkey_getkey(decoder, &key);
    if (result == TERMKEY_RES_KEY) {
      const std::string codes = keys::ToPc(key, linux_console);
      if (codes.empty()) continue;
      *keys_out += codes;
      return Input::kKey;
    }
    if (result == TERMKEY_RES_EOF) return Input::kEnd;
    // The rest of a sequence gets its full wait even when the caller only
    // asks whether a key is there: cut short, it would read as Esc and junk.
    const int wait = result == TERMKEY_RES_AGAIN ? termkey_get_waittime(decoder) : timeout_ms;
    struct pollfd fd {
      STDIN_FILENO, POLLIN, 0
    };
    const int ready = poll(&fd, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) return Input::kInterrupted;
      return Input::kEnd;
    }
    if (ready == 0) {
      // The wait for the rest of a sequence ran out, so what has come is taken as it is: a lone
      // Esc byte becomes the Esc key here.
      if (result == TERMKEY_RES_AGAIN && termkey_getkey_force(decoder, &key) == TERMKEY_RES_KEY) {
        const std::string codes = keys::ToPc(key, linux_console);
        if (codes.empty()) continue;
        *keys_out += codes;
        return Input::kKey;
      }
      return Input::kNothing;
    }
    // This only reads the waiting bytes into the decoder; the next turn of the loop makes a key of
    // them.
    if (termkey_advisereadable(decoder) == TERMKEY_RES_ERROR) {
      if (errno == EINTR) return Input::kInterrupted;
      return Input::kEnd;
    }
  }
}

// The bytes go out before the modes change, and TCSADRAIN waits until they are transmitted. The
// child then finds plain attributes, auto-wrap on and the user's own modes.
void HandOver(int cursor_row, int cursor_column) {
  if (!open_for_real) return;
  out += caps.sgr0;
  out += caps.se;
  out += caps.cnorm;
  out += caps.smam;
  out += Move(cursor_row, cursor_column);
  Send();
  if (decoder != nullptr) termkey_stop(decoder);
  while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios) != 0 && errno == EINTR) {}
}

// Draws nothing, so the child's output stays readable. The page is kept for Render to compare
// with, and all that was known of the terminal is marked unknown, since the child may have changed
// it.
void TakeBack(const std::uint16_t* cells, int rows) {
  if (!open_for_real) return;
  RawMode();
  if (decoder != nullptr) termkey_start(decoder);
  out += caps.rmam;
  Send();
  held_page.assign(cells, cells + rows * kColumns);
  child_screen = true;
  frame_valid = false;
  term_row = -1;
  term_column = -1;
  term_attr = -1;
  term_cursor = Cursor::kUnknown;
}

void Close() {
  if (!open_for_real) return;
  out += caps.sgr0;
  if (!caps.se.empty()) out += caps.se;
  out += caps.cnorm;
  out += caps.smam;
  out += Move(last_rows - 1, 0);
  out += "\r\n";
  Send();
  if (decoder != nullptr) {
    // Destroyed before the modes are restored, so that the saved modes are what the terminal ends
    // up with.
    termkey_destroy(decoder);  // sends the keypad-off string
    decoder = nullptr;
  }
  while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios) != 0 && errno == EINTR) {}
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    sigaction(kCrashSignals[i], &previous_crash_action[i], nullptr);
  }
  signal(SIGTSTP, SIG_DFL);
  open_for_real = false;
}

// Makes no decoder, changes no modes and installs no handlers. The first output taken begins with
// the bytes of the full redraw queued here.
void OpenForTest(const char* term, int width, int height) {
  int error = 0;
  setupterm(term, STDERR_FILENO, &error);
  LoadCaps();
  open_for_test = true;
  test_width = width;
  test_height = height;
  out.clear();
  resized = 0;
  resumed = 0;
  showing_too_small = false;
  FullRedraw();
}

// The swap leaves the buffer empty, so each call returns just what was drawn since the one before.
std::string TakeTestOutput() {
  std::string taken;
  taken.swap(out);
  return taken;
}

void CloseForTest() {
  open_for_test = false;
  out.clear();
}

}  // namespace terminal
