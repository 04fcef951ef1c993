// A module with its state object and a constant built at start beside the
// kinds of loose global the state check must name, and read-only data it
// must leave alone.
#include <string>
#include <vector>

namespace fixture {
namespace {

struct ModuleState {
  int calls = 0;
  std::vector<int> seen;
};
ModuleState state;                        // the module's state (listed)
const std::string kBuilt(8, '-');         // a constant built at start (listed)
constexpr int kTable[] = {1, 2, 3};       // read-only
const char* const kNames[] = {"a", "b"};  // read-only once relocated
int loose_count = 0;                      // loose

}  // namespace

int Next(int i) {
  static bool first_call = true;    // loose: a function's static
  thread_local int per_thread = 0;  // loose: one per thread
  const bool first = first_call;
  first_call = false;
  ++per_thread;
  ++loose_count;
  state.seen.push_back(++state.calls);
  return kTable[i % 3] + int(kNames[i % 2][0]) + int(kBuilt.size()) + (first ? 1 : 0) + per_thread +
         loose_count;
}

}  // namespace fixture
