// Console services over the text page. Three ways to run: not started (the
// page only, as unit tests use it), on a terminal (the page is shown there),
// or plain (pipes: the text stream and changed page rows as lines).
#include "platform/screen/crt.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/screen/bios.h"
#include "platform/screen/codeset.h"
#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"
#include "platform/host/host.h"
#include "platform/screen/keys.h"
#include "platform/screen/terminal.h"
#include "platform/screen/text_page.h"

namespace crt {
namespace {

enum class Mode { kNotStarted, kPlain, kTerminal };

constexpr std::size_t kMaxLine = 126;
constexpr std::uint8_t kLeftScan = 0x4B;

// Everything the console knows, in one place (Reset puts it back, all but
// the registration of its exit step).
struct CrtState {
  Mode mode = Mode::kNotStarted;
  // Window corners and cursor, absolute and 0-based.
  int win_left = 0, win_top = 0, win_right = bios::kColumns - 1, win_bottom = 24;
  int cursor_x = 0, cursor_y = 0;
  std::uint8_t text_attr = 7;

  std::string pending;                   // the rest of a key already read (the scan code after a 0)
  std::string queued;                    // keys queued by tests
  std::string* scan_due_from = nullptr;  // after a 0: the queue holding its scan code
  bool input_ended = false;
  bool input_seen = false;
  bool enter_supplied = false;

  // Plain mode: the page characters as last shown, and whether the text
  // stream stands inside a line.
  std::vector<std::uint8_t> shown = std::vector<std::uint8_t>(bios::kColumns * bios::kMaxRows, ' ');
  bool stream_mid_line = false;
  // Plain mode on a terminal that echoes what is typed: a line read is on
  // view already and is not printed again.
  bool input_echoed = false;
  // The Enter the terminal echoed ended the line on view: the stream's next
  // line end, when nothing comes before it, is that one.
  bool echoed_line_end = false;
  // What standard output takes (the locale's codeset).
  codeset::Codeset codeset = codeset::Codeset::kUtf8;
  // Whether crt's exit step is registered: once per process, whatever
  // Reset puts back.
  bool exit_step_registered = false;
};

CrtState state;

int Rows() { return text_page::Rows(); }

void ClampWindow() {
  const int last = Rows() - 1;
  state.win_bottom = std::min(state.win_bottom, last);
  state.win_top = std::min(state.win_top, state.win_bottom);
  state.cursor_y = std::clamp(state.cursor_y, state.win_top, state.win_bottom);
  state.cursor_x = std::clamp(state.cursor_x, state.win_left, state.win_right);
}

// Plain lines to standard output; a failed write is noted for the end.
void Out(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = platform::host::Host().write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      dos::NoteOutputFailure(n < 0 ? errno : EIO);
      return;
    }
  }
}

// Plain mode: a page row as readable text, frames and shades left out.
// The cells of a row of the page (0..Rows() - 1), read in place: plain
// mode looks at every cell of the page each time it flushes.
const std::uint16_t* RowCells(int row) { return bios::TextPage() + row * bios::kColumns; }

std::string RowText(int row) {
  std::string text;
  const std::uint16_t* cells = RowCells(row);
  for (int column = 0; column < bios::kColumns; ++column) {
    const auto code = static_cast<std::uint8_t>(cells[column]);
    if (code == 0 || (code >= 0xB0 && code <= 0xDF)) {
      text += ' ';
    } else {
      text += codeset::CharacterText(code, state.codeset);
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void MarkAllShown() {
  const int rows = Rows();
  for (int row = 0; row < rows; ++row) {
    const std::uint16_t* cells = RowCells(row);
    std::uint8_t* shown = &state.shown[std::size_t(row) * bios::kColumns];
    for (int column = 0; column < bios::kColumns; ++column)
      shown[column] = static_cast<std::uint8_t>(cells[column]);
  }
}

// Whether a character of the row differs from the one last shown: a look
// that stores nothing, which the compiler makes a few wide compares (every
// write to the screen looks at every row).
bool RowChanged(const std::uint16_t* cells, const std::uint8_t* shown) {
  unsigned differ = 0;
  for (int column = 0; column < bios::kColumns; ++column)
    differ |= static_cast<unsigned>(shown[column] ^ static_cast<std::uint8_t>(cells[column]));
  return differ != 0;
}

// Plain mode: prints the rows that changed since they were last shown.
void FlushRows() {
  if (state.mode != Mode::kPlain) return;
  const int rows = Rows();
  std::string lines;
  for (int row = 0; row < rows; ++row) {
    const std::uint16_t* cells = RowCells(row);
    std::uint8_t* shown = &state.shown[std::size_t(row) * bios::kColumns];
    if (!RowChanged(cells, shown)) continue;
    for (int column = 0; column < bios::kColumns; ++column)
      shown[column] = static_cast<std::uint8_t>(cells[column]);
    const std::string text = RowText(row);
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    lines += text;
    lines += '\n';
  }
  if (lines.empty()) return;
  if (state.stream_mid_line) Out("\n");
  state.stream_mid_line = false;
  Out(lines);
}

void Sync() {
  if (state.mode == Mode::kTerminal) {
    ClampWindow();
    terminal::Render(bios::TextPage(), Rows(), state.cursor_y, state.cursor_x,
                     bios::Data().cursor_shape, bios::VideoMode() == 7);
  } else {
    FlushRows();
  }
}

void ScrollIfNeeded() {
  if (state.cursor_y > state.win_bottom) {
    text_page::ScrollUp(state.win_top, state.win_left, state.win_bottom, state.win_right,
                        state.text_attr);
    state.cursor_y = state.win_bottom;
  }
}

// One character onto the page at the cursor, as the console unit treats it.
void PutChar(std::uint8_t c, std::string* stream) {
  switch (c) {
    case 7:
      if (state.mode == Mode::kTerminal) terminal::Bell();
      return;
    case 8:
      if (state.cursor_x > state.win_left) --state.cursor_x;
      return;
    case 10:
      ++state.cursor_y;
      ScrollIfNeeded();
      if (stream != nullptr) *stream += '\n';
      return;
    case 13: state.cursor_x = state.win_left; return;
    default: break;
  }
  text_page::Put(state.cursor_y, state.cursor_x, text_page::Cell(c, state.text_attr));
  if (stream != nullptr) *stream += codeset::CharacterText(c, state.codeset);
  if (++state.cursor_x > state.win_right) {
    state.cursor_x = state.win_left;
    ++state.cursor_y;
    ScrollIfNeeded();
  }
}

void StreamOut(std::string_view stream) {
  if (state.mode != Mode::kPlain || stream.empty()) return;
  if (state.echoed_line_end && stream.front() == '\n') stream.remove_prefix(1);
  state.echoed_line_end = false;
  if (stream.empty()) return;
  Out(stream);
  state.stream_mid_line = stream.back() != '\n';
}

void EndOfInput() {
  if (state.mode == Mode::kTerminal) dos::Terminate(1);  // the terminal is gone: nothing to tell
  FlushRows();
  if (state.stream_mid_line) Out("\n");
  state.stream_mid_line = false;
  const std::string message =
      std::string(program_invocation_short_name) + ": input ended while the program waited for a key.\n";
  if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
    // nothing more can be said
  }
  dos::Terminate(1);
}

// Reads what standard input holds now (waiting up to timeout_ms) and
// decodes it; false when nothing came.
bool FillPlain(int timeout_ms) {
  if (state.input_ended) return false;
  struct pollfd fd {
    STDIN_FILENO, POLLIN, 0
  };
  const int ready = dos::AwaitReady(&fd, 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) dos::PollBreak();
    return false;
  }
  if (ready == 0) return false;
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0) {
    if (errno == EINTR) {
      dos::PollBreak();
      return false;
    }
    state.input_ended = true;
    return false;
  }
  if (n == 0) {
    state.input_ended = true;
    const std::size_t before = state.pending.size();
    platform::keys::EndPlain(&state.pending);
    return state.pending.size() > before;
  }
  state.input_seen = true;
  const std::size_t before = state.pending.size();
  platform::keys::FeedPlain(std::string_view(buffer, static_cast<std::size_t>(n)), &state.pending);
  return state.pending.size() > before;
}

// Waits for the next key code; flush says whether this is a sync point.
std::uint8_t NextKey(bool flush) {
  if (flush) Sync();
  flush = false;
  for (;;) {
    // Queued keys go first, but the scan code after a 0 comes from where
    // the 0 came from.
    std::string* source = nullptr;
    if (state.scan_due_from != nullptr && !state.scan_due_from->empty()) {
      source = state.scan_due_from;
    } else if (!state.queued.empty()) {
      source = &state.queued;
    } else if (!state.pending.empty()) {
      source = &state.pending;
    }
    if (source != nullptr) {
      const auto c = static_cast<std::uint8_t>(source->front());
      source->erase(0, 1);
      state.scan_due_from = c == 0 && state.scan_due_from == nullptr ? source : nullptr;
      return c;
    }
    state.scan_due_from = nullptr;
    dos::PollBreak();
    if (flush) Sync();
    if (state.mode == Mode::kTerminal) {
      switch (terminal::ReadKeys(&state.pending, -1)) {
        case terminal::Input::kKey:
        case terminal::Input::kNothing: break;
        case terminal::Input::kInterrupted:
          dos::PollBreak();
          flush = true;  // a resize or a resume wants a redraw
          break;
        case terminal::Input::kEnd: EndOfInput();
      }
      continue;
    }
    if (state.mode == Mode::kNotStarted) EndOfInput();  // only queued keys without a console
    if (FillPlain(-1)) continue;
    if (state.input_ended) {
      // A last line without its line end still counts as ended.
      if (state.input_seen && !state.enter_supplied && !platform::keys::PlainEndedWithEnter()) {
        state.enter_supplied = true;
        return 13;
      }
      EndOfInput();
    }
  }
}

// The page as lines of text, frames and shades left out, blank rows
// skipped: what stays readable of the last screen when the terminal was
// too small to show it.
std::string PageText() {
  std::string text;
  for (int row = 0; row < Rows(); ++row) {
    const std::string line = RowText(row);
    if (!line.empty()) text += line + '\n';
  }
  return text;
}

void ExitStep() {
  if (state.mode == Mode::kTerminal) {
    Sync();
    terminal::Close(PageText());
  } else if (state.mode == Mode::kPlain) {
    FlushRows();
    if (state.stream_mid_line) Out("\n");
    state.stream_mid_line = false;
  }
}

}  // namespace

void Finish() {
  ExitStep();
  if (state.mode == Mode::kTerminal) state.mode = Mode::kNotStarted;
}

bool TypingEchoed() { return state.mode == Mode::kPlain && state.input_echoed; }

void WriteEchoed(std::string_view text) {
  ClampWindow();
  FlushRows();
  for (const char c : text) PutChar(static_cast<std::uint8_t>(c), nullptr);
  MarkAllShown();
  state.stream_mid_line = false;
  state.echoed_line_end = true;
}

namespace {

}  // namespace

namespace {

// Refused before the terminal is touched: a program that worked on
// another drive's directory would read and write the wrong files.
void RefuseStrayWorkingDirectory() {
  std::string problem;
  if (dos::WorkingDirectoryOnDrive(&problem)) return;
  problem = std::string(program_invocation_short_name) + ": " + problem + '\n';
  if (write(STDERR_FILENO, problem.data(), problem.size()) < 0) {
    // standard error is gone as well
  }
  dos::Terminate(exit_code::kNoDrive);
}

}  // namespace

void Start() {
  RefuseStrayWorkingDirectory();
  dos::SetChildHandover({BeginChild, EndChild});
  state.win_left = 0;
  state.win_top = 0;
  state.win_right = bios::kColumns - 1;
  state.win_bottom = Rows() - 1;
  state.cursor_x = 0;
  state.cursor_y = 0;
  state.text_attr = 7;
  text_page::Fill(0, 0, Rows() - 1, bios::kColumns - 1, text_page::Cell(' ', 7));
  MarkAllShown();
  state.mode = Mode::kPlain;
  state.codeset = codeset::FromLocale();
  if (terminal::Available()) {
    std::string message;
    switch (terminal::Open(Rows(), &message)) {
      case terminal::Opened::kOpened: state.mode = Mode::kTerminal; break;
      case terminal::Opened::kTooSmall:   // a page that does not fit, and
      case terminal::Opened::kUnusable:   // a terminal that cannot place the
        break;                            // cursor, get the plain lines
    }
  }
  if (state.mode == Mode::kPlain) {
    struct termios modes {};
    state.input_echoed = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &modes) == 0 &&
                         (modes.c_lflag & ECHO) != 0;
  }
  if (!state.exit_step_registered) {
    dos::AddExitStep(ExitStep);
    state.exit_step_registered = true;
  }
  Sync();
}

void Reset() {
  if (state.mode == Mode::kTerminal) terminal::Close();
  dos::ForgetOutputFailure();  // the next program's output is its own
  const bool registered = state.exit_step_registered;
  state = CrtState();
  state.exit_step_registered = registered;
  platform::keys::ResetPlain();
}

void Window(int left, int top, int right, int bottom) {
  --left;
  --top;
  --right;
  --bottom;
  if (left < 0 || top < 0 || right >= bios::kColumns || bottom >= Rows() || left > right ||
      top > bottom) {
    return;
  }
  state.win_left = left;
  state.win_top = top;
  state.win_right = right;
  state.win_bottom = bottom;
  state.cursor_x = left;
  state.cursor_y = top;
}

void WindowBounds(int* left, int* top, int* right, int* bottom) {
  ClampWindow();
  *left = state.win_left + 1;
  *top = state.win_top + 1;
  *right = state.win_right + 1;
  *bottom = state.win_bottom + 1;
}

void ClrScr() {
  ClampWindow();
  FlushRows();
  text_page::Fill(state.win_top, state.win_left, state.win_bottom, state.win_right,
                  text_page::Cell(' ', state.text_attr));
  state.cursor_x = state.win_left;
  state.cursor_y = state.win_top;
  if (state.mode == Mode::kPlain) MarkAllShown();
  if (state.mode == Mode::kTerminal) Sync();
}

void GotoXY(int column, int row) {
  ClampWindow();
  const int x = state.win_left + column - 1;
  const int y = state.win_top + row - 1;
  if (column < 1 || row < 1 || x > state.win_right || y > state.win_bottom) return;
  // Plain lines: text written on another row is a line of its own.
  if (state.mode == Mode::kPlain && y != state.cursor_y && state.stream_mid_line) {
    Out("\n");
    state.stream_mid_line = false;
  }
  state.cursor_x = x;
  state.cursor_y = y;
}

int WhereX() {
  ClampWindow();
  return state.cursor_x - state.win_left + 1;
}

int WhereY() {
  ClampWindow();
  return state.cursor_y - state.win_top + 1;
}

void TextAttr(std::uint8_t attribute) { state.text_attr = attribute; }

std::uint8_t CurrentAttr() { return state.text_attr; }

void Write(std::string_view text) {
  ClampWindow();
  FlushRows();
  std::string stream;
  for (const char c : text) PutChar(static_cast<std::uint8_t>(c), &stream);
  if (state.mode == Mode::kPlain) {
    StreamOut(stream);
    MarkAllShown();
  } else if (state.mode == Mode::kTerminal) {
    Sync();
  }
}

void WriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

std::string ReadLn() {
  ClampWindow();
  Sync();
  std::string line;
  for (;;) {
    std::uint8_t key = NextKey(state.mode == Mode::kTerminal);
    if (key == 0) {
      // Left deletes the last character, as at the DOS prompt; the other
      // extended keys do nothing here.
      if (NextKey(false) != kLeftScan) continue;
      key = 8;
    }
    if (key == 13) break;
    if (key == 8 || key == 27) {
      const std::size_t keep = key == 8 && !line.empty() ? line.size() - 1 : 0;
      while (line.size() > keep) {
        line.pop_back();
        if (state.cursor_x > state.win_left) {
          --state.cursor_x;
        } else if (state.cursor_y > state.win_top) {
          --state.cursor_y;
          state.cursor_x = state.win_right;
        }
        text_page::Put(state.cursor_y, state.cursor_x, text_page::Cell(' ', state.text_attr));
      }
      continue;
    }
    if (key < 32 || line.size() >= kMaxLine) continue;
    line += static_cast<char>(key);
    PutChar(key, nullptr);
  }
  std::string stream;
  PutChar(13, nullptr);
  PutChar(10, nullptr);
  if (state.mode == Mode::kPlain) {
    if (!state.input_echoed) {
      for (const char c : line) {
        stream += codeset::CharacterText(static_cast<std::uint8_t>(c), state.codeset);
      }
      stream += '\n';
      StreamOut(stream);
    }
    state.stream_mid_line = false;  // the line end typed ends the line on view
    state.echoed_line_end = false;
    MarkAllShown();
  } else if (state.mode == Mode::kTerminal) {
    Sync();
  }
  return line;
}

std::uint8_t ReadKey() { return NextKey(true); }

bool KeyPressed() {
  if (!state.queued.empty()) return true;
  dos::PollBreak();
  if (state.mode == Mode::kNotStarted) return false;
  if (state.mode == Mode::kTerminal) {
    if (!state.pending.empty()) return true;
    Sync();
    const terminal::Input result = terminal::ReadKeys(&state.pending, 0);
    if (result == terminal::Input::kInterrupted) dos::PollBreak();
    if (result == terminal::Input::kEnd) return true;  // the next read ends the program
    return !state.pending.empty();
  }
  // A script's keys are never "waiting": each one is read by a key wait, so
  // a program that discards keys typed ahead cannot swallow the rest of the
  // script, and the run does not depend on how the pipe delivers the bytes.
  // At the end of input a key is waiting, so that a loop waiting for one
  // goes on to read it and the program ends instead of spinning.
  FillPlain(0);
  return state.input_ended && state.pending.empty();
}

void Sound(unsigned hertz) { (void)hertz; }  // no tone generator: tones are silent

void NoSound() {}

void Delay(unsigned milliseconds) {
  dos::PollBreak();
  if (state.mode == Mode::kTerminal) Sync();
  struct timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    dos::PollBreak();
    if (state.mode == Mode::kTerminal) Sync();
  }
}

void Refresh() {
  if (state.mode == Mode::kTerminal) Sync();
}

void BeginChild() {
  ClampWindow();
  if (state.mode == Mode::kTerminal) {
    Sync();
    terminal::HandOver(state.cursor_y, state.cursor_x);
  } else if (state.mode == Mode::kPlain) {
    FlushRows();
    if (state.stream_mid_line) Out("\n");
    state.stream_mid_line = false;
  }
}

void EndChild() {
  if (state.mode == Mode::kTerminal) terminal::TakeBack(bios::TextPage(), Rows());
}

void WriteLnBelowChild(std::string_view text) {
  if (state.mode == Mode::kTerminal) {
    std::string line;
    for (const char c : text) {
      line += codeset::CharacterText(static_cast<std::uint8_t>(c), state.codeset);
    }
    if (terminal::WriteBelowChild(line)) return;
  }
  WriteLn(text);
}

void QueueKeys(std::string_view keys) { state.queued.append(keys); }

}  // namespace crt
