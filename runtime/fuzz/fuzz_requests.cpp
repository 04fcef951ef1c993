// libFuzzer target over the request decoder and the operations that read
// and write a program's memory: an arbitrary image and up to eight calls.
// Every reference outside the memory must end as a run-time error of the
// program, never as a stray access. Operations that wait for keys, open
// files or start programs are left out; the rest run as served.
//
// Input: the image, then the calls (16 bytes each) at its end; the first
// byte says how many calls there are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/int53/int53.h"
#include "platform/int53/int53_wire.h"
#include "runtime/operations.h"
#include "runtime/run_errors.h"
#include "runtime/tables.h"

namespace {

// The calls that touch only the memory and the run time's own state, as
// the call set marks them.
bool MemoryOnly(std::uint16_t code) {
  const int53::CallRow* row = int53::FindCall(code);
  return row != nullptr && row->memory_only;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + int53::wire::kRequestSize) return 0;
  const std::size_t calls = std::min<std::size_t>(1 + data[0] % 8, (size - 1) / 16);
  const std::size_t image_size = size - 1 - calls * int53::wire::kRequestSize;
  std::vector<std::uint8_t> memory((image_size + 15) / 16 * 16 + 16, 0);
  std::memcpy(memory.data(), data + 1, image_size);
  const std::uint8_t* requests = data + 1 + image_size;

  runtime::Session session;
  int53::Registers first = int53::wire::DecodeRequest(requests);
  session.image = runtime::Image(memory.data(), memory.size(), first.es);
  runtime::StartAreas(session);
  try {
    runtime::ResetForAttach(session);
    for (std::size_t i = 0; i < calls; ++i) {
      int53::Registers regs = int53::wire::DecodeRequest(requests + 16 * i);
      if (!MemoryOnly(regs.bx)) continue;
      runtime::Dispatch(session, regs);
    }
  } catch (const runtime::RunTimeFailure&) {
    // the program's run-time error: what a bad reference must end in
  }
  return 0;
}
