// How the halting commands turn a failed Status into the report (through
// SignalError, or through the hook a test harness installed, see
// engine_testing.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbase/engine.h"

namespace dbase {

void EngineSignal(std::uint16_t number, std::string_view text);
// Signals `status` when it is a failure. Inline: the commands pass every
// step's result through it.
inline void SignalOnFailure(const Status& status) {
  if (status.failed()) EngineSignal(status.number, status.text);
}
std::string DecimalText(std::int64_t value);

}  // namespace dbase
