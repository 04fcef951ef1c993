// Serving programs: the Attach of a connection, its calls, its end.
#include "runtime/serving.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/exit_codes.h"
#include "platform/int53/int53.h"
#include "platform/int53/int53_wire.h"
#include "platform/host/posix.h"
#include "runtime/operations.h"
#include "runtime/program_place.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"
#include "runtime/server.h"
#include "runtime/service_log.h"
#include "runtime/stop.h"
#include "runtime/tables.h"
#include "runtime/transfers.h"
#include "runtime/transport.h"

namespace runtime {
namespace {

using int53::Registers;
using int53::Resume;

constexpr int kAttachSeconds = 10;  // for the Attach of a new connection

// A connection accepted and not yet served.
struct Waiting {
  int connection;
  std::chrono::steady_clock::time_point since;
};

// What is being served.
struct Serving {
  int listener = -1;
  std::string socket_path;
  int53::wire::SocketFile socket;  // the one bound, the only one ever removed
  Session* session = nullptr;
  // The connections waiting for their Attach, the oldest first: each is
  // served as soon as it sends it, so one that says nothing holds up no
  // other, and is dropped after kAttachSeconds.
  std::deque<Waiting> waiting;
  // Set while the listener rests after an accept that failed for want of
  // descriptors or memory: until then only the connections held are watched.
  std::optional<std::chrono::steady_clock::time_point> accept_rests_until;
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
    int53::wire::RemoveSocketIfSame(serving.socket_path, serving.socket);
    posix::Close(serving.listener);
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
  const int exit_code = RunErrorExitCode(failure.error);
  service_log::Failure("run-time error " + std::to_string(exit_code) + ": " +
                       std::string(RunErrorMessage(failure.error)) + failure.name);
  service_log::ProgramEnds(exit_code);
  return {Resume::kProgramEnd, exit_code};
}

// The answer that ends the program. Its terminal is given back first (the
// last screen, the cursor, its modes): once answered, the program and the
// shell after it run on at once, and must find the terminal as it was.
bool LastReply(Session& session, const Registers& regs, const int53::CallOutcome& outcome) {
  screen::Unbind(session.keyboard);
  return Reply(session.connection, regs, outcome);
}

// Serves one call; false when the program's service has ended.
bool ServeCall(Session& session, Registers& regs) {
  const int connection = session.connection;
  int53::CallOutcome outcome;
  try {
    if (regs.BH() == int53::kDetachGroup) {
      ReleaseTransfers(session);
      DetachTables(session);
      // A program whose screen could not be written learns it at its end.
      const int code = dos::OutputFailure() != 0 ? exit_code::kOutput : int53::kExitDone;
      service_log::ProgramEnds(code);
      LastReply(session, regs, {Resume::kProgramEnd, code});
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
    service_log::ProgramEnds(end.exit_code);
    outcome = {Resume::kProgramEnd, end.exit_code};
  } catch (const std::bad_alloc&) {
    outcome = EndWithReport(session, {RunError::kValueAreaFull, {}});
  }
  LastReply(session, regs, outcome);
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
      LastReply(session, regs, EndWithReport(session, {RunError::kBadReference, {}}));
      return;
    }
    regs = int53::wire::DecodeRequest(request);
    if (!ServeCall(session, regs)) return;
  }
}

constexpr std::size_t kMaxWaiting = 256;

// How long the listener rests after a failed accept that would fail again
// at once (no descriptor or no memory is free): the kernel keeps the next
// connections in the backlog meanwhile, and the processor is not spent on
// a poll that keeps saying the listener is ready.
constexpr auto kAcceptRest = std::chrono::milliseconds(250);

// A failed accept that concerned only that connection (it went away before
// it was taken, or a signal came): the next one is taken at once.
bool OnlyThatConnection(int error) {
  return error == ECONNABORTED || error == EPROTO || error == EINTR || error == EAGAIN ||
         error == EWOULDBLOCK;
}

// Takes the connection the listener has ready into the waiting line; after
// a failure that would repeat, lets the listener rest (said once, and said
// again when accepting works again).
void AcceptOne(int listener) {
  const int connection = posix::Accept4(listener, SOCK_CLOEXEC);
  if (connection < 0) {
    const int error = errno;
    if (OnlyThatConnection(error)) return;
    if (!serving.accept_rests_until) {
      service_log::Failure(std::string("cannot accept a connection (") + std::strerror(error) +
                           "); trying again shortly, the connections held are still served");
    }
    serving.accept_rests_until = std::chrono::steady_clock::now() + kAcceptRest;
    return;
  }
  if (serving.accept_rests_until) {
    service_log::Failure("accepting connections again");
    serving.accept_rests_until.reset();
  }
  std::deque<Waiting>& waiting = serving.waiting;
  if (waiting.size() >= kMaxWaiting) {
    posix::Close(waiting.front().connection);
    waiting.pop_front();
  }
  waiting.push_back({connection, std::chrono::steady_clock::now()});
}

// The milliseconds poll may wait until `when` (rounded up), at least 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point when,
                      std::chrono::steady_clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count()) +
         1;
}

// The next connection that has something to say (its Attach, or its end);
// -1 when a signal came first, or after a rest when the poll failed.
int NextAttach(int listener) {
  std::deque<Waiting>& waiting = serving.waiting;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto patience = std::chrono::seconds(kAttachSeconds);
    while (!waiting.empty() && now - waiting.front().since >= patience) {
      posix::Close(waiting.front().connection);
      waiting.pop_front();
    }
    // A resting listener is left out (poll skips a negative descriptor).
    const bool resting = serving.accept_rests_until && now < *serving.accept_rests_until;
    std::vector<struct pollfd> watch{{resting ? -1 : listener, POLLIN, 0}};
    for (const Waiting& w : waiting) watch.push_back({w.connection, POLLIN, 0});
    int timeout = -1;
    if (!waiting.empty()) timeout = MillisecondsUntil(waiting.front().since + patience, now);
    if (resting) {
      const int rest = MillisecondsUntil(*serving.accept_rests_until, now);
      timeout = timeout < 0 ? rest : std::min(timeout, rest);
    }
    if (AwaitReady(watch.data(), watch.size(), timeout) < 0) {
      if (errno == EINTR) return -1;
      // No memory for the poll: a rest as for an accept, a stop still heard.
      AwaitReady(nullptr, 0, static_cast<int>(kAcceptRest.count()));
      return -1;
    }
    for (std::size_t i = 1; i < watch.size(); ++i) {
      if (watch[i].revents == 0) continue;
      const int ready = waiting[i - 1].connection;
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i - 1));
      return ready;
    }
    if (watch[0].revents != 0) AcceptOne(listener);
  }
}

void ServeConnection(int connection) {
  unsigned uid = 0;
  if (!int53::wire::PeerUid(connection, &uid) || !PeerAdmitted(uid, geteuid())) {
    service_log::Failure("refused a connection of another user");
    return;
  }
  std::uint8_t request[int53::wire::kRequestSize] = {};
  std::vector<int> fds;
  // A connection that says nothing keeps the next programs waiting only so long.
  const ssize_t got = Receive(connection, request, sizeof request, &fds, kAttachSeconds * 1000);
  Registers regs = int53::wire::DecodeRequest(request);
  std::size_t size = 0;
  std::uint8_t* memory = nullptr;
  if (got == static_cast<ssize_t>(sizeof request) && regs.BH() == int53::kAttachGroup &&
      fds.size() == int53::wire::kAttachFds) {
    memory = MapMemory(fds[int53::wire::kMemoryFd], &size);
  }
  if (memory == nullptr) {
    // A connection closed at once is a program looking whether we serve.
    if (got > 0) service_log::Failure("closed a connection that made no Attach");
    CloseAll(fds);  // not a program's Attach: it is not served
    return;
  }
  Session session;
  session.connection = connection;
  session.image = Image(memory, size, regs.es);
  StartAreas(session);
  serving.session = &session;
  if (TakeProgramPlace(session, fds)) {
    service_log::ProgramStarted(connection);
    CloseAll(fds);
    try {
      ResetForAttach(session);
      regs.dx = int53::kAttachAnswer;
      if (Reply(connection, regs, {})) ServeProgram(session);
    } catch (const RunTimeFailure& failure) {
      LastReply(session, regs, EndWithReport(session, failure));
    }
    GiveProgramPlaceBack(session);
    service_log::ProgramFinished();
  } else {
    service_log::Failure("refused a program whose working directory lies on no drive");
  }
  CloseAll(fds);
  serving.session = nullptr;
  posix::Munmap(memory, size);
}

}  // namespace

void Serve(int listener, const std::string& socket_path) {
  serving.listener = listener;
  serving.socket_path = socket_path;
  serving.socket = int53::wire::IdentifySocket(socket_path);
  KeepOwnPlace();
  dos::AddExitStep(EndOfServer);  // also catches the terminating signals
  HearStops();
  for (;;) {
    StopWhenAsked();
    const int connection = NextAttach(listener);
    if (connection < 0) continue;  // a signal (acted on above) or a failed poll
    ServeConnection(connection);
    posix::Close(connection);
  }
}

}  // namespace runtime
