// The run time's own failure path, for conditions that no step checks.
//
// Which conditions take it:
//   condition                                         number
//   a DOS or file step checked with CheckResult fails its DOS number (2, 5, 101, ...)
//   an uncaught std::bad_alloc (no new handler is set:  203 heap overflow
//     the engine and field registration catch it and
//     signal 217 themselves)
//   an uncaught std::out_of_range or std::length_error  201 range check
//   an uncaught std::invalid_argument (a text that is
//     no number)                                        106 invalid numeric format
//   an uncaught std::overflow_error                     205 floating point overflow
//   an uncaught std::underflow_error                    206 floating point underflow
//   an uncaught std::domain_error                       207 invalid floating point operation
//   any other uncaught exception, a pure virtual call   254 internal error
//   SIGFPE (integer division by zero)                   200 division by zero
// Floating-point exceptions are masked on this host (results become
// infinities or NaN), so 205 to 207 arise only from the exceptions above.
// A stack overflow ends the program by the host's default action (SIGSEGV)
// and is not reported as 202.
#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "platform/dos/dos.h"
#include "support/errors.h"

namespace support {

namespace {

// The location of a code address as two words: its offset in the loaded
// program file, high word and low word.
void Location(const void* address, std::uint16_t* segment, std::uint16_t* offset) {
  auto where = reinterpret_cast<std::uintptr_t>(address);
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_fbase != nullptr) {
    where -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  *segment = static_cast<std::uint16_t>(where >> 16);
  *offset = static_cast<std::uint16_t>(where);
}

// What the number of a failed file step means, in words a user can act
// on, said on a line after the failure line with the number after it.
struct PlainWords {
  std::uint16_t number;
  const char* words;
};
constexpr PlainWords kPlainWords[] = {
    {2, "A file the program needs is missing"},
    {3, "A directory on the way is missing"},
    {4, "Too many files are open"},
    {5, "Access denied: a read-only file, or a directory where a file goes"},
    {15, "The drive is not there"},
    {96, "A link there leads out of the drive, and is not followed"},
    {100, "The disk could not be read"},
    {101, "The disk is full or cannot be written"},
};

[[noreturn]] void HaltWithFailureLineAt(std::uint16_t number, const void* address) {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  Location(address, &segment, &offset);
  HaltWithFailureLine(number, segment, offset);
}

std::uint16_t NumberOfException(std::exception_ptr pending) {
  if (!pending) return 254;
  try {
    std::rethrow_exception(pending);
  } catch (const std::bad_alloc&) { return 203; } catch (const std::out_of_range&) {
    return 201;
  } catch (const std::length_error&) { return 201; } catch (const std::invalid_argument&) {
    return 106;
  } catch (const std::overflow_error&) { return 205; } catch (const std::underflow_error&) {
    return 206;
  } catch (const std::domain_error&) { return 207; } catch (...) {
    return 254;
  }
}

[[noreturn]] void UncaughtException() {
  HaltWithFailureLineAt(NumberOfException(std::current_exception()), __builtin_return_address(0));
}

void DivisionFault(int, siginfo_t* info, void*) { HaltWithFailureLineAt(200, info->si_addr); }

}  // namespace

void StartFailureLineChecks() {
  std::set_terminate(UncaughtException);
  struct sigaction action {};
  action.sa_sigaction = DivisionFault;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

void HaltWithFailureLine(std::uint16_t number, std::uint16_t segment, std::uint16_t offset) {
  dos::RunExitSteps();
  char line[128];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\r\n$",
                static_cast<unsigned>(number), static_cast<unsigned>(segment),
                static_cast<unsigned>(offset));
  dos::WriteDollarText(line);
  for (const PlainWords& plain : kPlainWords) {
    if (plain.number != number) continue;
    std::snprintf(line, sizeof line, "%s (error %u).\r\n$", plain.words,
                  static_cast<unsigned>(number));
    dos::WriteDollarText(line);
  }
  dos::Terminate(number);
}

__attribute__((noinline)) void HaltWithFailureLine(std::uint16_t number) {
  HaltWithFailureLineAt(number, __builtin_return_address(0));
}

__attribute__((noinline)) void CheckResult(std::uint16_t result) {
  if (result != 0) HaltWithFailureLineAt(result, __builtin_return_address(0));
}

}  // namespace support
