// The work areas the converter keeps its tables in.
#pragma once

#include <cstdint>

namespace convert {

enum ConverterArea : std::uint8_t {
  kOldBalancesArea = 1,  // BALANCES
  kNewBalancesArea = 2,  // TEPBALNC
  kSetupArea = 3,        // TEPSETUP; the four straight copies run here too
  kOldSetupArea = 4,     // RUVSETUP
  kOldLedgerArea = 5,    // LEDGER
  kNewLedgerArea = 6,    // TEPLEDGR
};

}  // namespace convert
