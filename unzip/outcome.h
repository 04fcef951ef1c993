// How a run of the archive tool ends: its exit codes. When several problems
// arise, the first one met gives the code; every one is reported.
#pragma once

#include "platform/dos/exit_codes.h"

namespace unzip {

enum class Outcome : int {
  kDone = 0,
  kArchiveMissing = 2,  // the archive is not there
  kArchiveDamaged = 3,  // the archive or one of its entries cannot be read
  kNameMissing = 4,     // a name asked for is not in the archive, or a list file is missing
  kRefused = 5,         // an entry would leave the target, is a link or no plain file,
                        // or entries overlap (a zip bomb)
  kWriteFailed = 6,     // a file or directory could not be written (full disk, read-only file)
  kTooLarge = 7,        // the files would not fit on the disk, or an entry unpacks to
                        // more than it declares
  kTargetMissing = 8,   // the target directory does not exist
  kArchiveEmpty = 9,    // the archive holds no entries: nothing to install
  kTargetBusy = 10,     // another run is extracting into the same target
  kUsage = exit_code::kUsage,      // the command line is not understood (64)
  kNoDrive = exit_code::kNoDrive,  // the working directory lies on no drive (78)
};

}  // namespace unzip
