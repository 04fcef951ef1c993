// Serving programs: the Attach of a connection, its calls, its end.
#include "runtime/serving.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "platform/dos.h"
#include "platform/int53.h"
#include "platform/int53_wire.h"
#include "runtime/operations.h"
#include "runtime/program_place.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"
#include "runtime/server.h"
#include "runtime/stop.h"
#include "runtime/tables.h"
#include "runtime/transfers.h"
#include "runtime/transport.h"

namespace xbase {
namespace {

using int53::Registers;
using int53::Resume;

constexpr int kAttachSeconds = 10;  // for the Attach of a new connection

// What is being served.
struct Serving {
  int listener = -1;
  std::string socket_path;
  Session* session = nullptr;
};
Serving serving;

// The exit step: the program being served loses nothing it wrote, and the
// socket goes away.
void EndOfServer() {
  if (serving.session != nullptr) {
    ReleaseTransfers(*serving.session);
    ReleaseAll(*serving.session);
  }
  if (serving.listener >= 0) {
    unlink(serving.socket_path.c_str());
    close(serving.listener);
    serving.listener = -1;
  }
}

// Closes everything held for the program, reporting nothing.
void Release(Session& session) {
  ReleaseTransfers(session);
  ReleaseAll(session);
}

// The error report, then everything closed as Detach does.
int53::CallOutcome EndWithReport(Session& session, const RunTimeFailure& failure) {
  try {
    screen::ShowReport(session.keyboard, ReportText(session, failure.error, failure.name));
  } catch (const ProgramEnds&) {
    // the program went away, or its input ended, while the report waited
  }
  Release(session);
  return {Resume::kProgramEnd, RunErrorExitCode(failure.error)};
}

// Serves one call; false when the program's service has ended.
bool ServeCall(Session& session, Registers& regs) {
  const int connection = session.connection;
  int53::CallOutcome outcome;
  try {
    if (regs.BH() == int53::kDetachGroup) {
      ReleaseTransfers(session);
      CloseAllAreas(session);
      Reply(connection, regs, {Resume::kProgramEnd, int53::kExitDone});
      return false;
    }
    screen::CheckKeyboard(session.keyboard);
    outcome.resume = Dispatch(session, regs);
    if (Reply(connection, regs, outcome)) return true;
    Release(session);  // the program went away before its answer
    return false;
  } catch (const RunTimeFailure& failure) {
    outcome = EndWithReport(session, failure);
  } catch (const ProgramEnds& end) {
    Release(session);
    if (end.gone) return false;
    outcome = {Resume::kProgramEnd, end.exit_code};
  } catch (const std::bad_alloc&) {
    outcome = EndWithReport(session, {RunError::kValueAreaFull, {}});
  }
  Reply(connection, regs, outcome);
  return false;
}

void ServeProgram(Session& session) {
  std::uint8_t request[int53::wire::kRequestSize];
  std::vector<int> fds;
  for (;;) {
    const ssize_t got = Receive(session.connection, request, sizeof request, &fds);
    CloseAll(fds);  // descriptors come with Attach only
    if (got <= 0) {
      Release(session);  // the program is gone
      return;
    }
    Registers regs;
    if (got != static_cast<ssize_t>(sizeof request)) {
      Reply(session.connection, regs, EndWithReport(session, {RunError::kBadReference, {}}));
      return;
    }
    regs = int53::wire::DecodeRequest(request);
    if (!ServeCall(session, regs)) return;
  }
}

void ServeConnection(int connection) {
  unsigned uid = 0;
  if (!int53::wire::PeerUid(connection, &uid) || !PeerAdmitted(uid, geteuid())) return;
  std::uint8_t request[int53::wire::kRequestSize] = {};
  std::vector<int> fds;
  // A connection that says nothing keeps the next programs waiting only so long.
  struct timeval patience {
    kAttachSeconds, 0
  };
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const ssize_t got = Receive(connection, request, sizeof request, &fds);
  patience = {0, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  Registers regs = int53::wire::DecodeRequest(request);
  std::size_t size = 0;
  std::uint8_t* memory = nullptr;
  if (got == static_cast<ssize_t>(sizeof request) && regs.BH() == int53::kAttachGroup &&
      fds.size() == int53::wire::kAttachFds) {
    memory = MapMemory(fds[int53::wire::kMemoryFd], &size);
  }
  if (memory == nullptr) {
    CloseAll(fds);  // not a program's Attach: it is not served
    return;
  }
  Session session;
  session.connection = connection;
  session.image = Image(memory, size, regs.es);
  StartAreas(session);
  serving.session = &session;
  if (TakeProgramPlace(session, fds)) {
    CloseAll(fds);
    try {
      ResetForAttach(session);
      regs.dx = int53::kAttachAnswer;
      if (Reply(connection, regs, {})) ServeProgram(session);
    } catch (const RunTimeFailure& failure) {
      Reply(connection, regs, EndWithReport(session, failure));
    }
    GiveProgramPlaceBack(session);
  }
  CloseAll(fds);
  serving.session = nullptr;
  munmap(memory, size);
}

}  // namespace

void Serve(int listener, const std::string& socket_path) {
  serving.listener = listener;
  serving.socket_path = socket_path;
  KeepOwnPlace();
  dos::AddExitStep(EndOfServer);
  for (;;) {
    StopWhenAsked();
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;  // a signal (acted on above) or a connection that went away
    ServeConnection(connection);
    close(connection);
  }
}

}  // namespace xbase
