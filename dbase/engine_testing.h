// For test harnesses only: every signalled error normally ends the program.
// A harness that must survive one (a fuzzer running many inputs, unit tests
// of failure paths) installs a hook that throws; after catching, it calls
// AbandonTables so the next case starts from closed work areas.
#pragma once

#include <cstdint>
#include <string>

namespace dbase {

using EngineSignalHook = void (*)(std::uint16_t number, const std::string& text);

// nullptr restores the normal path (SignalError). The hook is called with
// support::Errors().number and support::Errors().text already set and must not return.
void SetEngineSignalHook(EngineSignalHook hook);
// Closes every file the commands' work areas hold without writing and
// frees the areas; area 1 becomes current.
void AbandonTables();

}  // namespace dbase
