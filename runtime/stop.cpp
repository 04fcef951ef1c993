#include "runtime/stop.h"

#include <cstdlib>

#include "platform/dos.h"
#include "platform/exit_codes.h"

namespace runtime {

void StopWhenAsked() {
  if (!dos::BreakPending()) return;
  dos::RunExitSteps();
  std::exit(exit_code::kDone);
}

}  // namespace runtime
