// Software interrupt 53h on this host: the program side of the resident
// xBase run time (runtime/).
//
// A program keeps its whole image (code stand-in, stack, constant block,
// variable directory, header block with the value area behind it, DOS
// environment block) in one ProgramMemory, a sealed shared-memory object.
// Segments are 16-byte paragraph numbers counted from the start of that
// object. Interrupt53 carries one call: it sends the eight registers and
// gets them back with how the call returns. At Attach (BH = FFh) it first
// connects to the run time's socket and passes it the memory object, the
// program's standard input and output (its terminal) and its current
// directory as file descriptors; nothing else passes between the two.
//
// Whether the run time is there at all is told by the interrupt vector
// (dos::GetInterruptVector(0x53), DOS function 35h): 0000:0000 when its
// socket is missing or nobody answers on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace int53 {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;

  std::uint8_t AL() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t AH() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t BL() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t BH() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t CL() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t CH() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t DL() const { return static_cast<std::uint8_t>(dx); }
  std::uint8_t DH() const { return static_cast<std::uint8_t>(dx >> 8); }
  void SetAL(std::uint8_t v) { ax = Low(ax, v); }
  void SetAH(std::uint8_t v) { ax = High(ax, v); }
  void SetBL(std::uint8_t v) { bx = Low(bx, v); }
  void SetBH(std::uint8_t v) { bx = High(bx, v); }
  void SetCL(std::uint8_t v) { cx = Low(cx, v); }
  void SetCH(std::uint8_t v) { cx = High(cx, v); }
  void SetDL(std::uint8_t v) { dx = Low(dx, v); }
  void SetDH(std::uint8_t v) { dx = High(dx, v); }

 private:
  static std::uint16_t Low(std::uint16_t word, std::uint8_t v) {
    return static_cast<std::uint16_t>((word & 0xFF00) | v);
  }
  static std::uint16_t High(std::uint16_t word, std::uint8_t v) {
    return static_cast<std::uint16_t>((word & 0x00FF) | (v << 8));
  }
};

// The call set: every call the run time serves, by its function code (BH
// times 100h plus BL; Attach and Detach are told by BH alone). The program
// (stewcheck), the run time's table of operations, its fuzz target, the
// tests and the benchmark all name a call through Function and look up
// what it reads in kCalls, so a code is written here only.
enum class Function : std::uint16_t {
  kClearScreen = 0x0001,
  kCloseDatabases = 0x000E,
  kStoreValue = 0x0018,
  kUseTable = 0x001E,
  kAcceptText = 0x0021,
  kTestCondition = 0x0026,
  kRunCommand = 0x002C,
  kSetScope = 0x0033,
  kAppendBegin = 0x0038,
  kNewLine = 0x0106,
  kCopyStep = 0x011F,
  kCopyEnd = 0x0120,
  kCopyBegin = 0x0121,
  kCopyTarget = 0x0123,
  kAppendStep = 0x012E,
  kAppendEnd = 0x012F,
  kSetConditions = 0x0130,
  kShowValue = 0x0138,
  kSetSafety = 0x0314,
  kSetExact = 0x0315,  // the run time's own: the EXACT setting (AL 0 off, otherwise on)
  kDetach = 0xFE00,
  kAttach = 0xFF00,
};

constexpr std::uint16_t Code(Function function) { return static_cast<std::uint16_t>(function); }
constexpr std::uint8_t Group(Function function) {
  return static_cast<std::uint8_t>(Code(function) >> 8);
}

// The registers a call reads as operands (a set of these bits); a register
// a call does not name carries no meaning.
enum OperandRegister : std::uint8_t {
  kAL = 1 << 0,
  kAH = 1 << 1,
  kCL = 1 << 2,
  kCH = 1 << 3,
  kSI = 1 << 4,
  kDI = 1 << 5,
  kDX = 1 << 6,
  kES = 1 << 7,
};

struct CallRow {
  Function function;
  std::string_view name;
  std::uint8_t operands;  // OperandRegister bits
  // It reads and writes only the program's memory and the run time's own
  // state (settings, conditions, the screen page): no table, file, key
  // wait or program start.
  bool memory_only;
};

inline constexpr CallRow kCalls[] = {
    {Function::kAttach, "Attach", kES | kDX, false},
    {Function::kDetach, "Detach", 0, false},
    {Function::kClearScreen, "ClearScreen", 0, true},
    {Function::kSetSafety, "SetSafety", kAL, true},
    {Function::kSetExact, "SetExact", kAL, true},
    {Function::kStoreValue, "StoreValue", kAL | kSI | kAH | kDI, true},
    {Function::kAcceptText, "AcceptText", kAL | kSI | kCL | kDI, false},
    {Function::kTestCondition, "TestCondition", kAL | kSI, true},
    {Function::kNewLine, "NewLine", 0, true},
    {Function::kShowValue, "ShowValue", kAL | kSI, true},
    {Function::kUseTable, "UseTable", kAL | kSI | kAH | kDI | kCL, false},
    {Function::kSetConditions, "SetConditions", kAL | kSI | kAH | kDI, true},
    {Function::kCopyBegin, "CopyBegin", kAL | kAH | kCH, false},
    {Function::kSetScope, "SetScope", kAH | kAL | kSI, false},
    {Function::kCopyTarget, "CopyTarget", kAL | kSI, false},
    {Function::kCopyStep, "CopyStep", 0, false},
    {Function::kCopyEnd, "CopyEnd", 0, false},
    {Function::kCloseDatabases, "CloseDatabases", 0, false},
    {Function::kAppendBegin, "AppendBegin", kAL | kSI | kCH | kCL, false},
    {Function::kAppendStep, "AppendStep", 0, false},
    {Function::kAppendEnd, "AppendEnd", 0, false},
    {Function::kRunCommand, "RunCommand", kAL | kSI, false},
};

// The row of the call a BX value selects (by BH alone for Attach and
// Detach); nullptr for a code outside the set.
constexpr const CallRow* FindCall(std::uint16_t bx) {
  for (const CallRow& row : kCalls) {
    const bool by_group = row.function == Function::kAttach || row.function == Function::kDetach;
    if (by_group ? (bx >> 8) == Group(row.function) : bx == Code(row.function)) return &row;
  }
  return nullptr;
}

constexpr std::uint8_t kAttachGroup = Group(Function::kAttach);
constexpr std::uint8_t kDetachGroup = Group(Function::kDetach);
constexpr std::uint16_t kAttachAnswer = 0xFD03;  // DX after a successful Attach

// The header block: its words and bytes, in bytes from its start. The
// program fills in the segments; the run time reads the rest, keeps the top
// of the value area (which starts at kValueAreaStart) in kValueTop and owns
// kRunTimeWord.
enum HeaderWord : std::uint16_t {
  kConstantSegment = 0,
  kDirectorySegment = 2,
  kFirstEntry = 4,
  kValueTop = 6,
  kEntryCount = 8,
  kAbsenceMessage = 10,
  kEnvironmentSegment = 12,
  kProcedureNumber = 14,
  kProgramNumber = 15,
  kLineNumber = 16,
  kRunTimeWord = 18,
};
inline constexpr std::uint16_t kValueAreaStart = 0x34;

// Operand kinds named by a call or an expression item; the matching word
// is the operand's reference.
enum OperandKind : std::uint8_t {
  kNoOperand = 0,
  kConstantOperand = 0x43,    // offset of a record in the constant block
  kVariableOperand = 0x46,    // slot number times two
  kExpressionOperand = 0x58,  // offset of an expression record
};

// The program's memory: one memfd of a fixed size (rounded up to 16 bytes,
// at most kMaxMemory), mapped shared and sealed against shrinking and
// growing, so the run time can map it safely. Zero-filled at the start.
class ProgramMemory {
 public:
  static constexpr std::size_t kMaxMemory = 0x110000;  // segment:offset reaches 10FFEFh
  explicit ProgramMemory(std::size_t size_in_bytes);   // aborts when the host refuses
  ~ProgramMemory();
  ProgramMemory(const ProgramMemory&) = delete;
  ProgramMemory& operator=(const ProgramMemory&) = delete;

  std::uint8_t* Base() { return base_; }
  std::size_t Size() const { return size_; }
  int Fd() const { return fd_; }
  // The paragraph number of a byte offset (a multiple of 16).
  static std::uint16_t Segment(std::size_t byte_offset) {
    return static_cast<std::uint16_t>(byte_offset / 16);
  }
  // The byte at segment:offset; nullptr when it lies outside the object.
  std::uint8_t* At(std::uint16_t segment, std::uint16_t offset);

 private:
  int fd_ = -1;
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
};

// How a call returns: to the next instruction, 3 bytes further on (past
// the near jump that ends a record loop), or not at all: the program ends
// with exit_code (a run-time error, Escape, Detach, or the run time lost).
enum class Resume : std::uint8_t { kNext = 0, kPastLoopJump = 1, kProgramEnd = 2 };
struct CallOutcome {
  Resume resume = Resume::kNext;
  int exit_code = 0;  // only for kProgramEnd
};

// Exit codes of a program that the run time ends. A run-time error ends it
// with the error's number (see the run time's error table, README); these
// are the others.
constexpr int kExitDone = 0;          // Detach, or Escape pressed: the user's own end
constexpr int kExitRunTimeLost = 99;  // the connection broke, or a call came before Attach
constexpr int kExitWaitEnded = 98;    // Escape ended the wait for Attach's answer

// What an Attach that waits for its answer knows: the run time serves
// another program (one at a time), or its process is stopped.
enum class AttachWait : std::uint8_t { kBusy, kNotAnswering };
using AttachWaitNotice = void (*)(AttachWait);
// `notice` is called once the Attach has waited about a second, and again
// when what it knows changes. From the first notice on, an Escape typed at
// the terminal (standard input) ends the wait: Attach then gives
// kProgramEnd with kExitWaitEnded. Other keys typed then are dropped.
void SetAttachWaitNotice(AttachWaitNotice notice);

// One call of interrupt 53h. For Attach it connects first (an earlier
// connection is dropped); when nobody answers, the registers come back as
// they went (DX stays 0) and the outcome is kNext, so the program sees that
// the run time is absent.
CallOutcome Interrupt53(ProgramMemory& memory, Registers& regs);

}  // namespace int53
