// Building the engine's Status values (engine.h): the one way every step
// inside the engine gives its failure back; only the commands of dbase.h
// turn one into the halting report (SignalOnFailure).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "dbase/engine.h"

namespace dbase {

inline Status Failure(std::uint16_t number, std::string text) {
  return Status{number, std::move(text)};
}

// The first failure of several steps that all have to run (closing every
// table): keeps `first` when it already holds one.
inline void KeepFirst(Status& first, Status next) {
  if (first.ok()) first = std::move(next);
}

}  // namespace dbase
