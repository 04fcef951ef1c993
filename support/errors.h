// The shared error state, the error table and the halting report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern std::uint16_t ErrorNumber;  // 0 means none
extern std::string ErrorText;      // context of the last error, at most 255 characters
extern bool HaltOnError;           // always on in this system

void StartErrorState();            // start-up: number 0, empty text, halting on
void SignalError(std::uint16_t number, std::string_view text);
void ReportError();                // no return for a non-zero ErrorNumber
std::string TakeErrorText();
std::string ErrorMessage(std::uint16_t number);

// The run time's own failure path for conditions no step checks:
// "Runtime error NNN at XXXX:XXXX." on standard output, exit code NNN.
[[noreturn]] void RunError(std::uint16_t number, std::uint16_t segment, std::uint16_t offset);
