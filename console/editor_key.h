// Key input of the field editor: crt's keys, unless a test installs a
// source of its own (to script the keys and look at the page at every key
// wait).
#pragma once

#include <cstdint>

namespace console {

struct EditorKeySource {
  std::uint8_t (*read_key)() =
      nullptr;                          // as crt::ReadKey: an extended key is 0, then its scan code
  void (*discard_waiting)() = nullptr;  // drops type-ahead
};
// A member left nullptr is crt's own; SetEditorKeySource({}) puts both back.
void SetEditorKeySource(const EditorKeySource& source);

std::uint8_t ReadEditorKey();
void DiscardWaitingKeys();

}  // namespace console
