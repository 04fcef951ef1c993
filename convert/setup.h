// The setup table TEPSETUP and the first month of the fiscal year.
#pragma once

#include <cstdint>

#include "convert/buffers.h"
#include "convert/tables.h"

namespace convert {

// Asks for the starting month when TEPSETUP.DBF is missing, then creates
// the table with its one record (under its work name, placed when whole).
// True when it created the table.
bool SetupStep(RecordBuffers& buffers, CreateSpace& space);

// Reads TEPSETUP's first record and returns its FISCAL value.
std::int32_t ReadFiscal(RecordBuffers& buffers);

}  // namespace convert
