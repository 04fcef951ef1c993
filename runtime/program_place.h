// Taking over the process for the program being served: for the span of one
// program the run time takes the program's place. The passed terminal is
// put on its standard input and output, the passed directory becomes its
// working directory and the program's environment block its environment
// (so drive mapping, COUNTRY, TERM and COMSPEC are the program's), and the
// program's umask its file mode mask (the files it has the run time make
// get the modes the program would give them). Afterwards all are put back.
#pragma once

#include <vector>

#include "runtime/session.h"

namespace runtime {

// Notes the run time's own standard input, output and environment; called
// once, before the first program is served.
void KeepOwnPlace();
// The program's terminal, directory and environment (the descriptors passed
// at Attach) become the run time's; false, with everything as it was, when
// the directory is not one or lies on no drive.
bool TakeProgramPlace(Session& session, std::vector<int>& fds);
void GiveProgramPlaceBack(Session& session);

}  // namespace runtime
