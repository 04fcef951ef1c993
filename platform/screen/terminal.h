// The text page shown on a real terminal, and its keyboard. Output goes
// through the terminal's own capability strings (terminfo); input is
// decoded by libtermkey and mapped to PC key codes (keys.h). This is the
// tty driver; the bytes of each frame come from the encoder
// (screen_encoder.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/codeset.h"

namespace terminal {

// The descriptors the terminal is used through: standard input and output
// unless bound otherwise (a host serving programs binds each one's
// terminal, then opens and closes it; Reset goes back to 0 and 1).
void Bind(int input, int output);
// The bound input and output are both terminals.
bool Available();

// Takes over the bound terminal: raw keyboard,
// auto-wrap off, screen cleared. A terminal with fewer rows than the page
// (24 at least) shows the rows that matter (screen_encoder.h). Otherwise
// the terminal is left as it was: kTooSmall (with *message) when it has
// fewer than 80 columns or 24 rows, kUnusable when it cannot place the
// cursor (unknown or dumb TERM). Characters are written in the locale's
// codeset (codeset.h).
enum class Opened { kOpened, kTooSmall, kUnusable };
Opened Open(int rows, std::string* message);
bool IsOpen();

// Brings the terminal up to date with the page, sending only the cells that
// changed since the last frame (everything after a resize or a resume).
// mono: attributes as the monochrome adapter shows them.
void Render(const std::uint16_t* cells, int rows, int cursor_row, int cursor_column,
            std::uint16_t cursor_shape, bool mono);

void Bell();

enum class Input { kKey, kNothing, kEnd, kInterrupted };
// Appends the PC codes of the next key to *out. timeout_ms < 0 waits for a
// key; kInterrupted when a signal arrived, kEnd when the terminal is gone.
// While the terminal is too small for the page (the size notice stands in
// its place) every key but Esc and Ctrl-C is dropped: none acts on a
// prompt the user cannot see.
Input ReadKeys(std::string* out, int timeout_ms);

// Around a child program: the terminal in its own modes with the cursor at
// the page cursor, so the child writes where a DOS program would; then raw
// again, the child's output left on view until the page changes.
void HandOver(int cursor_row, int cursor_column);
void TakeBack(const std::uint16_t* cells, int rows);
// While the child's output is still on view (the page not drawn since):
// a line (UTF-8) below it, outside the page; false when it is no longer on view.
bool WriteBelowChild(const std::string& line);

// Gives the terminal back: modes and colours reset, cursor visible, the
// last page left on the screen with the cursor on the line below it. When
// the terminal is too small for the page (its notice on view), the screen
// is cleared and page_text (lines ended by a line end, in the terminal's
// codeset) written instead, so the last screen's text stays readable.
void Close(std::string_view page_text = {});
// Closes the terminal if it is open, then forgets everything about it
// (descriptors back to standard input and output). Open works again after.
void Reset();

// A program whose terminal another process (the run time) drives for a
// while: the modes of standard input kept before it hands the terminal
// over, and given back when that process is lost midway, having left it
// raw, unwrapped, coloured and with the cursor hidden: the kept modes,
// attributes and wrap reset, keypad off, cursor visible, and the cursor on
// a line of its own below a page of `rows` rows. SIGINT, SIGTERM and SIGHUP
// then put the kept modes back before they end the program.
void KeepModes();
void GiveBackAfterLoss(int rows);

// Tests: render into a string as the named terminal would get it.
void OpenForTest(const char* term, int width, int height,
                 codeset::Codeset codeset = codeset::Codeset::kUtf8);
std::string TakeTestOutput();
void CloseForTest();

}  // namespace terminal
