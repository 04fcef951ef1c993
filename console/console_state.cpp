/*
 * The layer's one shared state, built on the first State() call.
 */
#include "console/console_state.h"

namespace console {

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

}  // namespace console
