// The attached program's screen and keyboard: its terminal (handed over
// at Attach and placed on the run time's standard input and output for the
// span of the program) shown through the console services and the text
// page, or plain lines when it is no terminal. Keys are read here, not by
// the console services, so that every wait also watches the program's
// connection: a program that dies while the run time waits for a key ends
// the wait.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime::screen {

// The keyboard of the program being served (its Session's).
struct Keyboard {
  int connection = -1;  // watched while a key is awaited
  std::string pending;  // keys read and not yet taken
  bool input_ended = false;
  bool input_seen = false;
  bool enter_supplied = false;
};

// The program's terminal is on 0 and 1 now; its keyboard starts afresh.
void Bind(Keyboard& keyboard, int connection);
void Unbind(Keyboard& keyboard);  // its modes given back, the last screen left on view

// The keyboard check before every call: a waiting Escape ends the program
// (ProgramEnds, exit code 0), a waiting Ctrl-S waits for the next key,
// other keys stay waiting.
void CheckKeyboard(Keyboard& keyboard);

void ClearScreen();  // rows 0 to 24 in the normal colour, cursor at 0,0
void NewLine();      // column 0 of the next row, scrolling at the bottom
void Write(std::string_view text);
bool AtLineStart();

// A line typed by the user, echoed at the cursor; Enter or Escape ends it
// and the characters typed are kept.
std::string ReadLine(Keyboard& keyboard);
// Asks a Y/N question on a new line; true for Y.
bool AskYesNo(Keyboard& keyboard, std::string_view question);

// The running count of a record command, updated on its own row.
struct Count {
  int row = -1;
  bool shown = false;
};
void ShowCount(Count* count, std::int64_t records, std::string_view verb, bool final);

// The run-time error report at the bottom of the screen; waits for a key.
void ShowReport(Keyboard& keyboard, std::string_view report);

}  // namespace runtime::screen
