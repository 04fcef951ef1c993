// Console services, in the manner of the text-mode console unit of DOS
// compilers: a text window, colour, cursor, text output with scrolling,
// line and key input, tone and delay. Output lands on the text page; on a
// terminal the page is shown there, otherwise the text stream is written as
// plain lines to standard output and keys come from standard input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crt {

void Start();   // the console: terminal set-up (or plain mode), page cleared

// Window and cursor; positions are 1-based and relative to the window.
void Window(int left, int top, int right, int bottom); // absolute corners
void WindowBounds(int* left, int* top, int* right, int* bottom);
void ClrScr();
void GotoXY(int column, int row);
int WhereX();
int WhereY();
void TextAttr(std::uint8_t attribute);
std::uint8_t CurrentAttr();

// Text output at the cursor; BEL (7) sounds the bell, CR and LF move the
// cursor, the window scrolls when the cursor passes its last row.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

// Input.
std::string ReadLn();    // echoed line, at most 126 characters; Enter ends it
std::uint8_t ReadKey();  // an extended key comes as 0, then its scan code
bool KeyPressed();

// Sound and time.
void Sound(unsigned hertz);
void NoSound();
void Delay(unsigned milliseconds);

// Brings the terminal up to date with the text page (called before waits).
void Refresh();

// Tests: keys queued here are read before any real input (bytes as ReadKey
// returns them, so an extended key is "\0" followed by its scan code).
void QueueKeys(std::string_view keys);

}  // namespace crt
