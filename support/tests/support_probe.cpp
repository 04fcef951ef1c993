// A child program for the report, exit and failure-path tests. The first
// argument names what it does; two exit steps print "two" then "one".
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "support/errors.h"

namespace {

void Say(const char* text) { (void)!write(1, text, std::strlen(text)); }
void StepOne() { Say("one\n"); }
void StepTwo() { Say("two\n"); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int number = argc > 2 ? std::atoi(argv[2]) : 0;
  crt::Start();
  support::StartErrorState();
  dos::AddExitStep(StepOne);
  dos::AddExitStep(StepTwo);
  if (mode == "report") {  // report NUMBER [CONTEXT]
    support::SignalError(static_cast<std::uint16_t>(number), argc > 3 ? argv[3] : "");
    Say("went on\n");
  } else if (mode == "staged") {  // an inner step sets the number, the operation the text
    support::Errors().number = static_cast<std::uint16_t>(number);
    support::Errors().text = "inner";
    support::Errors().text = "[USE]";
    support::ReportError();
  } else if (mode == "runerror") {
    support::HaltWithFailureLine(static_cast<std::uint16_t>(number), 0x1A2B, 0x00C0);
  } else if (mode == "check") {
    dos::FileHandle file = dos::kNoFile;
    support::CheckResult(dos::OpenFile("NOSUCH.XYZ", &file));
  } else if (mode == "bad_alloc") {
    throw std::bad_alloc();
  } else if (mode == "range") {
    std::vector<int> none;
    return none.at(static_cast<std::size_t>(number) + 3);
  } else if (mode == "number") {
    return std::stoi("no number");
  } else if (mode == "divide") {
    volatile int zero = 0;
    return number / zero;
  }
  crt::WriteLn("end");
  return 0;
}
