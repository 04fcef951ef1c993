// xbase-runtime: the resident xBase run time that serves interrupt 53h.
#include <cstdio>
#include <string_view>

#include "runtime/server.h"
#include "support/command_line.h"

int main(int argc, char** argv) {
  static constexpr support::ProgramInfo kInfo{
      "xbase-runtime", "The resident xBase run time: serves interrupt 53h for stewcheck.",
      "Started without arguments it goes into the background and serves, once per user.\n"
      "  xbase-runtime --stop        stops the running run time\n"
      "  xbase-runtime --foreground  serves without going into the background\n"};
  if (argc == 2 && std::string_view(argv[1]) == "--stop") return runtime::StopServer();
  if (argc == 2 && std::string_view(argv[1]) == "--foreground") return runtime::StartServer(true);
  support::HandleStandardArguments(argc, argv, kInfo);
  return runtime::StartServer(false);
}
