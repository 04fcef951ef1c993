// xbase-runtime: the resident xBase run time that serves interrupt 53h.
#include <cstdio>
#include <string_view>

#include "runtime/server.h"
#include "support/command_line.h"

// The two serving options count only as the sole argument and are tested first, so
// HandleStandardArguments never sees them in that form. The background start is reached only when
// that function returns, and each start or stop result becomes the exit status.
int main(int argc, char** argv) {
  support::WatchStandardOutput();
  static constexpr support::ProgramInfo kInfo{
      "xbase-runtime", "The resident xBase run time: serves interrupt 53h for stewcheck.",
      "Started without arguments it goes into the background and serves, once per\n"
      "user.\n"
      "  --stop        stops the running run time\n"
      "  --foreground  serves without going into the background\n",
      "[--stop | --foreground | --help | --version]"};
  if (argc == 2 && std::string_view(argv[1]) == "--stop") return runtime::StopServer();
  if (argc == 2 && std::string_view(argv[1]) == "--foreground") return runtime::StartServer(true);
  support::HandleStandardArguments(argc, argv, kInfo);
  return runtime::StartServer(false);
}
