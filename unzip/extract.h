// Extracting a zip archive into a target directory through the platform's
// DOS services. Every entry name is checked first (entry_names.h); links and
// other non-plain entries are refused; a file is written under a work
// name and renamed over its real name only when it is complete and its
// CRC-32 is right. The files an archive declares must fit on the disk, and
// no entry may unpack to more than it declares, so a bomb of overlapping
// entries cannot fill it. Work files a killed run left behind are removed.
#pragma once

#include <cstdint>

#include "unzip/command_line.h"
#include "unzip/outcome.h"

namespace unzip {

// One line per file to standard output, every problem to standard error.
Outcome Extract(const Request& request);

}  // namespace unzip
