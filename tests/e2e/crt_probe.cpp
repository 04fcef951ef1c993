// A test-only program for the terminal tests: shows every glyph and colour,
// then echoes the codes of the keys it reads until 'q'.
//   crt_probe [glyphs|text]
// Keys: q ends, r reads a line, i/o/h set the insert, overwrite and hidden
// cursor shapes, b rings the bell, w waits forever in Delay steps, c crashes,
// e runs a child program that writes a line and the terminal's modes (and,
// with CRT_PROBE_HOLD set, waits until that file exists before it ends),
// l writes on the page's last row (25), t on its first.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"

namespace {

void Put(int row, int column, std::string_view text, std::uint8_t attr) {
  std::uint16_t* page = bios::TextPage();
  for (const char c : text) {
    if (column > 80) break;
    page[(row - 1) * 80 + column - 1] =
        static_cast<std::uint16_t>(static_cast<unsigned char>(c) | (attr << 8));
    ++column;
  }
}

void ShowGlyphs() {
  std::uint16_t* page = bios::TextPage();
  for (int code = 0; code < 256; ++code) {
    page[(2 + code / 16 - 1) * 80 + code % 16] = static_cast<std::uint16_t>(code | 0x0700);
  }
  for (int fg = 0; fg < 16; ++fg) {
    page[(19 - 1) * 80 + fg] = static_cast<std::uint16_t>('X' | ((0x10 | fg) << 8));
  }
  for (int bg = 0; bg < 8; ++bg) {
    page[(20 - 1) * 80 + bg] = static_cast<std::uint16_t>('Y' | (((bg << 4) | 0x0F) << 8));
  }
  crt::GotoXY(1, 1);
  crt::Write("Glyphs and colours");
}

void ShowText() {
  crt::WriteLn("First line");
  Put(9, 10, "\xda\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xbf", 7);
  Put(10, 10, "\xb3 Direct row \xb3", 7);
  Put(11, 10, "\xc0\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd9", 7);
}

// A child program started the way the installer starts its archive tool.
void RunChild() {
  char script[] = "/tmp/crt-probe-child-XXXXXX";
  const int fd = mkstemp(script);
  if (fd < 0) return;
  const std::string text =
      "printf 'child says hello '; stty | tr '\\n' ' '\n"
      "while [ -n \"$CRT_PROBE_HOLD\" ] && [ ! -e \"$CRT_PROBE_HOLD\" ]; do sleep 0.05; done\n";
  if (write(fd, text.data(), text.size()) < 0) {}
  close(fd);
  int exit_code = 0;
  dos::ExecHostProgram("/bin/sh", script, &exit_code);
  unlink(script);
}

}  // namespace

int main(int argc, char** argv) {
  crt::Start();
  const std::string scenario = argc > 1 ? argv[1] : "glyphs";
  if (scenario == "text") {
    ShowText();
  } else {
    ShowGlyphs();
  }
  for (;;) {
    crt::GotoXY(7, 23);
    std::uint8_t key = crt::ReadKey();
    char codes[16];
    if (key == 0) {
      std::snprintf(codes, sizeof codes, "00 %02X", crt::ReadKey());
    } else {
      std::snprintf(codes, sizeof codes, "%02X   ", key);
    }
    Put(24, 1, std::string("Key: ") + codes, 0x0E);
    switch (key) {
      case 'q': dos::Terminate(0);
      case 'r': {
        crt::GotoXY(1, 22);
        crt::Write("Line: ");
        const std::string line = crt::ReadLn();
        crt::WriteLn("Got [" + line + "]");
        break;
      }
      case 'i': bios::SetCursorShape(0x0407); break;
      case 'o': bios::SetCursorShape(0x0607); break;
      case 'h': bios::SetCursorShape(0x2000); break;
      case 'b': crt::Write("\a"); break;
      case 'w':
        for (;;) crt::Delay(50);
      case 'c': std::abort();
      case 'e': RunChild(); break;
      case 'l': Put(25, 1, "Bottom row", 7); break;
      case 't': Put(1, 30, "Top row", 7); break;
      default: break;
    }
  }
}
