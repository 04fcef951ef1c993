// A child program for the exec and exit tests.
//   PROBE_MODE unset: writes its arguments, one a line, and the value of
//     PROBE_TOKEN to the file PROBE_OUT; exits with PROBE_EXIT.
//   steps N: registers two exit steps, ends through Terminate(N).
//   nested: the later step itself calls Terminate(9).
//   return: registers the steps and returns from main.
//   return-file: creates C:\TMP\<name> after registering a step that closes
//     it, and returns from main.
//   signal: registers the steps, says "ready", waits at a safe point.
//   delay: registers the steps, notes a SIGTERM of its own, then a short Delay.
//   key: registers the steps, waits for a key that never comes, and sends
//     itself SIGTERM just as the wait begins (killed by SIGALRM after 30 s).
//   pipe: steps that write to PROBE_OUT, then output to a closed pipe.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace {

void Say(const char* text) { (void)!write(1, text, std::strlen(text)); }
void StepOne() { Say("one\n"); }
void StepTwo() { Say("two\n"); }
dos::FileHandle late_file = dos::kNoFile;
void CloseLateFile() { Say(dos::CloseFile(late_file) == dos::kOk ? "closed\n" : "not closed\n"); }
void NestedStep() {
  Say("two\n");
  dos::Terminate(9);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "delay") {
    dos::AddExitStep(StepOne);
    dos::AddExitStep(StepTwo);
    raise(SIGTERM);  // noted only; the delay is where it is acted on
    crt::Delay(1);
    Say("not stopped\n");
    dos::Terminate(0);
  }
  if (mode == "key") {
    int keys[2];  // keys that never come: the write end stays open
    if (pipe(keys) != 0 || dup2(keys[0], 0) != 0) return 98;
    dos::AddExitStep(StepOne);
    dos::AddExitStep(StepTwo);
    platform::host::ScopedHostCall late(
        &platform::host::HostCalls::ppoll,
        [](struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
          raise(SIGTERM);  // after the last look at a pending signal
          return platform::host::RealHost().ppoll(fds, count, timeout, mask);
        });
    alarm(30);
    crt::Start();
    crt::ReadKey();
    Say("not stopped\n");
    dos::Terminate(0);
  }
  if (mode == "steps" || mode == "return" || mode == "signal") {
    dos::AddExitStep(StepOne);
    dos::AddExitStep(StepTwo);
    if (mode == "steps") dos::Terminate(argc > 2 ? std::atoi(argv[2]) : 0);
    if (mode == "return") return 0;
    Say("ready\n");
    for (;;) {
      sleep(5);  // returns early on the signal
      dos::PollBreak();
    }
  }
  if (mode == "pipe") {
    dos::AddExitStep([] {
      FILE* file = std::fopen(std::getenv("PROBE_OUT"), "a");
      std::fputs("closed\n", file);
      std::fclose(file);
    });
    for (int i = 0; i < 1000; ++i) Say("lost\n");
    dos::Terminate(4);
  }
  if (mode == "return-file" && argc > 2) {
    dos::AddExitStep(CloseLateFile);
    if (dos::CreateFile(std::string("C:\\TMP\\") + argv[2], &late_file) != dos::kOk) return 98;
    return 0;
  }
  if (mode == "nested") {
    dos::AddExitStep(StepOne);
    dos::AddExitStep(NestedStep);
    dos::Terminate(1);
  }
  const char* out = std::getenv("PROBE_OUT");
  if (out != nullptr) {
    FILE* file = std::fopen(out, "w");
    if (file == nullptr) return 99;
    for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    const char* token = std::getenv("PROBE_TOKEN");
    std::fprintf(file, "token=%s\n", token ? token : "");
    std::fclose(file);
  }
  const char* code = std::getenv("PROBE_EXIT");
  return code ? std::atoi(code) : 0;
}
