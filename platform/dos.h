// DOS services on a POSIX host: drives, names, files, program execution,
// system services and the end of the program.
//
// The layers above call only these functions; they never see errno, host
// paths or file descriptors. Every result is a DOS error number (0 = done).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

using Word = std::uint16_t;

// DOS error numbers this layer returns (host errors map onto them, see dos_errors.cpp).
enum : Word {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidDrive = 15,
  kReadFault = 100,
  kWriteFault = 101,
};

// An open file. Opaque to the callers; -1 means none.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// Files. Names are DOS names: optional drive, "\" or "/" separators, "." and "..".
Word OpenFile(std::string_view name, FileHandle* out);   // existing file, read and write
Word CreateFile(std::string_view name, FileHandle* out); // create or empty, read and write
Word SeekFile(FileHandle file, std::int64_t offset);     // absolute byte position
Word ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done);
Word WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done);
Word CloseFile(FileHandle file);
Word DeleteFile(std::string_view name);

// Names, directories and drives.
Word ExpandName(std::string_view name, std::string* full); // "C:\DIR\FILE.EXT", capitals
struct DirEntry {
  bool directory = false;
  bool read_only = false;
  std::uint64_t size = 0;
};
Word FindEntry(std::string_view name, DirEntry* entry); // 0 when the entry exists
Word ChangeDir(std::string_view path);                  // a leading drive becomes current first
Word MakeDir(std::string_view path);
Word SetCurrentDrive(char letter);                      // 'A'..'Z'
char CurrentDrive();
std::string CurrentDir(char letter); // "\DIR\SUB" of that drive, "\" at its root

// Program execution: runs the program file with the words of the argument
// text as its arguments (never through a shell), waits for it.
Word ExecProgram(std::string_view program, std::string_view args, int* exit_code);

// System services.
struct Version {
  std::uint8_t major;
  std::uint8_t minor;
};
Version DosVersion();                            // 5.0, or DOS_VERSION="major.minor"
std::string GetEnv(std::string_view name);       // empty when missing
struct Date {
  std::uint16_t year;
  std::uint8_t month, day, weekday;
};
struct Time {
  std::uint8_t hour, minute, second, hundredths;
};
Date GetDate();
Time GetTime();
void WriteDollarText(std::string_view text);     // up to the first '$', to standard output

// The end of the program. Steps run latest registered first, once, on every
// way out: Terminate, a reported error, the run-time failure path and the
// signals SIGINT, SIGTERM and SIGHUP.
using ExitStep = void (*)();
void AddExitStep(ExitStep step);
[[noreturn]] void Terminate(int exit_code);

// A terminating signal is only noted when it arrives; the program acts on it
// at the next safe point (a key wait, a delay, the start of a table operation).
bool BreakPending();
void PollBreak(); // runs the exit steps and ends the program when a signal is pending

}  // namespace dos
