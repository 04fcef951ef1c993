// The tty driver of the terminal renderer: the terminal's modes, its size,
// signals around it, sending what the encoder built, and the key decoder.
#include "platform/screen/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/screen/bios.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/keys.h"
#include "platform/screen/screen_encoder.h"
#include "platform/screen/terminal_libraries.h"

namespace terminal {
namespace {

constexpr int kColumns = bios::kColumns;
constexpr int kDefaultEscDelayMs = 40;

// A crash gives the terminal back too, then lets the handler that was
// there before (the default, or a sanitizer's) deal with the fault: the
// faulting instruction runs again, or abort() raises once more.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

// Everything the driver knows, in one place. The signal handlers read the
// descriptors, the saved modes and the suspend bytes, and set the flags.
struct TerminalState {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  bool open_for_real = false;
  bool open_for_test = false;
  struct termios saved_termios {};
  TermKey* decoder = nullptr;
  bool linux_console = false;
  int test_width = 80, test_height = 25;
  ScreenEncoder encoder;
  volatile sig_atomic_t resized = 0;
  // The size the last frame was made for: a change is a resize even when
  // no SIGWINCH comes (a process outside the terminal's foreground, as the
  // run time is for the programs it serves, gets none).
  int frame_width = 0, frame_height = 0;
  volatile sig_atomic_t resumed = 0;
  // Stopped from outside (the keyboard cannot do it: ISIG is off), the
  // program gives the terminal back first; the resume redraws. The bytes
  // are made ready beforehand since the handler may only write and set
  // modes.
  char suspend_bytes[128] = {};
  std::size_t suspend_length = 0;
  unsigned suspend_view = 0;  // the encoder's view the bytes were made for
  struct sigaction previous_crash_action[kCrashSignalCount] = {};
  // The modes kept while another process drives the terminal (KeepModes).
  bool modes_kept = false;
  struct termios kept_modes {};
};

TerminalState& State() {
  static TerminalState state;
  return state;
}

// tcsetattr, again when a signal cut it short.
void SetModes(const struct termios& modes) {
  while (tcsetattr(State().input, TCSADRAIN, &modes) != 0 && errno == EINTR) {}
}

void OnResize(int) { State().resized = 1; }
void OnResume(int) { State().resumed = 1; }

void OnCrash(int signal_number) {
  TerminalState& state = State();
  if (write(state.output, state.suspend_bytes, state.suspend_length) < 0) {
    // nothing to be done about it here
  }
  tcsetattr(state.input, TCSADRAIN, &state.saved_termios);
  for (std::size_t i = 0; i < kCrashSignalCount; ++i) {
    if (kCrashSignals[i] == signal_number)
      sigaction(signal_number, &state.previous_crash_action[i], nullptr);
  }
}

void OnSuspend(int) {
  const int saved_errno = errno;
  TerminalState& state = State();
  if (write(state.output, state.suspend_bytes, state.suspend_length) < 0) {
    // the terminal is gone; stop all the same
  }
  tcsetattr(state.input, TCSADRAIN, &state.saved_termios);
  state.resumed = 1;
  raise(SIGSTOP);
  errno = saved_errno;
}

void Send() {
  TerminalState& state = State();
  std::string& out = state.encoder.output();
  std::size_t done = 0;
  while (done < out.size() && state.open_for_real) {
    const ssize_t n = write(state.output, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the terminal is gone; nothing more can be shown
    }
  }
  if (state.open_for_real) out.clear();
}

void Size(int* width, int* height) {
  const TerminalState& state = State();
  if (state.open_for_test) {
    *width = state.test_width;
    *height = state.test_height;
    return;
  }
  struct winsize ws {};
  if (ioctl(state.output, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *width = ws.ws_col;
    *height = ws.ws_row;
  } else {
    *width = 80;
    *height = 25;
  }
}

void RawMode() {
  struct termios raw = State().saved_termios;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  SetModes(raw);
}

// The handlers that read the bytes are held off while they change.
void PrepareSuspend() {
  TerminalState& state = State();
  const std::string bytes = state.encoder.SuspendBytes();
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTSTP);
  for (const int crash : kCrashSignals) sigaddset(&block, crash);
  sigprocmask(SIG_BLOCK, &block, &previous);
  state.suspend_length = std::min(bytes.size(), sizeof state.suspend_bytes);
  std::memcpy(state.suspend_bytes, bytes.data(), state.suspend_length);
  state.suspend_view = state.encoder.view_changes();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns so the redraw happens
  sigaction(signal_number, &action, nullptr);
}

// The key decoder's library; loaded by Open before any decoder is made.
const libraries::Termkey& Keys() { return *libraries::LoadTermkey(); }

// Keys typed while the terminal was in its own modes (before the program
// took it, while a child program had it, while the program was stopped)
// wait in the kernel's queue as its line discipline left them: with ICRNL
// each Enter has become a line feed, which the decoder gives as Ctrl-J, a
// key no line input takes. The moment the keyboard is raw again they are
// taken out, their Enters given back, and handed to the decoder ahead of
// anything typed later, so the next prompt reads them as they were typed,
// as the PC's keyboard buffer keeps keys typed ahead. What does not fit the
// decoder's buffer stays queued.
void TakeTypeAhead() {
  TerminalState& state = State();
  if (state.decoder == nullptr) return;
  int queued = 0;
  if (ioctl(state.input, FIONREAD, &queued) != 0 || queued <= 0) return;
  std::string bytes(
      std::min(static_cast<std::size_t>(queued), Keys().buffer_remaining(state.decoder)), '\0');
  if (bytes.empty()) return;
  ssize_t n = 0;
  do {
    n = platform::host::Host().read(state.input, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return;
  bytes.resize(static_cast<std::size_t>(n));
  const tcflag_t cooked = state.saved_termios.c_iflag;
  if ((cooked & ICRNL) != 0 && (cooked & INLCR) == 0)
    std::replace(bytes.begin(), bytes.end(), '\n', '\r');
  Keys().push_bytes(state.decoder, bytes.data(), bytes.size());
}

// The decoder on the input, with the Esc wait of ESCDELAY.
TermKey* MakeDecoder(int input) {
  TermKey* decoder = Keys().make(input, platform::keys::DecoderFlags());
  if (decoder == nullptr) return nullptr;
  Keys().set_canonflags(decoder, Keys().get_canonflags(decoder) | TERMKEY_CANON_DELBS);
  int delay = kDefaultEscDelayMs;
  if (const char* value = platform::host::Host().getenv("ESCDELAY"); value != nullptr && *value != '\0') {
    char* end = nullptr;
    const long wanted = std::strtol(value, &end, 10);
    if (*end == '\0' && wanted >= 0 && wanted <= 10000) delay = static_cast<int>(wanted);
  }
  Keys().set_waittime(decoder, delay);
  return decoder;
}

void InstallSignals() {
  TerminalState& state = State();
  Install(SIGWINCH, OnResize);
  Install(SIGCONT, OnResume);
  PrepareSuspend();
  Install(SIGTSTP, OnSuspend);
  for (std::size_t i = 0; i < kCrashSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(kCrashSignals[i], &action, &state.previous_crash_action[i]);
  }
}

// The terminal's capabilities for `term` (nullptr: TERM). setupterm
// allocates a new description at every call: the one loaded before is
// freed first, since a resident server opens a terminal per program.
bool LoadTerminfo(const char* term, int fd) {
  const libraries::Terminfo* info = libraries::LoadTerminfo();
  if (info == nullptr) return false;
  if (TERMINAL* loaded = info->set_current(nullptr); loaded != nullptr) info->free_description(loaded);
  int error = 0;
  return info->setup(term, fd, &error) == 0;
}

// Whether the terminal, at its size now, shows the page (not the notice
// that stands in its place when it is too small).
bool PageOnView() {
  int width = 0, height = 0;
  Size(&width, &height);
  return State().encoder.Fits(width, height);
}

// The key decoded, as PC codes appended to *out; false when the PC
// keyboard has no such key, or when it is typed while the page is not on
// view: no key may act on a prompt the user cannot see. Esc and Ctrl-C
// keep their meaning (a way out) even then.
bool AddKey(const TermKeyKey& key, std::string* out) {
  const std::string codes = platform::keys::ToPc(key, State().linux_console);
  if (codes.empty()) return false;
  if (codes != "\x1b" && codes != "\x03" && !PageOnView()) return false;
  *out += codes;
  return true;
}

}  // namespace

bool Available() {
  const TerminalState& state = State();
  return isatty(state.input) == 1 && isatty(state.output) == 1;
}

bool IsOpen() { return State().open_for_real || State().open_for_test; }

void Bind(int input, int output) {
  State().input = input;
  State().output = output;
}

Opened Open(int rows, std::string* message) {
  TerminalState& state = State();
  if (libraries::LoadTermkey() == nullptr || !LoadTerminfo(nullptr, state.output))
    return Opened::kUnusable;
  Caps caps = Caps::FromTerminfo();
  caps.codeset = codeset::FromLocale();
  if (caps.cup.empty() || caps.clear.empty()) return Opened::kUnusable;
  if (tcgetattr(state.input, &state.saved_termios) != 0) return Opened::kUnusable;
  int width = 0, height = 0;
  Size(&width, &height);
  if (width < kColumns || height < std::min(kMinimumRows, rows)) {
    *message = ScreenEncoder::TooSmallMessage(width, height);
    return Opened::kTooSmall;
  }
  RawMode();
  state.linux_console = platform::keys::LinuxConsole(platform::host::Host().getenv("TERM"));
  state.decoder = MakeDecoder(state.input);
  TakeTypeAhead();
  state.resized = 0;
  state.resumed = 0;
  state.frame_width = width;
  state.frame_height = height;
  state.encoder.Start(caps, rows);
  InstallSignals();
  state.open_for_real = true;
  state.encoder.FullRedraw();
  Send();
  return Opened::kOpened;
}

void Render(const std::uint16_t* cells, int rows, int cursor_row, int cursor_column,
            std::uint16_t cursor_shape, bool mono) {
  if (!IsOpen()) return;
  TerminalState& state = State();
  if (state.encoder.SetRows(rows)) PrepareSuspend();
  if (state.resumed) {
    state.resumed = 0;
    if (state.open_for_real) {
      RawMode();
      if (state.decoder != nullptr) {
        Keys().stop(state.decoder);
        Keys().start(state.decoder);
      }
      TakeTypeAhead();
    }
    state.encoder.Restart();
  }
  int width = 0, height = 0;
  Size(&width, &height);
  if (state.resized || width != state.frame_width || height != state.frame_height) {
    state.resized = 0;
    if (state.frame_width != 0) state.encoder.Restart();
    state.frame_width = width;
    state.frame_height = height;
  }
  state.encoder.Frame(cells, cursor_row, cursor_column, cursor_shape, mono, width, height);
  if (state.encoder.view_changes() != state.suspend_view) PrepareSuspend();
  Send();
}

void Bell() {
  if (!IsOpen()) return;
  State().encoder.output() += '\a';
  Send();
}

Input ReadKeys(std::string* keys_out, int timeout_ms) {
  TerminalState& state = State();
  TermKey* decoder = state.decoder;
  if (decoder == nullptr) return Input::kEnd;
  TermKeyKey key;
  for (;;) {
    TermKeyResult result = Keys().getkey(decoder, &key);
    if (result == TERMKEY_RES_KEY) {
      if (!AddKey(key, keys_out)) continue;
      return Input::kKey;
    }
    if (result == TERMKEY_RES_EOF) return Input::kEnd;
    // The rest of a sequence gets its full wait even when the caller only
    // asks whether a key is there: cut short, it would read as Esc and junk.
    const int wait = result == TERMKEY_RES_AGAIN ? Keys().get_waittime(decoder) : timeout_ms;
    struct pollfd fd {
      state.input, POLLIN, 0
    };
    const int ready = dos::AwaitReady(&fd, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) return Input::kInterrupted;
      return Input::kEnd;
    }
    if (ready == 0) {
      if (result == TERMKEY_RES_AGAIN && Keys().getkey_force(decoder, &key) == TERMKEY_RES_KEY) {
        if (!AddKey(key, keys_out)) continue;
        return Input::kKey;
      }
      return Input::kNothing;
    }
    if (Keys().advisereadable(decoder) == TERMKEY_RES_ERROR) {
      if (errno == EINTR) return Input::kInterrupted;
      return Input::kEnd;
    }
  }
}

void HandOver(int cursor_row, int cursor_column) {
  TerminalState& state = State();
  if (!state.open_for_real) return;
  state.encoder.HandOver(cursor_row, cursor_column);
  Send();
  if (state.decoder != nullptr) Keys().stop(state.decoder);
  SetModes(state.saved_termios);
}

void TakeBack(const std::uint16_t* cells, int rows) {
  TerminalState& state = State();
  if (!state.open_for_real) return;
  RawMode();
  if (state.decoder != nullptr) Keys().start(state.decoder);
  TakeTypeAhead();
  state.encoder.TakeBack(cells, rows);
  Send();
}

bool WriteBelowChild(const std::string& line) {
  TerminalState& state = State();
  if (!state.open_for_real || !state.encoder.BelowChild(line)) return false;
  Send();
  return true;
}

void Close(std::string_view page_text) {
  TerminalState& state = State();
  if (!state.open_for_real) return;
  const bool notice = state.encoder.ShowingSizeNotice();
  state.encoder.Close();
  if (notice) {
    // The page was not on view: its text, as lines, so that the last
    // screen can still be read (the terminal wraps them, auto-wrap on).
    for (const char c : page_text) {
      if (c == '\n') state.encoder.output() += '\r';
      state.encoder.output() += c;
    }
  }
  Send();
  if (state.decoder != nullptr) {
    Keys().destroy(state.decoder);  // sends the keypad-off string
    state.decoder = nullptr;
  }
  SetModes(state.saved_termios);
  for (std::size_t i = 0; i < kCrashSignalCount; ++i) {
    sigaction(kCrashSignals[i], &state.previous_crash_action[i], nullptr);
  }
  signal(SIGTSTP, SIG_DFL);
  state.open_for_real = false;
}

void Reset() {
  Close();
  State() = TerminalState();  // every field as the program starts with it
}

namespace {

// As the terminal takes it: padding through tputs, never as text.
std::string TerminfoString(const char* name) {
  const char* value = libraries::LoadTerminfo()->get_string(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return Padded(value);
}

}  // namespace

// A terminating signal while another process drives the terminal: the kept
// modes first, so that whatever runs next (the shell, a script's stty)
// finds the terminal as it was, then the end the signal asks for. The run
// time gives back the rest (cursor, colours) once it sees the program gone.
void GiveBackModesAndEnd(int signal_number) {
  const TerminalState& state = State();
  if (state.modes_kept) tcsetattr(STDIN_FILENO, TCSADRAIN, &state.kept_modes);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

void KeepModes() {
  TerminalState& state = State();
  state.modes_kept = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &state.kept_modes) == 0;
  if (!state.modes_kept) return;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = GiveBackModesAndEnd;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaction(signal_number, &action, nullptr);
  }
}

void GiveBackAfterLoss(int rows) {
  const TerminalState& state = State();
  if (!state.modes_kept) return;
  while (tcsetattr(STDIN_FILENO, TCSADRAIN, &state.kept_modes) != 0 && errno == EINTR) {}
  if (isatty(STDOUT_FILENO) != 1 || !LoadTerminfo(nullptr, STDOUT_FILENO)) return;
  struct winsize size {};
  int last = rows - 1;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_row < rows)
    last = size.ws_row - 1;
  std::string out = TerminfoString("sgr0") + TerminfoString("Se") + TerminfoString("cnorm") +
                    TerminfoString("smam") + TerminfoString("rmkx");
  const std::string cup = TerminfoString("cup");
  if (!cup.empty()) {
    out += Padded(libraries::LoadTerminfo()->fill(cup.c_str(), last, 0));
  }
  out += "\r\n";
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void OpenForTest(const char* term, int width, int height, codeset::Codeset codeset) {
  TerminalState& state = State();
  LoadTerminfo(term, STDERR_FILENO);
  Caps caps = Caps::FromTerminfo();
  caps.codeset = codeset;
  state.encoder.Start(caps, 25);  // the tests draw 25 rows
  state.open_for_test = true;
  state.test_width = width;
  state.test_height = height;
  state.frame_width = width;
  state.frame_height = height;
  state.resized = 0;
  state.resumed = 0;
  state.encoder.FullRedraw();
}

std::string TakeTestOutput() {
  std::string taken;
  taken.swap(State().encoder.output());
  return taken;
}

void CloseForTest() {
  State().open_for_test = false;
  State().encoder.output().clear();
}

}  // namespace terminal
