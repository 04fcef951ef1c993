// How the engine signals a failure (through SignalError, or through the
// hook a test harness installed, see engine_testing.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void EngineSignal(std::uint16_t number, std::string_view text);
std::string DecimalText(std::int64_t value);

// While deferred (the end-of-program step closing every table), a failure is
// kept instead of signalled, so that one failing table cannot leave the
// others without their headers; the first one kept is signalled when the
// deferral ends.
void DeferEngineSignals();
void EndDeferredSignals();
