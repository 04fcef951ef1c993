// The foreground log: plain lines on a terminal; under the journal each line
// carries its priority (the "<N>" prefix that journald reads).
#include "runtime/service_log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace runtime::service_log {
namespace {

enum class Priority { kWarning = 4, kInfo = 6 };

// The log's state: whether it is on, and the program being served.
struct Log {
  bool enabled = false;
  bool journal = false;  // standard error is the journal's stream
  long pid = 0;
  std::string directory;
  std::optional<int> exit_code;
};
Log log;

// systemd names the journal stream it connected as "device:inode".
bool ErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat info {};
  if (stream == nullptr || fstat(STDERR_FILENO, &info) != 0) return false;
  unsigned long long device = 0, inode = 0;
  return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == info.st_dev &&
         inode == info.st_ino;
}

void Write(Priority priority, const std::string& text) {
  if (!log.enabled) return;
  if (log.journal) {
    std::fprintf(stderr, "<%d>%s\n", static_cast<int>(priority), text.c_str());
  } else {
    std::fprintf(stderr, "xbase-runtime: %s\n", text.c_str());
  }
  std::fflush(stderr);
}

std::string Program() {
  return "program " + std::to_string(log.pid) + " in " + log.directory;
}

}  // namespace

void Enable() {
  log.enabled = true;
  log.journal = ErrorIsJournal();
}

void ProgramStarted(int connection) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  log.pid = getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
  char buffer[PATH_MAX];
  const bool known = getcwd(buffer, sizeof buffer) != nullptr;
  log.directory = known ? buffer : "(an unknown directory)";
  log.exit_code.reset();
  // Files are named by their full path, which a sandboxed service may see
  // read-only: said here, as the program only hears that a file failed.
  if (known && access(buffer, W_OK) != 0 && errno == EROFS) {
    Write(Priority::kWarning, Program() + ": the directory is read-only to the run time "
                              "(as a service, it needs the directory in ReadWritePaths=)");
  }
}

void ProgramEnds(int exit_code) { log.exit_code = exit_code; }

void ProgramFinished() {
  if (log.exit_code) {
    Write(Priority::kInfo, "served " + Program() + ": exit code " + std::to_string(*log.exit_code));
  } else {
    Write(Priority::kWarning, "served " + Program() + ": it went away before its end");
  }
  log.pid = 0;
}

void Failure(const std::string& what) {
  Write(Priority::kWarning, log.pid != 0 ? Program() + ": " + what : what);
}

}  // namespace runtime::service_log
