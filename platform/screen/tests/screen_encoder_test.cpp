// The encoder on its own (made-up capability strings, no terminal); the
// tty driver opened, closed and opened again on a pseudo-terminal, and the
// console reset, as a host serving one program after another does.
#include "platform/screen/screen_encoder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "platform/screen/terminal.h"

namespace {

constexpr std::uint16_t kBlank = 0x0720;

terminal::Caps PlainCaps() {
  terminal::Caps caps;
  caps.clear = "<clear>";
  caps.sgr0 = "<sgr0>";
  caps.cup = "<%i%p1%d;%p2%d>";
  caps.rmam = "<rmam>";
  caps.smam = "<smam>";
  caps.cnorm = "<cnorm>";
  caps.civis = "<civis>";
  return caps;
}

TEST(ScreenEncoder, SendsOnlyWhatChanged) {
  terminal::ScreenEncoder encoder;
  encoder.Start(PlainCaps(), 25);
  encoder.FullRedraw();
  std::vector<std::uint16_t> page(80 * 25, kBlank);
  const std::uint16_t hidden = 0x2000;
  encoder.Frame(page.data(), 0, 0, hidden, false, 80, 25);
  EXPECT_GE(encoder.output().size(), 2000u);  // the first frame sends the whole page
  struct Case {
    const char* what;
    int row, column;
    std::uint16_t cell;
    std::string bytes;  // what the frame after the change sends
  } cases[] = {
      {"an unchanged page sends nothing", -1, 0, 0, ""},
      {"one cell: a move and the character", 10, 40, 0x0741, "<11;41>A"},
      {"the next cell on: no move", 10, 41, 0x0742, "B"},
      {"a new attribute: its sequence", 10, 42, 0x0143, "<sgr0>C"},
  };
  for (const Case& c : cases) {
    if (c.row >= 0) page[std::size_t(c.row * 80 + c.column)] = c.cell;
    encoder.output().clear();
    encoder.Frame(page.data(), 0, 0, hidden, false, 80, 25);
    EXPECT_EQ(encoder.output(), c.bytes) << c.what;
  }
}

TEST(ScreenEncoder, ClosingLeavesThePromptBelowTheCursorAndTheText) {
  struct Case {
    int cursor_row;
    int text_row;  // -1: none
    int left_on;   // the row the terminal's cursor leaves from with CR LF
  } cases[] = {
      {3, -1, 3},   // the prompt on row 4: nothing scrolls
      {3, 1, 3},    // text above the cursor
      {3, 10, 10},  // text below the cursor stays too
      {24, 5, 24},  // the last row: one scroll
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> page(80 * 25, kBlank);
    if (c.text_row >= 0) page[std::size_t(c.text_row * 80 + 7)] = 0x0741;
    terminal::ScreenEncoder encoder;
    encoder.Start(PlainCaps(), 25);
    encoder.FullRedraw();
    encoder.Frame(page.data(), c.cursor_row, 5, 0x0607, false, 80, 25);
    encoder.output().clear();
    encoder.Close();
    const std::string move = "<" + std::to_string(c.left_on + 1) + ";1>";
    EXPECT_TRUE(encoder.output().ends_with(move + "\r\n")) << c.cursor_row << "/" << c.text_row;
  }
}

TEST(ScreenEncoder, TooSmallAndChildScreens) {
  terminal::ScreenEncoder encoder;
  encoder.Start(PlainCaps(), 25);
  std::vector<std::uint16_t> page(80 * 25, kBlank);
  encoder.Frame(page.data(), 0, 0, 0x2000, false, 60, 25);
  EXPECT_NE(encoder.output().find("The screen needs at least 80 columns and 24 rows; this"),
            std::string::npos);
  encoder.output().clear();
  encoder.Frame(page.data(), 0, 0, 0x2000, false, 60, 25);
  EXPECT_EQ(encoder.output(), "");  // the message stands
  encoder.Frame(page.data(), 0, 0, 0x2000, false, 80, 25);
  EXPECT_EQ(encoder.output().rfind("<sgr0><rmam><clear>", 0), 0u);  // the page again

  encoder.TakeBack(page.data(), 25);
  encoder.output().clear();
  encoder.Frame(page.data(), 0, 0, 0x2000, false, 80, 25);
  EXPECT_EQ(encoder.output(), "");  // the child's output stays on view
  page[0] = 0x0758;
  encoder.Frame(page.data(), 0, 0, 0x2000, false, 80, 25);
  EXPECT_EQ(encoder.output().rfind("<sgr0><rmam><clear>", 0), 0u);
}

// What the program's side of the pseudo-terminal got so far.
std::string Drain(int master) {
  std::string got;
  char buffer[4096];
  while (true) {
    struct pollfd fd {
      master, POLLIN, 0
    };
    if (poll(&fd, 1, 50) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, std::size_t(n));
  }
  return got;
}

TEST(TerminalDriver, OpensAgainAfterCloseAndReset) {
  setenv("TERM", "xterm", 1);
  std::vector<std::uint16_t> page(80 * 25, kBlank);
  for (const char* text : {"first", "second"}) {
    int master = -1, slave = -1;
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 25;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    terminal::Bind(slave, slave);
    ASSERT_TRUE(terminal::Available());
    std::string message;
    ASSERT_EQ(terminal::Open(25, &message), terminal::Opened::kOpened) << text;
    for (int i = 0; text[i] != '\0'; ++i) page[std::size_t(i)] = std::uint16_t(0x0700 | text[i]);
    terminal::Render(page.data(), 25, 1, 0, 0x0607, false);
    terminal::Close();
    EXPECT_NE(Drain(master).find(text), std::string::npos) << text;
    terminal::Reset();
    EXPECT_FALSE(terminal::IsOpen());
    close(slave);
    close(master);
  }
}

}  // namespace

namespace {

// A host serving one program after another resets the console between
// them: window, cursor, colour and queued keys are those of a fresh start.
TEST(CrtReset, ForgetsTheLastProgramsConsole) {
  bios::Data().rows_minus_one = 24;
  crt::Window(10, 5, 30, 8);
  crt::TextAttr(0x1E);
  crt::GotoXY(3, 2);
  crt::QueueKeys("xy");
  crt::Reset();
  int left = 0, top = 0, right = 0, bottom = 0;
  crt::WindowBounds(&left, &top, &right, &bottom);
  EXPECT_EQ((std::vector<int>{left, top, right, bottom}), (std::vector<int>{1, 1, 80, 25}));
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(crt::WhereY(), 1);
  EXPECT_EQ(crt::CurrentAttr(), 7);
  EXPECT_FALSE(crt::KeyPressed());
}

}  // namespace
