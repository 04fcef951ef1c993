// How the engine signals a failure (through SignalError, or through the
// hook a test harness installed, see engine_testing.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void EngineSignal(std::uint16_t number, std::string_view text);
std::string DecimalText(std::int64_t value);
