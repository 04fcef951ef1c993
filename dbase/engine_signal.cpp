// Turning an engine failure into the halting report (or the test hook).
#include "dbase/engine_signal.h"

#include <charconv>

#include "dbase/engine_testing.h"
#include "dbase/work_areas.h"
#include "support/errors.h"

namespace dbase {

namespace {
// The signalling's state: the hook a test harness installed, if any.
struct SignalState {
  EngineSignalHook signal_hook = nullptr;
};
SignalState signalling;
}  // namespace

void SetEngineSignalHook(EngineSignalHook hook) { signalling.signal_hook = hook; }

void EngineSignal(std::uint16_t number, std::string_view text) {
  if (signalling.signal_hook != nullptr) {
    std::string cut(text.substr(0, 255));
    support::Errors().number = number;
    support::Errors().text = cut;
    signalling.signal_hook(number, cut);
  }
  // The report ends the program: every record appended so far is in the
  // file before it is shown (the end-of-program step then writes headers).
  FlushAllTables();
  support::SignalError(number, text);
}

std::string DecimalText(std::int64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace dbase
