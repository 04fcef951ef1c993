// How the engine's commands signal a failure (through SignalError, or
// through the hook a test harness installed, see engine_testing.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbase/engine_error.h"

void EngineSignal(std::uint16_t number, std::string_view text);
// Signals `error` when it is a failure; true when it is none. Inline: the
// commands pass every step's result through it.
inline bool SignalOnFailure(const EngineError& error) {
  if (error.ok()) return true;
  EngineSignal(error.number, error.text);
  return false;
}
std::string DecimalText(std::int64_t value);
