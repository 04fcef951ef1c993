// DOS services on a POSIX host: drives, names, files, program execution,
// system services and the end of the program.
//
// The layers above call only these functions; they never see errno, host
// paths or file descriptors. Every result is a DOS error number (0 = done).
// Every host call goes through the table of platform/host/host.h, which tests
// replace entry by entry to inject faults.
//
// Drives: DOS_DRIVE_X names the host directory of drive X:, or a FAT
// diskette image (an image file, or a block device such as a USB floppy
// drive) that the drive reads and writes directly; "%n" in the name makes
// a numbered set of images, one per diskette (InsertDiskette). An unmapped
// C: is the host root "/", other unmapped drives do not exist. At start
// the current drive and directory are those DOS_START names ("A:\",
// "C:\DATA"); without it, those of the deepest mapped folder that contains
// the working directory (a working directory under no root, or a DOS_START
// that names no directory, is refused at start-up, see
// WorkingDirectoryOnDrive). Changing them moves the working directory
// (on a folder drive: no host directory lies inside an image).
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

using Word = std::uint16_t;

// DOS error numbers this layer returns (host errors map onto them, see dos_errors.cpp).
enum : Word {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidEnvironment = 10,  // program start: arguments and environment too large
  kInvalidFormat = 11,       // program start: not a program of this host
  kInvalidDrive = 15,
  kNotSameDevice = 17,  // a rename across drives
  kLockViolation = 33,  // another program holds the lock
  kReadFault = 100,
  kWriteFault = 101,
  // This layer's own: a name whose path, through a host link, would leave
  // its drive's root is refused, for reading as for writing.
  kOutsideDrive = 96,
};

// An open file. Opaque to the callers; -1 means none.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// Files. Names are DOS names: optional drive, "\" or "/" separators, "." and "..".
// Lookup ignores case (an exact match wins); new names are made in capitals.
// A name on a missing drive, under a missing directory or with wild cards
// gives 3. A file nobody may write on the host is read-only for DOS (5).
// Every operation on a name (opening, creating, deleting, renaming, making
// a directory, finding, locking, starting a program) resolves beneath its
// drive's root at the moment it is made (platform/dos/dos_tree.h): host links
// inside the drive work, one that leads out of it gives kOutsideDrive.
// Deleting or renaming onto a link acts on the link itself, never on what
// it points at.
Word OpenFile(std::string_view name, FileHandle* out);            // existing file, read and write
Word OpenFileForReading(std::string_view name, FileHandle* out);  // existing file, reading only
Word CreateFile(std::string_view name, FileHandle* out);          // create or empty, read and write
Word CreateNewFile(std::string_view name, FileHandle* out);       // 5 when the name is taken
Word SeekFile(FileHandle file, std::int64_t offset);              // absolute byte position
Word ReadFile(FileHandle file, void* buffer, std::uint32_t count,
              std::uint32_t* done);  // short at end of file
Word WriteFile(FileHandle file, const void* buffer, std::uint32_t count,
               std::uint32_t* done);  // 0 bytes: nothing
Word CloseFile(FileHandle file);
Word DeleteFile(std::string_view name);
// Writes what the host still holds of the file to the disk (DOS's commit).
Word CommitFile(FileHandle file);
// Starts writing the file's data to the disk and returns at once, so the
// disk works while the program goes on; a later CommitFile then mostly
// finds it done. It makes nothing safe by itself.
Word StartCommit(FileHandle file);
// CommitFile in the background, on one of the threads this layer keeps for
// commits (another is started when every one is busy): the disk commits
// the file while the program goes on, and several files started together
// are committed at once. AwaitCommit gives what CommitFile would have given; the file
// stays open until then. Signals are noted by the program's own thread.
struct BackgroundCommit;
struct EndBackgroundCommit {  // waits for it, if it was not awaited
  void operator()(BackgroundCommit* commit) const;
};
using PendingCommit = std::unique_ptr<BackgroundCommit, EndBackgroundCommit>;
PendingCommit StartBackgroundCommit(FileHandle file);
Word AwaitCommit(PendingCommit commit);
// Whether the commit has ended, so that AwaitCommit gives its result at once.
bool CommitEnded(const PendingCommit& commit);
// StartCommit on a thread of its own, which the writer keeps for the
// file: each call has the host start writing what the file holds by then,
// and returns without waiting for the host to queue the writes. Like
// StartCommit it makes nothing safe by itself. The file stays open until
// the writer is ended (reset or destroyed: that waits for its last write).
struct BackgroundWriter;
struct EndBackgroundWriter {
  void operator()(BackgroundWriter* writer) const;
};
using PendingWrites = std::unique_ptr<BackgroundWriter, EndBackgroundWriter>;
void StartBackgroundWrite(PendingWrites& writes, FileHandle file);
// Copies `count` bytes at `from_offset` of `from` to `to_offset` of `to`
// inside the host, without passing them through the program; the files'
// positions stay. `done`: the bytes copied, short at the end of `from` and
// when a step fails (the caller may go on by reading and writing from
// there). 1 when the host cannot copy between these two files at all.
Word CopyFileRange(FileHandle from, std::int64_t from_offset, FileHandle to,
                   std::int64_t to_offset, std::uint64_t count, std::uint64_t* done);
Word FileSize(FileHandle file, std::uint64_t* size);  // of an open file
// Which file on the disk an open file is, and its size: two handles with
// the same device and file number are one file, whatever its name now.
struct FileIdentity {
  std::uint64_t device = 0, file = 0, size = 0;
  bool operator==(const FileIdentity&) const = default;
};
Word IdentifyFile(FileHandle file, FileIdentity* identity);
// Reads up to `count` bytes at `offset` without moving the file's position
// (short at the end of the file). It keeps no state of this layer, so any
// thread may read so while the file stays open.
Word ReadFileAt(FileHandle file, std::int64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* done);
// Writes the directory entries of the directory holding `name` to the disk,
// so that a rename or a new name in it lasts a crash.
Word CommitDirectoryOf(std::string_view name);
// Gives the file `from` the name `to` in one step, replacing a file of that
// name: at every moment `to` is either the old file or the whole new one.
// Both names must be on the same drive (17 otherwise).
Word RenameFile(std::string_view from, std::string_view to);
// Gives the open `file`, about to be renamed over `name`, the permission
// bits of the file `name` holds now, and its group where the host lets the
// owner choose it (the owner itself stays: only the superuser could keep
// it). Nothing when `name` names no file or a link (the rename replaces
// the link itself). A file that replaces another is thus as readable, by
// the same people, as the one it replaces.
Word KeepModeOf(FileHandle file, std::string_view name);
Word SetFileTime(FileHandle file, std::int64_t unix_seconds);  // the modification time
// Holds an exclusive lock on a directory ("" = the current one) until
// UnlockDirectory or the end of the program: kLockViolation when another
// program holds it. The lock leaves no file behind, also when the program
// is killed.
Word LockDirectory(std::string_view path, FileHandle* lock);
void UnlockDirectory(FileHandle lock);
// Holds an exclusive lock on an open file until it is closed (kLockViolation
// when another open of it holds one): a work file in use says so, and one
// whose lock can be taken was left by a program that ended.
Word LockFile(FileHandle file);

// Names, directories and drives.
Word ExpandName(std::string_view name, std::string* full);  // "C:\DIR\FILE.EXT", capitals
// The full name of the file that `name` stands for: ExpandName's, or, when
// its last part is a host link, the name of the file the link leads to on
// the same drive (a file replaced in its place stays where the link leads,
// and the link stays). kOutsideDrive when the link leads out of the drive
// or nowhere.
Word FileBehindLinks(std::string_view name, std::string* full);
struct DirEntry {
  bool directory = false;
  bool read_only = false;
  std::uint64_t size = 0;
};
// 0 when the entry exists; a link is described by what it leads to:
// kFileNotFound when that is nothing, kOutsideDrive when it lies off the drive.
Word FindEntry(std::string_view name, DirEntry* entry);
// A directory held open for a run of files written into it: each name in
// it is then found and given relative to the open directory, without
// resolving the directory's own name again. It is opened beneath its
// drive's root (kOutsideDrive for a link leading out) and stays the
// directory it was, whatever links change later.
struct Directory {
  int id = -1;
};
Word OpenDirectory(std::string_view name, Directory* out);
void CloseDirectory(Directory directory);
// An entry of the directory by its DOS name (no drive, no path), found as
// FindEntry finds one: kFileNotFound when there is none. Its name is taken
// all the same when it is a link that leads nowhere or off the drive.
Word FindEntryIn(Directory directory, std::string_view name, DirEntry* entry);
// A new file in the directory that has no name yet, for reading and
// writing: a killed program leaves nothing of it. kInvalidFunction when
// the host's file system cannot make one (the caller uses a named work
// file instead).
Word CreateUnnamedFile(Directory directory, FileHandle* out);
// Gives an unnamed file the DOS name `name` in its directory, all of it at
// once; kAccessDenied when the name is taken (in any case of its letters).
Word NameUnnamedFile(Directory directory, FileHandle file, std::string_view name);
// Named writes relative to the held directory, so that no part of its name
// is resolved again (a part swapped for a link meanwhile is never followed).
// Names are found as FindEntryIn finds them; an entry that is a link is
// acted on itself, never on what it leads to.
// A new file for reading and writing; kAccessDenied when the name is taken.
Word CreateNewFileIn(Directory directory, std::string_view name, FileHandle* out);
// Gives the entry `from` the name `to` in one step, replacing an entry of
// that name (kAccessDenied when that is a directory or a read-only file).
Word RenameIn(Directory directory, std::string_view from, std::string_view to);
Word DeleteIn(Directory directory, std::string_view name);
// A new directory; kAccessDenied when the name is taken.
Word MakeDirIn(Directory directory, std::string_view name);
// Whether new files can be made in the directory: false (kOk) when this
// user may not write there or its file system is mounted read-only. A
// drive on a diskette image counts as writable (its writes report).
Word DirectoryWritable(std::string_view name, bool* writable);
// The bytes free on the disk that holds the directory (function 36h).
Word DiskFree(std::string_view directory, std::uint64_t* bytes);
Word ChangeDir(std::string_view path);                   // a leading drive becomes current first
Word MakeDir(std::string_view path);
Word SetCurrentDrive(char letter);  // 'A'..'Z'; 15 when it does not exist
char CurrentDrive();
std::string CurrentDir(char letter);  // "\DIR\SUB" of that drive, "\" at its root
// The user changed the diskette in the drive: a drive of a numbered set
// of images takes the image numbered `number` (1, 2, ...), made as a blank
// formatted 1.44 MB diskette when there is none, at its root; the files
// open on it are closed first. Any other drive stays as it is.
Word InsertDiskette(char drive, int number);
void ReloadDrives();  // forget the drive state; the next call reads DOS_DRIVE_* and the working directory again
// False when the working directory lies under no drive's root; `problem`
// then names the directory and the drives' mapping. Each program checks
// this at start-up (crt::Start) and ends at once.
bool WorkingDirectoryOnDrive(std::string* problem);

// Program execution: runs a program with the words of the argument text
// as its arguments (never through a shell), waits for it. A program on a
// drive is an MS-DOS program, which cannot run on this host, whatever the
// file holds: PKUNZIP.EXE and COMMAND.COM run as our own archive tool and
// command interpreter in its place (OwnProgramPath); any other name is
// refused with a message naming it, as if it had ended with
// exit_code::kDosProgram. The file must be a plain file of the drive,
// looked at without being opened: a missing one gives 2, a directory, FIFO
// or device 5, a link leading out of the drive kOutsideDrive. A child
// ended by a signal has exit code 128 + signal.
Word ExecProgram(std::string_view program, std::string_view args, int* exit_code);
// What a child of ExecProgram and ExecHostProgram is handed before it runs
// and what is taken back after it: the console's terminal, set by the
// console when it starts (crt::Start); nothing until then.
struct ChildHandover {
  void (*begin)() = nullptr;
  void (*end)() = nullptr;
};
void SetChildHandover(ChildHandover handover);
// The same for a program named by its host path: one of this system's own
// programs (see OwnProgramPath), never a file of a drive.
Word ExecHostProgram(const std::string& host_path, std::string_view args, int* exit_code);
// The host path of one of this system's own programs ("pkunzip",
// "dos-command"): beside the running program (in a build tree all of them
// land in bin/), else in the installed helpers' directory.
std::string OwnProgramPath(std::string_view program);

// Directory search (functions 4Eh and 4Fh): the files, not directories, in
// the pattern's directory whose names match its last part, "*" and "?" as
// DOS matches them in the name and in the extension. The names come as the
// pattern's directory part followed by each file's name, sorted.
// 2 when nothing matches, 3 when the directory does not exist.
Word FindFiles(std::string_view pattern, std::vector<std::string>* names);

// System services.
struct Version {
  std::uint8_t major;
  std::uint8_t minor;
};
Version DosVersion();                       // 5.0, or DOS_VERSION="major.minor"
std::string GetEnv(std::string_view name);  // empty when missing
struct Date {
  std::uint16_t year;
  std::uint8_t month, day, weekday;
};
struct Time {
  std::uint8_t hour, minute, second, hundredths;
};
Date GetDate();
Time GetTime();
void WriteDollarText(std::string_view text);  // up to the first '$', to standard output

// Writes to standard output that failed (the console's plain lines, dollar
// texts): the first failure's errno, or 0. The program's end reports it
// (support/command_line.h); a host serving one program after another
// forgets it between them.
void NoteOutputFailure(int error);
int OutputFailure();
void ForgetOutputFailure();

// Interrupt vectors (function 35h). Only 53h, the resident xBase run time's
// (platform/int53/int53.h), is ever set: non-empty (segment != offset) while its
// socket exists and answers; every other vector, and 53h without the run
// time, is 0000:0000.
struct InterruptVector {
  std::uint16_t segment = 0, offset = 0;
};
InterruptVector GetInterruptVector(std::uint8_t number);

// The end of the program. Steps run latest registered first, once, on every
// way out: Terminate, a reported error, the run-time failure path and the
// signals SIGINT, SIGTERM and SIGHUP. A return from main runs them too.
using ExitStep = void (*)();
void AddExitStep(ExitStep step);             // also starts catching the signals
void RunExitSteps();                         // runs the steps not yet run
[[noreturn]] void Terminate(int exit_code);  // the steps, then exit with the low eight bits

// A terminating signal is only noted when it arrives (blocking host calls
// return early); the program acts on it at the next safe point: the table
// engine calls PollBreak at the start of each of its operations, the console
// at every key wait and delay. Exit code 128 + signal (SIGTERM: 143).
bool BreakPending();
void PollBreak();  // runs the exit steps and ends the program when a signal is pending
// The terminating signals caught.
sigset_t BreakSignals();
// poll() for a wait that a terminating signal must end even when it comes
// just as the wait begins: the signals are blocked from the look at the
// pending one until ppoll unblocks them for the wait itself. -1 with EINTR
// when one is pending (not while the exit steps run: their waits wait).
int AwaitReady(struct pollfd* fds, nfds_t count, int timeout_ms);

}  // namespace dos
