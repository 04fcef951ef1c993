// Console services, in the manner of the text-mode console unit of DOS
// compilers: a text window, colour, cursor, text output with scrolling,
// line and key input, tone and delay. Output lands on the text page.
//
// On a terminal the page is shown there and kept up to date at every key
// wait, Delay and Write. Otherwise (pipes, scripts) the text stream
// (Write, WriteLn, the line ReadLn read) goes to standard output as plain
// lines, and at every key wait and at the end the page rows that changed
// since they were last shown are printed too, frames and shades left out;
// keys are the input bytes (CR, LF or CR LF = Enter, a 0 byte and a scan
// code = an extended key). At the end of input a last line without its line
// end gets one Enter; the next key wait ends the program with a message and
// exit code 1. Before Start only the page and QueueKeys are used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crt {

// The console: terminal set-up (or plain mode), page cleared, the terminal's
// restoration registered as an exit step. A terminal of fewer than 80
// columns or 24 rows gets plain mode, its keys read as lines (the terminal
// echoes them, so a line read is not printed again).
void Start();
// What the end of the program does, for a host that serves one program
// after another: the last frame and the terminal given back, or in plain
// mode the rows not yet shown and a line end after a line begun.
void Finish();
// Back to not started, as before Start: the console's state forgotten, a
// terminal in use given back (without the final frame), plain input's
// partial bytes dropped. A host that serves one program after another
// resets between them and starts again.
void Reset();

// Window and cursor; positions are 1-based and relative to the window.
void Window(int left, int top, int right, int bottom);  // absolute corners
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

// Plain mode on a terminal that echoes what is typed (a line read ends
// with the echoed Enter on view).
bool TypingEchoed();
// Text the terminal has echoed already, with the Enter after it: it goes
// onto the page at the cursor but is not printed again, and the stream's
// next line end is taken as the echoed one.
void WriteEchoed(std::string_view text);

// Input.
std::string ReadLn();    // echoed line, at most 126 characters; Backspace or Left deletes the
                         // last one, Esc all of them; Enter ends it
std::uint8_t ReadKey();  // an extended key comes as 0, then its scan code
bool KeyPressed();

// Sound and time. There is no tone generator: Sound and NoSound are silent.
void Sound(unsigned hertz);
void NoSound();
void Delay(unsigned milliseconds);

// Brings the terminal up to date with the text page (called before waits).
void Refresh();

// Around running a child program (dos::ExecProgram): the terminal is
// handed over in its own modes with the cursor at the console cursor, and
// taken back afterwards; what the child wrote stays on view until the page
// changes. In plain mode the pending page rows are printed first, so the
// child's output follows them.
void BeginChild();
void EndChild();
// After a child program, while what it wrote is still on view: a line
// below the child's output that leaves the page alone, so the child's lines
// stay readable above it (it goes when the page is next drawn). In plain
// mode, or once the page has been drawn again, it is a WriteLn.
void WriteLnBelowChild(std::string_view text);

// Tests: keys queued here are read before any real input (bytes as ReadKey
// returns them, so an extended key is "\0" followed by its scan code).
void QueueKeys(std::string_view keys);

}  // namespace crt
