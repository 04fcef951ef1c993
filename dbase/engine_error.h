// The table engine's one error channel: every step inside the engine gives
// its failure back as a value; only the commands of dbase.h turn one into
// the halting report (SignalOnFailure).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// A failure: the DOS or engine error number and the context text of the
// report, for example 2 and "Failure to open C:\DATA\LEDGER.DBF [OpenDbf]".
// A default EngineError is no failure.
struct [[nodiscard]] EngineError {
  std::uint16_t number = 0;  // 0: the step did its job
  std::string text;

  bool ok() const { return number == 0; }
  bool failed() const { return number != 0; }
};

inline EngineError Failure(std::uint16_t number, std::string text) {
  return EngineError{number, std::move(text)};
}

// The first failure of several steps that all have to run (closing every
// table): keeps `error` when it already holds one.
inline void KeepFirst(EngineError& first, EngineError error) {
  if (first.ok()) first = std::move(error);
}
