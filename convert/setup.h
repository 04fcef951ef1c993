// The setup table TEPSETUP and the first month of the fiscal year.
#pragma once

#include <cstdint>

#include "convert/buffers.h"
#include "convert/tables.h"

namespace convert {

// Asks for the starting month when TEPSETUP.DBF is missing, then creates
// the table with its one record under its work name and starts its commit;
// the caller places it (PlaceFiles) once that has ended, while the run goes
// on. True when it created the table.
bool SetupStep(RecordBuffers& buffers, CreateSpace& space);

// The name of the setup table the run uses; TEPSETUP.DBF.
constexpr char kSetupFile[] = "TEPSETUP.DBF";

// Reads the first record of TEPSETUP (of its work file when it was just
// created and is not placed yet) and returns its FISCAL value.
std::int32_t ReadFiscal(RecordBuffers& buffers, bool created);

}  // namespace convert
