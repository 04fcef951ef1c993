// How the engine's commands signal a failure (through SignalError, or
// through the hook a test harness installed, see engine_testing.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbase/engine_error.h"

void EngineSignal(std::uint16_t number, std::string_view text);
// Signals `error` when it is a failure; true when it is none.
bool SignalOnFailure(const EngineError& error);
std::string DecimalText(std::int64_t value);
