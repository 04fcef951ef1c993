// The console layer's working state in one place: the fields waiting for
// ReadGets, the field editor's key source, the input conventions and date
// order of the country it was started for and whether the layer's exit
// step is in. What a program sets
// (colours, cursors, tones) is ConsoleSettings, in screen.h.
#pragma once

#include <cstdint>
#include <vector>

#include "console/editor_key.h"
#include "console/get_list.h"
#include "support/country.h"

namespace console {

struct ConsoleState {
  std::vector<GetField> pending_gets;
  EditorKeySource key_source;  // a member left nullptr is crt's own
  std::uint8_t conventions_index = 0;
  support::DateOrder date_order = support::DateOrder::kAmerican;  // of the fields' date texts
  bool exit_step_added = false;  // the step runs once however often the layer starts
};
ConsoleState& State();

}  // namespace console
