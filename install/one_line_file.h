// The one-line file WYN.X01: copied from the source drive into the current
// directory when the source drive has it.
#pragma once

#include <string>

namespace install {

// Looks the entry up (present when it exists and is no directory), reads
// its first line and writes that line into WYN.X01 here, replacing it in
// one step. A file step that fails takes the run time's failure path.
void CopyOneLineFile(const std::string& source_drive, std::string* copied_line);

}  // namespace install
