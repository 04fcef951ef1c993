// The setup table TEPSETUP and the first month of the fiscal year.
#pragma once

#include <cstdint>

#include "convert/buffers.h"

extern OldSetupRecord OldSetup;     // RUVSETUP's record buffer
extern SetupRecord Setup;           // TEPSETUP's record buffer
extern std::int32_t StartingMonth;  // bound to the entry field

// Asks for the starting month when TEPSETUP.DBF is missing, then creates
// the table with its one record if it is still missing.
void SetupStep();

// Reads TEPSETUP's first record and returns its FISCAL value.
std::int32_t ReadFiscal();
