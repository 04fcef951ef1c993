#include "runtime/program_screen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"
#include "platform/int53/int53.h"
#include "platform/screen/keys.h"
#include "platform/screen/terminal.h"
#include "platform/screen/text_page.h"
#include "runtime/run_errors.h"
#include "runtime/stop.h"

namespace runtime::screen {
namespace {

constexpr std::size_t kMaxLine = 254;
constexpr int kInputEnded = -1;

bool OnTerminal() { return terminal::IsOpen(); }

[[noreturn]] void ProgramGone() { throw ProgramEnds{int53::kExitRunTimeLost, true}; }

// Plain input: what standard input holds now.
void FillPlain(Keyboard& keyboard) {
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    keyboard.input_seen = true;
    platform::keys::FeedPlain(std::string_view(buffer, static_cast<std::size_t>(n)), &keyboard.pending);
  } else if (n == 0 || errno != EINTR) {
    keyboard.input_ended = true;
    platform::keys::EndPlain(&keyboard.pending);
  }
}

// How often a key wait on the program's terminal looks at its size: the
// run time is not in the terminal's foreground, so no SIGWINCH tells it of
// a resize, and the page (or the notice that it does not fit) is drawn
// again only when it looks.
constexpr int kSizeLookMs = 200;

// Waits until standard input has something, or the program goes away (on a
// terminal, at most kSizeLookMs: the caller's loop brings the screen up to
// date with the terminal's size).
void AwaitInput(const Keyboard& keyboard) {
  StopWhenAsked();
  crt::Refresh();
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {keyboard.connection, POLLRDHUP, 0}};
  const nfds_t count = keyboard.connection >= 0 ? 2 : 1;
  if (AwaitReady(fds, count, OnTerminal() ? kSizeLookMs : -1) <= 0) return;
  if (count == 2 && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) ProgramGone();
}

// The next key code, or kInputEnded when no key will come.
int NextKey(Keyboard& keyboard) {
  for (;;) {
    if (!keyboard.pending.empty()) {
      const auto c = static_cast<std::uint8_t>(keyboard.pending.front());
      keyboard.pending.erase(0, 1);
      return c;
    }
    if (OnTerminal()) {
      switch (terminal::ReadKeys(&keyboard.pending, 0)) {
        case terminal::Input::kKey: continue;
        case terminal::Input::kEnd: return kInputEnded;
        case terminal::Input::kInterrupted: StopWhenAsked(); continue;
        case terminal::Input::kNothing: break;
      }
      AwaitInput(keyboard);
      continue;
    }
    if (keyboard.input_ended) return kInputEnded;
    AwaitInput(keyboard);
    FillPlain(keyboard);
  }
}

// A key wait that cannot do without a key: at the end of the input the
// program ends, as the other programs do.
int KeyOrEnd(Keyboard& keyboard) {
  const int key = NextKey(keyboard);
  if (key != kInputEnded) return key;
  crt::Write("");
  static constexpr char kMessage[] = "\r\nInput ended while the program waited for a key.\r\n";
  crt::Write(kMessage);
  throw ProgramEnds{exit_code::kConsole};
}

}  // namespace

void Bind(Keyboard& keyboard, int connection) {
  keyboard = Keyboard{};
  keyboard.connection = connection;
  platform::keys::ResetPlain();
  crt::Reset();
  crt::Start();
}

void Unbind(Keyboard& keyboard) {
  crt::Finish();
  crt::Reset();
  keyboard = Keyboard{};
}

void CheckKeyboard(Keyboard& keyboard) {
  if (!OnTerminal()) return;  // a script's keys are read by key waits only
  if (keyboard.pending.empty()) {
    if (terminal::ReadKeys(&keyboard.pending, 0) == terminal::Input::kInterrupted) {
      StopWhenAsked();
    }
  }
  if (keyboard.pending.empty()) return;
  const char first = keyboard.pending.front();
  if (first == 27) {
    keyboard.pending.erase(0, 1);
    throw ProgramEnds{int53::kExitDone};
  }
  if (first == 19) {  // Ctrl-S: held until the next key, which is taken
    keyboard.pending.erase(0, 1);
    if (KeyOrEnd(keyboard) == 0) NextKey(keyboard);
  }
}

void ClearScreen() {
  crt::Window(1, 1, 80, text_page::Rows());
  crt::TextAttr(7);
  crt::ClrScr();
}

void NewLine() { crt::Write("\r\n"); }

void Write(std::string_view text) { crt::Write(text); }

bool AtLineStart() { return crt::WhereX() == 1; }

std::string ReadLine(Keyboard& keyboard) {
  crt::Refresh();
  // A terminal in plain mode has echoed the line itself, Enter included.
  const bool echoed = crt::TypingEchoed();
  std::string line;
  const auto ended = [&] {
    if (echoed) crt::WriteEchoed(line);
    return line;
  };
  for (;;) {
    int key = NextKey(keyboard);
    if (key == kInputEnded) {
      // A last line without its line end counts as ended.
      if (keyboard.input_seen && !keyboard.enter_supplied && !platform::keys::PlainEndedWithEnter()) {
        keyboard.enter_supplied = true;
        return ended();
      }
      key = KeyOrEnd(keyboard);
    }
    if (key == 0) {
      NextKey(keyboard);  // extended keys do nothing here
      continue;
    }
    if (key == 13 || key == 27) return ended();
    if (key == 8) {
      if (!line.empty() && (echoed || crt::WhereX() > 1)) {
        line.pop_back();
        if (!echoed) crt::Write("\b \b");
      }
      continue;
    }
    if (key < 32 || line.size() >= kMaxLine) continue;
    line += static_cast<char>(key);
    if (!echoed) crt::Write(std::string(1, static_cast<char>(key)));
  }
}

bool AskYesNo(Keyboard& keyboard, std::string_view question) {
  if (!AtLineStart()) NewLine();
  crt::Write(question);
  for (;;) {
    const int key = KeyOrEnd(keyboard);
    if (key == 0) {
      NextKey(keyboard);
      continue;
    }
    if (key == 'Y' || key == 'y' || key == 'N' || key == 'n' || key == 27) {
      const bool yes = key == 'Y' || key == 'y';
      crt::Write(yes ? "Y" : "N");
      NewLine();
      return yes;
    }
  }
}

void ShowCount(Count* count, std::int64_t records, std::string_view verb, bool final) {
  // Plain lines get the final count only.
  if (!OnTerminal() && !final) return;
  if (!count->shown) {
    if (!AtLineStart()) NewLine();
    count->row = crt::WhereY();
    count->shown = true;
  }
  char text[80];
  std::snprintf(text, sizeof text, "%8lld record%s %.*s", static_cast<long long>(records),
                records == 1 ? "" : "s", static_cast<int>(verb.size()), verb.data());
  crt::GotoXY(1, count->row);
  crt::Write(text);
  if (final) NewLine();
}

void ShowReport(Keyboard& keyboard, std::string_view report) {
  // Each line is written on the bottom row, the screen scrolling up; a
  // line longer than a row goes on on the next (at a blank where there is
  // one), so that no part of a name or a reason is lost.
  constexpr std::size_t kRow = 79;
  crt::GotoXY(1, text_page::Rows());
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    std::string_view line = report.substr(0, end);
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 1);
    do {
      std::size_t cut = line.size();
      if (cut > kRow) {
        cut = line.find_last_of(' ', kRow);
        cut = cut == std::string_view::npos || cut == 0 ? kRow : cut + 1;
      }
      crt::Write(line.substr(0, cut));
      NewLine();
      line.remove_prefix(cut);
    } while (!line.empty());
  }
  crt::Write("Press any key to continue...");
  if (NextKey(keyboard) == 0) NextKey(keyboard);
  NewLine();
}

}  // namespace runtime::screen
