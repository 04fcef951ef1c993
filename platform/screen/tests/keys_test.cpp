// Key sequences as terminals send them, decoded to the PC codes.
#include "platform/screen/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string Hex(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(c));
    text += buffer;
  }
  return text;
}

struct Case {
  const char* term;
  std::string sequence;
  std::string codes;
};

TEST(KeysTest, TerminalSequencesBecomePcCodes) {
  const Case cases[] = {
      // Cursor keys in both xterm modes (the program switches the keypad on).
      {"xterm-256color", "\x1b[A", "\0\x48"s},
      {"xterm-256color", "\x1bOA", "\0\x48"s},
      {"xterm-256color", "\x1bOB", "\0\x50"s},
      {"xterm-256color", "\x1bOD", "\0\x4B"s},
      {"xterm-256color", "\x1bOC", "\0\x4D"s},
      {"xterm-256color", "\x1bOH", "\0\x47"s},
      {"xterm-256color", "\x1b[H", "\0\x47"s},
      {"xterm-256color", "\x1bOF", "\0\x4F"s},
      {"xterm-256color", "\x1b[5~", "\0\x49"s},
      {"xterm-256color", "\x1b[6~", "\0\x51"s},
      {"xterm-256color", "\x1b[2~", "\0\x52"s},
      {"xterm-256color", "\x1b[3~", "\0\x53"s},
      {"xterm-256color", "\x1b[1;2A", "\0\x48"s},  // Shift gives the plain key
      {"xterm-256color", "\x1b[1;5D", "\0\x73"s},  // Ctrl-Left
      {"xterm-256color", "\x1b[1;5C", "\0\x74"s},  // Ctrl-Right
      {"xterm-256color", "\x1b[1;5F", "\0\x75"s},  // Ctrl-End
      {"xterm-256color", "\x1b[1;5H", "\0\x77"s},  // Ctrl-Home
      {"xterm-256color", "\x1b[6;5~", "\0\x76"s},  // Ctrl-PgDn
      {"xterm-256color", "\t", "\t"},
      {"xterm-256color", "\x1b[Z", "\0\x0F"s},  // Shift-Tab
      {"xterm-256color", "\r", "\r"},
      {"xterm-256color", "\x7f", "\b"},
      {"xterm-256color", "\b", "\b"},
      {"xterm-256color", "\x1b", "\x1b"},
      // Function keys, alone and with Shift, Ctrl and Alt.
      {"xterm-256color", "\x1bOP", "\0\x3B"s},
      {"xterm-256color", "\x1bOS", "\0\x3E"s},
      {"xterm-256color", "\x1b[15~", "\0\x3F"s},
      {"xterm-256color", "\x1b[21~", "\0\x44"s},
      {"xterm-256color", "\x1b[1;2P", "\0\x54"s},
      {"xterm-256color", "\x1b[21;2~", "\0\x5D"s},
      {"xterm-256color", "\x1b[1;5P", "\0\x5E"s},
      {"xterm-256color", "\x1b[21;5~", "\0\x67"s},
      {"xterm-256color", "\x1b[1;3P", "\0\x68"s},
      {"xterm-256color", "\x1b[21;3~", "\0\x71"s},
      {"xterm-256color", "\x1b[23~", "\0\x85"s},
      // Ctrl letters are editor commands, not signals or flow control.
      {"xterm-256color", "\x01", "\x01"},
      {"xterm-256color", "\x03", "\x03"},
      {"xterm-256color", "\x11\x13", "\x11\x13"},
      {"xterm-256color", "\x16", "\x16"},
      {"xterm-256color", "\x1a", "\x1a"},
      {"xterm-256color", "\n", "\n"},
      // Typed characters arrive in code page 437.
      {"xterm-256color", "aZ 1", "aZ 1"},
      {"xterm-256color", "\xc3\x9f", "\xe1"},  // sharp s
      {"xterm-256color", "\xc3\xa9\xc3\x84", "\x82\x8e"},
      {"xterm-256color", "\xe2\x82\xac", ""},  // no euro sign on the page
      {"xterm-256color", "\x1bx", "\0\x2D"s},  // Alt-X
      // Several keys in a row, and a lone Esc before a key.
      {"xterm-256color", "1\x1b[A\r", "1\0\x48\r"s},
      // The Linux console.
      {"linux", "\x1b\t", "\0\x0F"s},
      {"linux", "\x1b[[A", "\0\x3B"s},
      {"linux", "\x1b[[E", "\0\x3F"s},
      {"linux", "\x1b[1~", "\0\x47"s},
      {"linux", "\x1b[4~", "\0\x4F"s},
      {"linux", "\x1b[A", "\0\x48"s},
      {"linux", "\x1b[Z", "\0\x0F"s},  // Shift-Tab from kbd 1.14 on
      // Shift-F1..F10 arrive as the console's F11..F20.
      {"linux", "\x1b[23~", "\0\x54"s},
      {"linux", "\x1b[24~", "\0\x55"s},
      {"linux", "\x1b[25~", "\0\x56"s},
      {"linux", "\x1b[34~", "\0\x5D"s},
      {"linux", "\x1b[21~", "\0\x44"s},
      // Find and Select of the VT220 keypad sit where Home and End are
      // (PuTTY sends them for Home and End under TERM=xterm).
      {"xterm-256color", "\x1b[1~", "\0\x47"s},
      {"xterm-256color", "\x1b[4~", "\0\x4F"s},
      {"xterm-256color", "\x1b[1;5~", "\0\x77"s},
      {"xterm-256color", "\x1b[4;5~", "\0\x75"s},
      // tmux and screen.
      {"tmux-256color", "\x1b[1~", "\0\x47"s},
      {"tmux-256color", "\x1b[4~", "\0\x4F"s},
      {"screen", "\x1bOP", "\0\x3B"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(platform::keys::Translate(c.term, c.sequence)), Hex(c.codes))
        << c.term << " " << Hex(c.sequence);
  }
}

TEST(KeysTest, PlainInputBytes) {
  struct PlainCase {
    std::vector<std::string> chunks;
    std::string codes;
  } cases[] = {
      {{"a\r\nb\nc\r"}, "a\rb\rc\r"},
      {{"x\r", "\ny"}, "x\ry"},  // CR LF split between reads
      {{"\x7f"}, "\b"},
      {{"\xc3", "\x9f"}, "\xe1"},  // UTF-8 split between reads
      {{"\xe2\x82\xac!"}, "!"},
      {{"\x81\x94"}, "\x81\x94"},      // not UTF-8: code page 437 as it is
      {{"\0H\0\x3b"s}, "\0H\0\x3b"s},  // extended keys written as 0 + scan code
      {{"\x1b"}, "\x1b"},
      {{"ab\xe1"}, "ab\xe1"},      // code page 437 at the very end
      {{"\xe2\x82"}, "\xe2\x82"},  // a sequence cut off by the end
  };
  for (const PlainCase& c : cases) {
    platform::keys::ResetPlain();
    std::string out;
    for (const std::string& chunk : c.chunks) platform::keys::FeedPlain(chunk, &out);
    platform::keys::EndPlain(&out);
    EXPECT_EQ(Hex(out), Hex(c.codes)) << Hex(c.chunks[0]);
  }
  platform::keys::ResetPlain();
  std::string out;
  platform::keys::FeedPlain("ab", &out);
  EXPECT_FALSE(platform::keys::PlainEndedWithEnter());
  platform::keys::FeedPlain("\n", &out);
  EXPECT_TRUE(platform::keys::PlainEndedWithEnter());
}

}  // namespace
