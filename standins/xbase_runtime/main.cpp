// xbase-runtime: the resident xBase run time that serves interrupt 53h.
#include <cstdio>
#include <string_view>

#include "standins/xbase_runtime/server.h"
#include "support/command_line.h"

int main(int argc, char** argv) {
  static constexpr ProgramInfo kInfo{
      "xbase-runtime", "the resident xBase run time that serves interrupt 53h",
      "Usage: xbase-runtime [--stop | --foreground]\n"
      "  (no option)   start serving in the background, once per user\n"
      "  --stop        stop the running run time\n"
      "  --foreground  serve without going into the background (Ctrl-C or SIGTERM ends it)\n"};
  // An option counts only as the sole argument. Every other command line, such as --stop followed
  // by a second word, reaches HandleStandardArguments first.
  if (argc == 2 && std::string_view(argv[1]) == "--stop") return xbase::StopServer();
  if (argc == 2 && std::string_view(argv[1]) == "--foreground") return xbase::StartServer(true);
  HandleStandardArguments(argc, argv, kInfo);
  // Reached only if HandleStandardArguments returns; false asks for the background service.
  return xbase::StartServer(false);
}
