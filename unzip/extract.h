// Extracting a zip archive into a target directory through the platform's
// DOS services. Every entry name is checked first (entry_names.h); links and
// other non-plain entries are refused; a file is written under a temporary
// name and renamed over its real name only when it is complete; the bytes
// written in one run are bounded by deflate's utmost expansion of the
// archive, so overlapping entries cannot fill the disk.
#pragma once

#include <cstdint>

#include "unzip/command_line.h"
#include "unzip/outcome.h"

namespace unzip {

// Deflate never expands data more than 1032 times; an archive whose files
// add up to more than that times its size shares its data between entries.
constexpr std::uint64_t kMaxExpansion = 1032;

// One line per file to standard output, every problem to standard error.
Outcome Extract(const Request& request);

}  // namespace unzip
