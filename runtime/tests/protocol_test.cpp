// The run time driven through its socket by hand-built program images, as
// a compiled program drives it. Each test process starts its own run time
// on a scratch socket and stops it at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/int53/int53_wire.h"
#include "platform/dos/tests/child.h"
#include "runtime/run_errors.h"
#include "runtime/server.h"
#include "runtime/tests/program_image.h"

namespace {

namespace fs = std::filesystem;
using int53::Resume;
using F = int53::Function;
constexpr auto kUnknownCode = static_cast<F>(0x0999);  // in no group of the call set
using runtime::RunError;
using test_image::Constants;
using test_image::Entry;
using test_image::Program;

// The run time ends a failed program with the number of its error as the exit code, so tests
// compare CallOutcome::exit_code with this directly.
constexpr int Code(RunError error) { return static_cast<int>(error); }

// Runs a program; its exit code, its standard output in *out.
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr) {
  const ChildResult result = RunChild(args);
  if (out != nullptr) *out = result.out;
  return result.exit_code;
}

// A file that cannot be opened gives an empty text and no error of its own, so a test that expects
// contents fails at its comparison. Nothing is translated on the way: CR LF pairs and the 1Ah end
// mark arrive as they are stored.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Existing contents are cut off, but the permission bits of an existing file stay. The temporary
// stream closes at the end of the statement, so the bytes are in the file before the caller goes
// on, for instance to start a program that reads them.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A dBASE III table written byte by byte: fields "NAME:T:len:dec", records
// as their stored texts (the first character the deletion mark).
struct FieldSpec {
  // The name must have at most 10 characters: MakeTable copies it to the start of a zeroed
  // descriptor whose type letter sits at offset 11, and the zero between them ends the name.
  std::string name;
  char type;
  int length, decimals;
};
void MakeTable(const fs::path& path, const std::vector<FieldSpec>& fields,
               const std::vector<std::string>& records, std::uint8_t version = 0x03) {
  std::string header(32, '\0');
  // Starts at 1 for the deletion mark in front of every record. The fields of kMixedFields give 1
  // + 8 + 7 + 8 + 1 = 25.
  int record_length = 1;
  for (const FieldSpec& f : fields) record_length += f.length;
  // One 32-byte block for the header, one for each field, and the 0Dh that closes the field list.
  // Four fields give 32 * 5 + 1 = 161, stored as A1h 00h at offsets 8 and 9.
  const int header_length = 32 * (static_cast<int>(fields.size()) + 1) + 1;
  header[0] = static_cast<char>(version);
  header[1] = 126;
  header[2] = 1;
  header[3] = 1;
  const auto count = static_cast<std::uint32_t>(records.size());
  // The record count is stored low byte first: 20000 is 4E20h and becomes 20 4E 00 00.
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(count >> (8 * i));
  header[8] = static_cast<char>(header_length);
  header[9] = static_cast<char>(header_length >> 8);
  header[10] = static_cast<char>(record_length);
  header[11] = static_cast<char>(record_length >> 8);
  for (const FieldSpec& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name.data(), f.name.size());
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    header += d;
  }
  header += '\r';
  for (const std::string& r : records) {
    // Records have no separators, so one text of a wrong length would shift every record behind
    // it. The check names the offending text but lets the table be written.
    EXPECT_EQ(static_cast<int>(r.size()), record_length) << r;
    header += r;
  }
  header += '\x1A';
  WriteFile(path, header);
}

// What the independent reader sees in a table.
std::string ReadTable(const fs::path& path) {
  std::string out;
  // The reader's exit code is dropped. If it fails, its output does not match the expected
  // listing, and the comparison in the test reports that.
  RunProgram({"/usr/bin/python3", READ_DBF_PY, path.string()}, &out);
  return out;
}

// One run time serves all tests of the suite, while each test works in a fresh scratch directory.
// A test that stops the shared run time has to start it again before it ends, and one that points
// the socket variable elsewhere has to set it back, or the tests after it reach no run time.
class RunTime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/xbase_rt_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    socket_dir_ = pattern;
    // Set in this process's environment before the run time starts, because both sides take the
    // socket's path from it: the started program inherits it, and the calls made here look it up.
    // The tests with a run time of their own switch to it in the same way.
    setenv(int53::wire::kSocketVariable, (socket_dir_ + "/socket").c_str(), 1);
    std::string said;
    // The start command returns 0 once it has said its line, while the run time goes on serving.
    // That is why it can be run like any program that ends.
    ASSERT_EQ(RunProgram({XBASE_RUNTIME}, &said), 0);
    EXPECT_EQ(said, "dBFast/DOS loaded; xbase-runtime --stop unloads it.\n");
  }
  static void TearDownTestSuite() {
    std::string said;
    // The stop is itself under test here: it must report success and take the socket away. A test
    // that left no run time behind would show up as a failure at this point.
    EXPECT_EQ(RunProgram({XBASE_RUNTIME, "--stop"}, &said), 0);
    EXPECT_EQ(said, "dBFast/DOS stopped.\n");
    EXPECT_FALSE(fs::exists(socket_dir_ + "/socket"));
    fs::remove_all(socket_dir_);
  }
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    char pattern[] = "/tmp/xbase_data_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data_ = pattern;
    // The run time finds a program's files in the program's current directory, not in the one it
    // was started from, so moving this process is enough to give each test its own tables.
    fs::current_path(data_);
  }
  void TearDown() override {
    // Leaves the scratch directory before removing it, so the process does not stay in a directory
    // that no longer exists.
    fs::current_path(saved_cwd_);
    fs::remove_all(data_);
  }

  // Attaches with the keys as the program's input and a file as its output.
  void Attach(Program& program, const std::string& keys = {}) {
    // All keys are written before anyone reads them, so they have to fit into the pipe's buffer.
    // Closing the write end makes the run time see the end of the input after the last key, where
    // otherwise it would wait for more.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(input[1]);
    const int output = open((data_ / "screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The run time receives the program's standard input and output with the Attach, so
    // descriptors 0 and 1 need to be the pipe and the file only during that one call. Afterwards
    // it works on its own copies, and the ones here can be closed while later calls still write to
    // screen.out.
    const int saved_in = dup(0), saved_out = dup(1);
    dup2(input[0], 0);
    dup2(output, 1);
    const int53::CallOutcome outcome = program.Attach();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    close(input[0]);
    close(output);
    // Checked only after the real output is back in place, so a failure message goes to the test's
    // output and not into screen.out. An ASSERT here leaves this helper alone; the calling test
    // goes on.
    EXPECT_EQ(outcome.resume, Resume::kNext);
    ASSERT_EQ(program.attach_dx, int53::kAttachAnswer);
  }
  std::string Screen() { return ReadFile(data_ / "screen.out"); }

  static std::string socket_dir_;
  fs::path saved_cwd_, data_;
};
std::string RunTime::socket_dir_;

// The stewardship program's directory: 30 temporaries, then FNAME, MEFILE,
// WRKFILE, with slots 30..32 naming entries 32..30.
std::vector<Entry> StewardshipEntries() {
  // Entries 0 to 29 are the temporaries, marked as unnamed, which Program stores as 0 in the
  // entry's last byte. The last character of their names runs on past '9' in character order, so
  // entry 10 ends in ':' and entry 29 in 'M'.
  std::vector<Entry> entries;
  for (int i = 0; i < 30; ++i)
    entries.push_back({std::string("\x05TEMP0") + static_cast<char>('0' + i), false});
  entries.push_back({"FNAME"});
  entries.push_back({"MEFILE"});
  entries.push_back({"WRKFILE"});
  return entries;
}
// The last three slots run against the order of the entries: slot 30 names entry 32 (WRKFILE),
// slot 31 entry 31 (MEFILE) and slot 32 entry 30 (FNAME). References count slots, so code that
// took a slot for an entry would confuse FNAME with WRKFILE.
std::vector<int> StewardshipSlots() {
  std::vector<int> slots;
  for (int i = 0; i < 30; ++i) slots.push_back(i);
  slots.push_back(32);
  slots.push_back(31);
  slots.push_back(30);
  return slots;
}
// A variable's reference is twice its slot number. FNAME is in slot 32, so 2 * 32 = 40h, and its
// directory entry is 30; MEFILE is slot 31 (3Eh) and WRKFILE slot 30 (3Ch).
constexpr std::uint16_t kFname = 0x40, kMefile = 0x3E, kWrkfile = 0x3C;
constexpr int kFnameEntry = 30;

// The stewardship program's constant block up to 072, byte for byte.
Constants StewardshipConstants() {
  // The order of the records fixes the references used as plain numbers elsewhere. A text takes 2
  // bytes, its characters and a NUL, a number 10 bytes, which puts the prompt at 013h, the number
  // 0 at 028h, the first expression at 032h, MEMBRSHP.DBF at 047h, the second expression at 056h
  // and the end at 072h.
  Constants c;
  c.Character("ME.XYZ");
  c.Character("ME1.DBF");
  c.Character("Enter File Name : ");
  c.Numeric(0, 1);
  // After type and length come the steps. 02h starts a step with one operand: code 22h on variable
  // 0040h (FNAME), result to variable 0000h. 00h starts one with two: code 07h, equality, between
  // variable 0000h and the constant at 0028h, result to 0002h. FFh ends the steps. The length 13h
  // counts the 7 + 10 + 2 bytes behind it.
  c.Add({0x40, 0x13, 0x02, 0x22, 0x46, 0x40, 0x00, 0x00, 0x00, 0x00, 0x07,
         0x46, 0x00, 0x00, 0x43, 0x28, 0x00, 0x02, 0x00, 0xFF, 0x00});
  c.Character("MEMBRSHP.DBF");
  // Three steps, each working on the result before it: 42h (UPPER) of FNAME into variable 0000h,
  // 40h of that into 0002h, then equality of 0002h with the constant at 0047h into 0004h. That
  // makes 7 + 7 + 10 bytes of steps and 2 at the end, 1Ah in all.
  c.Add({0x40, 0x1A, 0x02, 0x42, 0x46, 0x40, 0x00, 0x00, 0x00, 0x02, 0x40, 0x46, 0x00, 0x00,
         0x02, 0x00, 0x00, 0x07, 0x46, 0x02, 0x00, 0x43, 0x47, 0x00, 0x04, 0x00, 0xFF, 0x00});
  return c;
}

// ACCEPT "Enter File Name : " TO FNAME, as the stewardship program asks.
int53::CallOutcome AcceptName(Program& program) {
  // The prompt is the operand in AL and SI: kind 43h, a constant, at offset 013h. The receiving
  // variable is named in CL and DI, unlike the two-operand calls that Operands fills, which is why
  // the registers are set by hand.
  return program.Call(F::kAcceptText, [](int53::Registers& r) {
    r.SetAL(0x43);
    r.si = 0x013;
    r.SetCL(0x46);
    r.di = kFname;
  });
}

// An operand is a kind and a reference. Kind 43h is a constant at that offset of the constant
// block, 46h a variable at twice its slot number, 58h an expression record at that offset. The
// first operand travels in AL and SI, the second in AH and DI; kind 0 stands for no operand, as in
// a COPY without conditions.
auto Operands(std::uint8_t al, std::uint16_t si, std::uint8_t ah = 0, std::uint16_t di = 0) {
  return [=](int53::Registers& r) {
    r.SetAL(al);
    r.si = si;
    r.SetAH(ah);
    r.di = di;
  };
}

TEST_F(RunTime, AttachClearsTheRunTimesWordAndDetachEndsTheProgram) {
  Program program(StewardshipConstants(), StewardshipEntries(), StewardshipSlots());
  Attach(program);
  // Program lays the header out with AAh at this offset. The run time clears it in the memory it
  // shares with the program, so the change is visible here without any copying back.
  EXPECT_EQ(program.Header(18), 0);
  const int53::CallOutcome end = program.Detach();
  EXPECT_EQ(end.resume, Resume::kProgramEnd);
  EXPECT_EQ(end.exit_code, 0);
}

TEST_F(RunTime, TheExpressionRecordsEvaluateAsCompiled) {
  const Constants constants = StewardshipConstants();
  // Guards the offsets written as numbers below: a record added, removed or resized in the
  // constant block would move 032h and 056h.
  ASSERT_EQ(constants.bytes.size(), 0x72u);
  // The answers for 056h follow from the comparison rule: only as many characters count as the
  // right side has, here the 12 of MEMBRSHP.DBF. "MEMBRSHP.DBF.OLD" therefore equals it, while
  // "MEMBRSHP" is too short and a leading blank shifts the text. Case does not matter because the
  // record applies UPPER first.
  struct Case {
    std::string typed;
    std::uint16_t record;
    int answer;
  } cases[] = {
      {"", 0x032, 1},
      {"x", 0x032, 0},
      {"membrshp.dbf", 0x056, 1},
      {"Membrshp.Dbf  ", 0x056, 1},
      {"MEMBRSHP.DBF.OLD", 0x056, 1},
      {"MEMBRSHP", 0x056, 0},
      {"MEMBRSHP.DB", 0x056, 0},
      {" MEMBRSHP.DBF", 0x056, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Program program(constants, StewardshipEntries(), StewardshipSlots());
    Attach(program, c.typed + "\r");
    ASSERT_EQ(AcceptName(program).resume, Resume::kNext);
    // ACCEPT stores what was typed without the Enter that ended it. Trailing blanks stay, as in
    // "Membrshp.Dbf  ", and an empty line gives an empty text.
    EXPECT_EQ(program.EntryText(kFnameEntry), c.typed);
    ASSERT_EQ(program.Call(F::kTestCondition, Operands(0x58, c.record)).resume, Resume::kNext);
    // The truth of the condition comes back in AL, 1 or 0, with the other registers of the call.
    EXPECT_EQ(program.regs.AL(), c.answer);
    program.Detach();
  }
}

TEST_F(RunTime, StoreValueMovesTheValueAreaWhenAValueChangesTypeOrLength) {
  Constants c;
  const std::uint16_t ab = c.Character("AB");
  const std::uint16_t longer = c.Character("LONGER TEXT");
  const std::uint16_t twelve = c.Numeric(12, 5);
  const std::uint16_t yes = c.Logical('Y');
  const std::uint16_t cd = c.Character("CD");
  Program program(c, {{"A"}, {"B"}, {"C"}});
  Attach(program);
  // Copies the operand (kind, from) into the variable with reference `to`: 0, 2 and 4 are A, B and
  // C.
  auto store = [&](std::uint8_t kind, std::uint16_t from, std::uint16_t to) {
    const int53::CallOutcome outcome = program.Call(F::kStoreValue, Operands(kind, from, 0x46, to));
    ASSERT_EQ(outcome.resume, Resume::kNext) << outcome.exit_code;
  };
  store(0x43, ab, 0);      // A = "AB"      at 34h, 3 bytes
  store(0x43, twelve, 2);  // B = 12        at 37h, 8 bytes
  store(0x43, ab, 4);      // C = "AB"      at 3Fh
  // The header word at 6 is the first free offset of the value area. It starts at 34h, and 3 + 8 +
  // 3 bytes bring it to 42h.
  EXPECT_EQ(program.Header(6), 0x42);
  store(0x43, cd, 0);  // same type and length: in place
  EXPECT_EQ(program.EntryWord(0, 10), 0x34);
  EXPECT_EQ(program.EntryText(0), "CD");
  // Freeing A's 3 bytes moves B from 37h to 34h and C from 3Fh to 3Ch, which leaves the area
  // ending at 3Fh. A's new 12 bytes go there, and the free offset becomes 3Fh + 0Ch = 4Bh.
  store(0x43, longer, 0);  // A is freed, B and C move down, A goes on top
  EXPECT_EQ(program.EntryWord(1, 10), 0x34);
  EXPECT_EQ(program.EntryNumber(1), 12);
  EXPECT_EQ(program.EntryWord(2, 10), 0x3C);
  EXPECT_EQ(program.EntryText(2), "AB");
  EXPECT_EQ(program.EntryWord(0, 10), 0x3F);
  // The word at 13 is the stored length with the closing NUL: 11 characters and 1.
  EXPECT_EQ(program.EntryWord(0, 13), 12);
  EXPECT_EQ(program.EntryText(0), "LONGER TEXT");
  EXPECT_EQ(program.Header(6), 0x4B);
  // B's 8 bytes at 34h are given back and everything above moves down by 8: C from 3Ch to 34h, A
  // from 3Fh to 37h, the free offset from 4Bh to 43h. The directory entry alone now carries B,
  // with type 20h and length 1.
  store(0x43, yes, 2);  // B becomes logical: nothing in the value area
  EXPECT_EQ(program.EntryBytes(1)[12], 0x20);
  EXPECT_EQ(program.EntryWord(1, 13), 1);
  EXPECT_EQ(program.EntryWord(2, 10), 0x34);
  EXPECT_EQ(program.EntryWord(0, 10), 0x37);
  EXPECT_EQ(program.Header(6), 0x43);
  // The source itself moves during this store. C's old 3 bytes at 34h are freed, so A slides from
  // 37h to 34h, and C gets its copy behind it at 34h + 0Ch = 40h. An address of A's text taken
  // before the move would no longer point at it.
  store(0x46, 0, 4);  // C = A
  EXPECT_EQ(program.EntryText(2), "LONGER TEXT");
  EXPECT_EQ(program.EntryWord(0, 10), 0x34);
  EXPECT_EQ(program.EntryWord(2, 10), 0x40);
  program.Detach();
}

TEST_F(RunTime, AFullValueAreaIsARunTimeError) {
  Constants c;
  const std::uint16_t text = c.Character(std::string(200, 'x'));
  std::vector<Entry> entries;
  // More variables than can hold a value, so the area runs out before the variables do.
  for (int i = 0; i < 400; ++i) entries.push_back({"V" + std::to_string(i)});
  Program program(c, entries);
  Attach(program);
  int53::CallOutcome outcome;
  int stored = 0;
  for (; stored < 400; ++stored) {
    outcome = program.Call(F::kStoreValue,
                           Operands(0x43, text, 0x46, static_cast<std::uint16_t>(2 * stored)));
    if (outcome.resume != Resume::kNext) break;
  }
  // Each text takes 200 characters and a NUL. 65483 / 201 leaves 325 whole values, which end at
  // offset 65377; the next one would end at 65578, past the 64 KB segment. The count is that of
  // the successful stores, because the loop breaks before it counts the refused one.
  EXPECT_EQ(stored, (0xFFFF - 0x34) / 201);
  EXPECT_EQ(outcome.resume, Resume::kProgramEnd);
  EXPECT_EQ(outcome.exit_code, Code(RunError::kValueAreaFull));
  EXPECT_NE(Screen().find("** Runtime Error **"), std::string::npos);
  EXPECT_NE(Screen().find("Out of memory variable space."), std::string::npos);
}

TEST_F(RunTime, EqualityComparesAsManyCharactersAsTheRightValueHasUnlessExact) {
  // Without EXACT, `right` decides how many characters are compared, so the test is not symmetric:
  // "MEMBRSHP.DBFX" equals "MEMBRSHP.DBF", but "MEMBRSHP" does not. An empty right side compares
  // nothing and equals any text. With EXACT the extra X makes the first pair unequal.
  struct Case {
    std::string left, right;
    bool exact;
    int equal;
  } cases[] = {
      {"MEMBRSHP.DBF", "MEMBRSHP.DBF", false, 1},
      {"MEMBRSHP.DBFX", "MEMBRSHP.DBF", false, 1},
      {"MEMBRSHP", "MEMBRSHP.DBF", false, 0},
      {"ABC", "", false, 1},
      {"", "", false, 1},
      {"ABd", "ABC", false, 0},
      {"MEMBRSHP.DBFX", "MEMBRSHP.DBF", true, 0},
      {"ABC", "ABC", true, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.left + " = " + t.right + (t.exact ? " exact" : ""));
    Constants c;
    const std::uint16_t left = c.Character(t.left);
    const std::uint16_t right = c.Character(t.right);
    // One equality step on the two constants, its result going to variable 0, T. The references
    // are written as a low byte and a 0, which holds because these short texts keep the block
    // below 256 bytes.
    const std::uint16_t test =
        c.Expression({0x00, 0x07, 0x43, static_cast<std::uint8_t>(left), 0, 0x43,
                      static_cast<std::uint8_t>(right), 0, 0, 0, 0xFF});
    Program program(c, {{"T"}});
    Attach(program);
    // FFh in AL switches EXACT on, 0 switches it off.
    program.Call(F::kSetExact, Operands(t.exact ? 0xFF : 0, 0));
    ASSERT_EQ(program.Call(F::kTestCondition, Operands(0x58, test)).resume, Resume::kNext);
    EXPECT_EQ(program.regs.AL(), t.equal);
    program.Detach();
  }
}

TEST_F(RunTime, MalformedCallsAndBadReferencesEndOnlyThatProgram) {
  Constants c;
  const std::uint16_t text = c.Character("AB");
  const std::uint16_t number = c.Numeric(3, 1);
  const std::uint16_t upper_of_number =
      c.Expression({0x02, 0x42, 0x43, static_cast<std::uint8_t>(number), 0, 0, 0, 0xFF});
  const std::uint16_t loop = c.Add({0x40, 0x05, 0x02, 0x42, 0x58, 0x00, 0x00});  // names itself
  // The length of 3 ends the record right behind the operand kind 43h, so neither the operand's
  // reference nor the FFh end lies inside it.
  const std::uint16_t unterminated = c.Add({0x40, 0x03, 0x02, 0x42, 0x43});
  // Each row is the content of the registers for one call and the error it must end in. Variable
  // references are twice the slot, so 1 is between two slots and 40 would be slot 20 of a
  // directory of two. The blank table name is added to the constants while the table is built,
  // before any Program copies them.
  struct Case {
    const char* what;
    int53::Function function;
    std::uint8_t al;
    std::uint16_t si;
    std::uint8_t ah;
    std::uint16_t di;
    RunError error;
  } cases[] = {
      {"unknown code", kUnknownCode, 0, 0, 0, 0, RunError::kUnknownCall},
      {"constant past the memory", F::kStoreValue, 0x43, 0xFFF0, 0x46, 0, RunError::kBadReference},
      {"odd variable reference", F::kStoreValue, 0x43, text, 0x46, 1, RunError::kBadReference},
      {"slot past the directory", F::kStoreValue, 0x43, text, 0x46, 40, RunError::kBadReference},
      {"unknown operand kind", F::kStoreValue, 0x77, text, 0x46, 0, RunError::kBadReference},
      {"UPPER of a number", F::kTestCondition, 0x58, upper_of_number, 0, 0,
       RunError::kNotCharacter},
      {"expression naming itself", F::kTestCondition, 0x58, loop, 0, 0, RunError::kBadReference},
      {"expression without its end", F::kTestCondition, 0x58, unterminated, 0, 0,
       RunError::kBadReference},
      {"variable without value or field", F::kShowValue, 0x46, 2, 0, 0, RunError::kNoVariable},
      {"table name of no length", F::kUseTable, 0x43, c.Character("   "), 0, 0,
       RunError::kNoFileName},
      {"copy without a table", F::kCopyBegin, 0, 0, 0, 0, RunError::kNoTable},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // A new program for every row, since each of these errors ends the program that made the call.
    // That the next one can attach at all shows that the run time outlived the error.
    Program program(c, {{"A"}, {"B"}});
    Attach(program);
    const int53::CallOutcome outcome = program.Call(t.function, Operands(t.al, t.si, t.ah, t.di));
    EXPECT_EQ(outcome.resume, Resume::kProgramEnd);
    EXPECT_EQ(outcome.exit_code, Code(t.error));
    EXPECT_NE(Screen().find("** Runtime Error ** Program 0 Line 0 Procedure 1\n"),
              std::string::npos);
  }
  // A header block outside the memory, named at Attach.
  {
    // The memory has 4096 bytes, while segment FFFFh starts at FFFF0h, far behind its end. The
    // call is made without the fixture's Attach because that one requires a successful answer.
    int53::ProgramMemory memory(4096);
    int53::Registers regs;
    regs.SetBH(int53::kAttachGroup);
    regs.es = 0xFFFF;
    const int saved_in = dup(0), saved_out = dup(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    const int53::CallOutcome outcome = int53::Interrupt53(memory, regs);
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    for (int fd : {saved_in, saved_out, null}) close(fd);
    EXPECT_NE(regs.dx, int53::kAttachAnswer);
    EXPECT_EQ(outcome.exit_code, Code(RunError::kBadReference));
  }
  // A message that is no request at all, on a connection of its own.
  const int raw = int53::wire::Connect(socket_dir_ + "/socket");
  ASSERT_GE(raw, 0);
  // Seven bytes are no request of the wire format. The connection is dropped right afterwards
  // without waiting for a reply.
  EXPECT_EQ(send(raw, "garbage", 7, 0), 7);
  close(raw);
  // After all the refused calls, the failed Attach and the stray message, an ordinary program must
  // still be served.
  Program program(c, {{"A"}});
  Attach(program);
  EXPECT_EQ(program.Call(F::kStoreValue, Operands(0x43, text, 0x46, 0)).resume, Resume::kNext);
  program.Detach();
}

// The SDF round trip: a table of every field kind, deleted records among
// them, to ME.XYZ and back into a table of the same fields.
const std::vector<FieldSpec> kMixedFields = {
    {"NAME", 'C', 8, 0}, {"AMOUNT", 'N', 7, 2}, {"GIVEN", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}};
// Each text is the mark and 24 characters of fields. Among them are values a careless conversion
// would change: a record marked deleted, a logical "?", a byte above 7Fh and a date with a blank
// in it.
const std::vector<std::string> kMixedRecords = {
    " Abel      12.5019960131T", "*Baker     -3.0020001231F", " Cain       0.00        ?",
    " D\x84rte   9999.99202402 9Y"};

// The numbers are offsets into `c`, so they are only good for a program built from this same
// object. Program copies the constants when it is made; any further constant has to be added
// before that.
struct TransferCalls {
  Constants c;
  std::uint16_t table, template_table, work, target;
};

TransferCalls Names(const std::string& table, const std::string& work,
                    const std::string& target = "NEW") {
  // The records are laid out in this order. For "STEW" and "ME.XYZ" the table name is at 0, the
  // work file at 7 (2 + 4 + 1 bytes) and the target at 16.
  TransferCalls t;
  t.table = t.c.Character(table);
  t.work = t.c.Character(work);
  t.target = t.c.Character(target);
  t.template_table = t.table;
  return t;
}

// USE table, COPY TO work SDF (or table format with CH 0), CLOSE DATABASES.
void CopyOut(Program& p, std::uint16_t table, std::uint16_t target, std::uint8_t format,
             bool step = true) {
  // The calls follow the order in which a compiled COPY makes them. An ASSERT that fails leaves
  // only this helper, so the caller then works on whatever state was reached.
  ASSERT_EQ(p.Call(F::kUseTable, Operands(0x43, table)).resume, Resume::kNext);
  ASSERT_EQ(p.Call(F::kSetConditions).resume, Resume::kNext);
  // CH chooses the kind of copy: 3 writes SDF lines, 0 a table. With 0 and no steps, only the
  // structure is copied.
  ASSERT_EQ(p.Call(F::kCopyBegin, [&](int53::Registers& r) { r.SetCH(format); }).resume,
            Resume::kNext);
  // AH 4 is the scope ALL. The braces keep the if/else inside the ASSERT macro from pairing with
  // the outer if.
  if (format != 0) { ASSERT_EQ(p.Call(F::kSetScope, Operands(0, 0, 4)).resume, Resume::kNext); }
  ASSERT_EQ(p.Call(F::kCopyTarget, Operands(0x43, target)).resume, Resume::kNext);
  if (step) {
    // A compiled program repeats the step while it resumes at the next instruction and leaves the
    // loop on another answer. The bound turns a run time that never finishes into a failure
    // instead of a hang.
    int calls = 0;
    while (p.Call(F::kCopyStep).resume == Resume::kNext) ASSERT_LT(++calls, 1000000);
  }
  // The end call puts the finished file in place under its name; without it, an older file of that
  // name stays as it was.
  ASSERT_EQ(p.Call(F::kCopyEnd).resume, Resume::kNext);
  ASSERT_EQ(p.Call(F::kCloseDatabases).resume, Resume::kNext);
}

// Returns the first outcome that is not the expected one, so a test can look at the exit code of a
// refused import. After a full run it is the outcome of CLOSE DATABASES, Resume::kNext.
int53::CallOutcome AppendIn(Program& p, std::uint16_t table, std::uint16_t source) {
  int53::CallOutcome outcome = p.Call(F::kUseTable, Operands(0x43, table));
  if (outcome.resume != Resume::kNext) return outcome;
  p.Call(F::kSetConditions);
  outcome = p.Call(F::kAppendBegin, [&](int53::Registers& r) {
    r.SetAL(0x43);
    r.si = source;
    r.SetCH(3);
  });
  if (outcome.resume != Resume::kNext) return outcome;
  int calls = 0;
  while ((outcome = p.Call(F::kAppendStep)).resume == Resume::kNext && ++calls < 1000000) {}
  // Resume::kPastLoopJump is the regular end of the loop. Anything else is an error that has ended
  // the program, after which no further call may be made for it.
  if (outcome.resume != Resume::kPastLoopJump) return outcome;
  p.Call(F::kAppendEnd);
  return p.Call(F::kCloseDatabases);
}

TEST_F(RunTime, CopyToSdfAndAppendFromSdfCarryEveryRecordByColumn) {
  MakeTable(data_ / "STEW.DBF", kMixedFields, kMixedRecords);
  TransferCalls t = Names("stew", "ME.XYZ", "REBUILT");
  Program p(t.c, {{"A"}});
  Attach(p);
  CopyOut(p, t.table, t.work, 3);
  // The lines hold the 24 characters of the fields without the deletion mark, then CR LF, and one
  // 1Ah after the last. Baker is copied although it is marked deleted.
  EXPECT_EQ(ReadFile(data_ / "ME.XYZ"),
            "Abel      12.5019960131T\r\nBaker     -3.0020001231F\r\nCain       0.00        ?\r\n"
            "D\x84rte   9999.99202402 9Y\r\n\x1A");
  // The structure alone, then the lines back in.
  CopyOut(p, t.table, t.target, 0, false);
  EXPECT_EQ(AppendIn(p, t.target, t.work).resume, Resume::kNext);
  EXPECT_EQ(p.Detach().exit_code, 0);
  // The deletion mark does not survive the trip, so Baker comes back as an ordinary record. The
  // odd values return unchanged, and the reader shows byte 84h as the letter it is in the DOS code
  // page.
  EXPECT_EQ(ReadTable(data_ / "REBUILT.DBF"),
            "03 NAME:C8.0 AMOUNT:N7.2 GIVEN:D8.0 ACTIVE:L1.0\n"
            "  Abel    |  12.50|19960131|T\n"
            "  Baker   |  -3.00|20001231|F\n"
            "  Cain    |   0.00|        |?\n"
            "  D\u00e4rte   |9999.99|202402 9|Y\n");
  EXPECT_NE(Screen().find("4 records copied"), std::string::npos);
  EXPECT_NE(Screen().find("4 records added"), std::string::npos);
}

TEST_F(RunTime, AppendFromSdfTakesEachFieldFromItsColumnsAndLeavesShortLinesBlank) {
  // Columns are fixed by the field lengths: NAME takes characters 1 to 8, AMOUNT 9 to 15, GIVEN 16
  // to 23, ACTIVE 24. "Last without end" therefore splits into "Last wit", "hout en" and "d". A
  // field that begins with a control character stays blank, an empty line still makes a record,
  // and the last line needs neither line end nor 1Ah.
  MakeTable(data_ / "NEW.DBF", kMixedFields, {});
  WriteFile(data_ / "ME.XYZ",
            "Short\r\n"  // ends inside NAME
            "Whole     12.5019960131T\r\n"
            "Eight   x\tstuff\r\n"  // only the first character of a field decides
            "Nine    \tstuff\r\n"   // a control character where AMOUNT begins
            "Lone line feed\n"
            "\r\n"
            "Last without end");
  TransferCalls t = Names("NEW", "ME.XYZ");
  Program p(t.c, {{"A"}});
  Attach(p);
  EXPECT_EQ(AppendIn(p, t.table, t.work).resume, Resume::kNext);
  p.Detach();
  EXPECT_EQ(ReadTable(data_ / "NEW.DBF"),
            "03 NAME:C8.0 AMOUNT:N7.2 GIVEN:D8.0 ACTIVE:L1.0\n"
            "  Short   |       |        | \n"
            "  Whole   |  12.50|19960131|T\n"
            "  Eight   |x\tstuff|        | \n"
            "  Nine    |       |        | \n"
            "  Lone lin|e feed |        | \n"
            "          |       |        | \n"
            "  Last wit|hout en|d       | \n");
}

TEST_F(RunTime, AnEmptyTableGivesOnlyTheEndMarkAndCannotBeAppendedFrom) {
  MakeTable(data_ / "EMPTY.DBF", kMixedFields, {});
  TransferCalls t = Names("EMPTY", "ME.XYZ");
  Program p(t.c, {{"A"}});
  Attach(p);
  CopyOut(p, t.table, t.work, 3);
  EXPECT_EQ(ReadFile(data_ / "ME.XYZ"), "\x1A");
  // The file of the empty copy is the source here, holding nothing but the end mark. That is an
  // error and not an import of zero records, and the table must come out of it unchanged.
  const int53::CallOutcome outcome = AppendIn(p, t.table, t.work);
  EXPECT_EQ(outcome.resume, Resume::kProgramEnd);
  EXPECT_EQ(outcome.exit_code, Code(RunError::kNoLines));
  EXPECT_NE(Screen().find("No lines to append from - ME.XYZ"), std::string::npos);
  EXPECT_EQ(ReadTable(data_ / "EMPTY.DBF"), "03 NAME:C8.0 AMOUNT:N7.2 GIVEN:D8.0 ACTIVE:L1.0\n");
}

TEST_F(RunTime, CopyStructureLeavesMemoFieldsOutAndWritesNoRecords) {
  MakeTable(data_ / "DEFAULT.HLP",
            {{"NAME", 'C', 8, 0}, {"NOTES", 'M', 10, 0}, {"PLEDGE", 'N', 6, 0}},
            {" Abel    0000000001   100"}, 0x83);
  // A table with version byte 83h opens only with its memo file beside it, so one has to exist
  // even though the record's note is not read.
  WriteFile(data_ / "DEFAULT.DBT", std::string(512, '\0'));
  TransferCalls t = Names("DEFAULT.HLP", "x", "stew");
  Program p(t.c, {{"A"}});
  Attach(p);
  CopyOut(p, t.table, t.target, 0, false);
  p.Detach();
  // The name "stew" was given without an extension and in small letters and becomes STEW.DBF. With
  // the memo field gone, the copy has version byte 03h and needs no memo file.
  EXPECT_EQ(ReadTable(data_ / "STEW.DBF"), "03 NAME:C8.0 PLEDGE:N6.0\n");
}

TEST_F(RunTime, TablesOfOtherVersionsOrWithoutTheirMemoFileAreRefused) {
  struct Case {
    std::uint8_t version;
    bool memo_file;
    int exit_code;
    const char* said;
  } cases[] = {{0x83, false, Code(RunError::kFileNotFound), "The memo file of T.DBF is missing"},
               {0x02, false, Code(RunError::kNotATable), "not a valid DBF file - T.DBF"},
               {0x30, false, Code(RunError::kNotATable), "not a valid DBF file - T.DBF"},
               {0x83, true, 0, ""},
               {0x03, false, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    MakeTable(data_ / "T.DBF", {{"NAME", 'C', 4, 0}}, {" abcd"}, c.version);
    // Takes away the memo file of an earlier row. Removing a file that is not there is no error.
    fs::remove(data_ / "T.DBT");
    if (c.memo_file) WriteFile(data_ / "T.DBT", std::string(512, '\0'));
    TransferCalls t = Names("T", "x");
    Program p(t.c, {{"A"}});
    Attach(p);
    const int53::CallOutcome outcome = p.Call(F::kUseTable, Operands(0x43, t.table));
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    if (c.exit_code != 0) {
      EXPECT_NE(Screen().find(c.said), std::string::npos) << Screen();
    } else {
      // Only a program that is still running can detach; the refused ones were ended by their
      // error.
      p.Detach();
    }
  }
  TransferCalls t = Names("MISSING", "x");
  Program p(t.c, {{"A"}});
  Attach(p);
  // The extension is added before the search, so the message names MISSING.DBF although the
  // program said MISSING.
  EXPECT_EQ(p.Call(F::kUseTable, Operands(0x43, t.table)).exit_code, Code(RunError::kFileNotFound));
  EXPECT_NE(Screen().find("File not found - MISSING.DBF"), std::string::npos);
}

TEST_F(RunTime, SafetyAsksBeforeAnExistingFileIsOverwritten) {
  struct Case {
    bool safety;
    std::string keys;
    bool replaced;
    bool asked;
  } cases[] = {{true, "n", false, true}, {true, "y", true, true}, {false, "", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Both files are made anew for each answer, since the row that says yes replaces ME.XYZ.
    MakeTable(data_ / "STEW.DBF", kMixedFields, kMixedRecords);
    WriteFile(data_ / "ME.XYZ", "old contents");
    TransferCalls t = Names("STEW", "ME.XYZ");
    Program p(t.c, {{"A"}});
    // One key without Enter answers the question. In the row without SAFETY there are no keys at
    // all, so a question asked there would find its input at the end.
    Attach(p, c.keys);
    p.Call(F::kSetSafety, Operands(c.safety ? 0xFF : 0, 0));
    // CopyOut requires every call up to CLOSE DATABASES to succeed, so it also shows that
    // answering "n" is no run-time error: the copy runs through and the old file stays.
    CopyOut(p, t.table, t.work, 3);
    p.Detach();
    EXPECT_EQ(ReadFile(data_ / "ME.XYZ") == "old contents", !c.replaced);
    EXPECT_EQ(Screen().find("ME.XYZ already exists, overwrite it? (Y/N)") != std::string::npos,
              c.asked);
  }
}

TEST_F(RunTime, ScopesAndConditionsChooseTheRecordsCopied) {
  MakeTable(data_ / "STEW.DBF", kMixedFields, kMixedRecords);
  const std::string abel = "Abel      12.5019960131T\r\n";
  const std::string baker = "Baker     -3.0020001231F\r\n";
  const std::string cain = "Cain       0.00        ?\r\n";
  const std::string darte = "D\x84rte   9999.99202402 9Y\r\n";
  // `scope` is the code passed in AH and `number` its count or record number. A logical field is
  // true for T and for Y and not for "?", so FOR ACTIVE takes Abel and the last record. WHILE
  // ACTIVE ends at the first record that fails, which is Baker, and so takes Abel alone.
  struct Case {
    const char* what;
    std::uint8_t scope;
    double number;
    bool for_active, while_active;
    std::string lines;
  } cases[] = {
      {"ALL", 4, 0, false, false, abel + baker + cain + darte},
      {"NEXT 2", 5, 2, false, false, abel + baker},
      {"RECORD 3", 6, 3, false, false, cain},
      {"REST", 7, 0, false, false, abel + baker + cain + darte},
      {"FOR ACTIVE", 4, 0, true, false, abel + darte},
      {"WHILE ACTIVE", 4, 0, false, true, abel},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    TransferCalls names = Names("STEW", "ME.XYZ");
    const std::uint16_t number = names.c.Numeric(t.number, 3);
    // ACTIVE holds no value: it stands for the field of that name.
    Program p(names.c, {{"ACTIVE"}});
    Attach(p);
    p.Call(F::kSetSafety, Operands(0, 0));
    ASSERT_EQ(p.Call(F::kUseTable, Operands(0x43, names.table)).resume, Resume::kNext);
    // The FOR condition is the operand in AL and SI, the WHILE condition the one in AH and DI.
    // Kind 0 means that there is none; 46h with reference 0 is the variable ACTIVE.
    p.Call(F::kSetConditions, Operands(t.for_active ? 0x46 : 0, 0, t.while_active ? 0x46 : 0, 0));
    p.Call(F::kCopyBegin, [](int53::Registers& r) { r.SetCH(3); });
    ASSERT_EQ(p.Call(F::kSetScope,
                     [&](int53::Registers& r) {
                       r.SetAH(t.scope);
                       r.SetAL(0x43);
                       r.si = number;
                     })
                  .resume,
              Resume::kNext);
    p.Call(F::kCopyTarget, Operands(0x43, names.work));
    // A single step copies everything in the scope and then reports the end of the loop.
    EXPECT_EQ(p.Call(F::kCopyStep).resume, Resume::kPastLoopJump);
    EXPECT_EQ(p.Call(F::kCopyEnd).resume, Resume::kNext);
    p.Detach();
    EXPECT_EQ(ReadFile(data_ / "ME.XYZ"), t.lines + "\x1A");
  }
}

// Records go through the transfers in chunks and batches of thousands: a
// scope that ends inside one, and a damaged line inside one, leave nothing
// out and nothing over.
TEST_F(RunTime, LongTransfersTakeEveryRecordAcrossTheirChunks) {
  // None of these numbers is round in the others' terms: the scope ends one record after 17000 and
  // well before the end of the table, and the damaged line lies in the middle of the import.
  constexpr int kRecords = 20000, kNext = 17001, kDamaged = 9000;
  std::vector<std::string> records;
  std::string lines;
  for (int i = 1; i <= kRecords; ++i) {
    char name[9];
    // The letter, 7 digits and the closing NUL fill the 9 bytes exactly; the 8 characters are the
    // whole NAME field, so no padding is needed in the record.
    std::snprintf(name, sizeof name, "R%07d", i);
    records.push_back(std::string(" ") + name + "   1.0019960131T");
    if (i <= kNext) lines += std::string(name) + "   1.0019960131T\r\n";
  }
  MakeTable(data_ / "STEW.DBF", kMixedFields, records);
  MakeTable(data_ / "NEW.DBF", kMixedFields, {});
  TransferCalls t = Names("STEW", "ME.XYZ");
  const std::uint16_t next = t.c.Numeric(kNext, 5);
  Program p(t.c, {{"A"}});
  Attach(p);
  ASSERT_EQ(p.Call(F::kUseTable, Operands(0x43, t.table)).resume, Resume::kNext);
  p.Call(F::kSetConditions);
  p.Call(F::kCopyBegin, [](int53::Registers& r) { r.SetCH(3); });
  ASSERT_EQ(p.Call(F::kSetScope,
                   [&](int53::Registers& r) {
                     r.SetAH(5);  // NEXT
                     r.SetAL(0x43);
                     r.si = next;
                   })
                .resume,
            Resume::kNext);
  p.Call(F::kCopyTarget, Operands(0x43, t.work));
  EXPECT_EQ(p.Call(F::kCopyStep).resume, Resume::kPastLoopJump);
  EXPECT_EQ(p.Call(F::kCopyEnd).resume, Resume::kNext);
  p.Call(F::kCloseDatabases);
  EXPECT_EQ(ReadFile(data_ / "ME.XYZ"), lines + "\x1A");
  // The line's end damaged, the size kept: the import stops there with the
  // records before it added.
  std::string damaged = lines + "\x1A";
  damaged[std::size_t(kDamaged) * 26 - 1] = 'x';
  WriteFile(data_ / "ME.XYZ", damaged);
  const int53::CallOutcome outcome = AppendIn(p, t.target, t.work);
  EXPECT_EQ(outcome.resume, Resume::kProgramEnd);
  EXPECT_EQ(outcome.exit_code, Code(RunError::kCannotRead));
  const std::string table = ReadTable(data_ / "NEW.DBF");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), kDamaged);  // the header line, 8999 records
  EXPECT_NE(table.find("R0008999"), std::string::npos);
  // The damaged line itself must not have been added, not even in part.
  EXPECT_EQ(table.find("R0009000"), std::string::npos);
}

// A stored number is read as the table engine reads it into a record
// buffer: hexadecimal, "inf" and other texts that are no number as a whole
// are 0; an exponent counts in a field with decimals only.
TEST_F(RunTime, StoredNumbersAreReadAsTheEngineReadsThem) {
  MakeTable(data_ / "NUMS.DBF", {{"TAG", 'C', 2, 0}, {"AMOUNT", 'N', 7, 2}, {"WHOLE", 'N', 5, 0}},
            {" a    0x10  0x1", " b     inf  inf", " c     1e3  1e3",
             " d   16.00   16", " e 1000.00 1000", " f   -0.00   -0"});
  // `lines` lists the tags of the matching records. "1e3" is 1000 in AMOUNT, which has decimals,
  // but 0 in WHOLE, so record c changes sides between the two fields. "-0.00" and "-0" equal 0,
  // which puts f among the zeros.
  struct Case {
    const char* field;
    double number;
    std::string lines;
  } cases[] = {
      {"AMOUNT", 0, "a\r\nb\r\nf\r\n"},
      {"AMOUNT", 16, "d\r\n"},
      {"AMOUNT", 1000, "c\r\ne\r\n"},
      {"WHOLE", 0, "a\r\nb\r\nc\r\nf\r\n"},
      {"WHOLE", 1000, "e\r\n"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.field) + " = " + std::to_string(t.number));
    fs::remove(data_ / "OUT.TXT");  // SAFETY would ask
    TransferCalls names = Names("NUMS", "OUT.TXT");
    const std::uint16_t number = names.c.Numeric(t.number, 7, 2);
    // FOR field = number, its result in RESULT (slot 1).
    const std::uint16_t condition = names.c.Expression(
        {0x00, 7, 0x46, 0, 0, 0x43, static_cast<std::uint8_t>(number),
         static_cast<std::uint8_t>(number >> 8), 2, 0, 0xFF});
    // The first variable bears the field's name and holds no value, so reference 0 in the
    // condition stands for the field of the current record. RESULT gives the comparison a place
    // for its answer.
    Program p(names.c, {{t.field}, {"RESULT"}});
    Attach(p);
    ASSERT_EQ(p.Call(F::kUseTable, Operands(0x43, names.table)).resume, Resume::kNext);
    p.Call(F::kSetConditions, Operands(0x58, condition));
    p.Call(F::kCopyBegin, [](int53::Registers& r) { r.SetCH(3); });
    ASSERT_EQ(p.Call(F::kSetScope, Operands(0, 0, 4)).resume, Resume::kNext);
    p.Call(F::kCopyTarget, Operands(0x43, names.work));
    EXPECT_EQ(p.Call(F::kCopyStep).resume, Resume::kPastLoopJump);
    EXPECT_EQ(p.Call(F::kCopyEnd).resume, Resume::kNext);
    p.Detach();
    // SDF lines carry every field; the tag is enough to say which records.
    std::string tags;
    const std::string out = ReadFile(data_ / "OUT.TXT");
    // Goes from line start to line start; the bound ends the walk at the closing 1Ah, where fewer
    // than three characters are left. TAG is 2 characters wide, so a blank in the second place
    // means a tag of one letter.
    for (std::size_t at = 0; at + 2 < out.size(); at = out.find('\n', at) + 1)
      tags += out.substr(at, out[at + 1] == ' ' ? 1 : 2) + "\r\n";
    EXPECT_EQ(tags, t.lines);
  }
}

TEST_F(RunTime, ACopyThatDoesNotReachItsEndLeavesTheOldFileAsItWas) {
  MakeTable(data_ / "STEW.DBF", kMixedFields, kMixedRecords);
  WriteFile(data_ / "ME.XYZ", "old contents");
  TransferCalls t = Names("STEW", "ME.XYZ");
  for (const bool ended_by_detach : {true, false}) {
    SCOPED_TRACE(ended_by_detach);
    Program p(t.c, {{"A"}});
    Attach(p);
    p.Call(F::kSetSafety, Operands(0, 0));
    p.Call(F::kUseTable, Operands(0x43, t.table));
    p.Call(F::kCopyBegin, [](int53::Registers& r) { r.SetCH(3); });
    p.Call(F::kCopyTarget, Operands(0x43, t.work));
    // All records have been taken by now, and only the end call is missing. The old file must
    // survive even this late a break.
    EXPECT_EQ(p.Call(F::kCopyStep).resume, Resume::kPastLoopJump);
    if (ended_by_detach) {
      EXPECT_EQ(p.Detach().exit_code, 0);
    } else {
      // An error ends the program in the middle of its copy, the other way besides Detach for a
      // copy to be given up.
      EXPECT_EQ(p.Call(kUnknownCode).exit_code, Code(RunError::kUnknownCall));
    }
    Program next(t.c, {{"A"}});
    Attach(next);  // served once the first is over
    next.Detach();
    EXPECT_EQ(ReadFile(data_ / "ME.XYZ"), "old contents");
    // Compares the whole directory, so that a half-written work file left under some other name
    // would be found too. Sorting is needed because a directory is listed in no fixed order.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(data_)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ME.XYZ", "STEW.DBF", "screen.out"}));
  }
}

// The files the run time writes for a program: one that replaces another
// keeps the other's permission bits (a table the office shares stays
// shared, whatever the program's umask), a new one gets the program's
// umask as if the program had made it - never the run time's own 077.
TEST_F(RunTime, ARebuiltTableKeepsItsModeAndNewFilesFollowTheProgramsUmask) {
  // A new file gets 0666 without the bits of the program's umask: 002 gives 0664, 077 gives 0600,
  // 027 gives 0640. A replaced file keeps its old bits whatever the umask is, as the export with
  // 0660 does under 022, which would have made a new file 0644.
  struct Case {
    const char* what;
    mode_t program_umask;
    mode_t old_export;   // ME.XYZ before the run; 0: none
    const char* target;  // the table COPY STRUCTURE makes: STEW itself or a new one
    mode_t target_mode, export_mode;
  };
  const Case cases[] = {
      {"rebuilt in a shared directory", 002, 0, "STEW", 0664, 0664},
      {"rebuilt by a private program", 077, 0, "STEW", 0664, 0600},
      {"an older export replaced", 022, 0660, "STEW", 0664, 0660},
      {"a new table", 027, 0, "NEW", 0640, 0640},
  };
  // Another group of this user's, which the rebuilt table must keep.
  // (None but the user's own when the user is in no other group.)
  std::vector<gid_t> groups(64);
  // getgroups returns -1 when it fails, for instance for more than 64 groups. The lower bound of 0
  // turns that into an empty list and the test goes on with the user's own group.
  groups.resize(static_cast<std::size_t>(
      std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  gid_t other_group = getegid();
  for (gid_t group : groups) {
    if (group != getegid()) other_group = group;
  }
  // Root may give a file to any group, so a number beside its own serves when it is a member of no
  // other.
  if (other_group == getegid() && geteuid() == 0) other_group = getegid() + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the directory between the rows, because an ME.XYZ or NEW.DBF left by the last one
    // would count as an older file and pass its mode on.
    for (const auto& entry : fs::directory_iterator(data_)) fs::remove(entry.path());
    MakeTable(data_ / "STEW.DBF", kMixedFields, kMixedRecords);
    // Set explicitly, since the mode the file was created with depends on the umask of whoever
    // runs the tests.
    ASSERT_EQ(chmod((data_ / "STEW.DBF").c_str(), 0664), 0);
    // The owner is left alone (-1); only the group changes, which an ordinary user may do for a
    // group he belongs to.
    ASSERT_EQ(chown((data_ / "STEW.DBF").c_str(), static_cast<uid_t>(-1), other_group), 0);
    if (c.old_export != 0) {
      WriteFile(data_ / "ME.XYZ", "old contents");
      ASSERT_EQ(chmod((data_ / "ME.XYZ").c_str(), c.old_export), 0);
    }
    TransferCalls t = Names("STEW", "ME.XYZ", c.target);
    // Set after the old files are prepared and before the Attach, so that it acts as the program's
    // umask and does not touch the preparation.
    const mode_t saved_umask = umask(c.program_umask);
    Program p(t.c, {{"A"}});
    Attach(p);
    p.Call(F::kSetSafety, Operands(0, 0));
    CopyOut(p, t.table, t.work, 3);
    // With the target STEW the structure is copied over the very table it comes from, which leaves
    // it empty; the lines exported just before then fill it again. This is the rebuild whose mode
    // and group are checked below.
    CopyOut(p, t.table, t.target, 0, false);
    EXPECT_EQ(AppendIn(p, t.target, t.work).resume, Resume::kNext);
    EXPECT_EQ(p.Detach().exit_code, 0);
    umask(saved_umask);
    struct stat table {
    }, exported{};
    ASSERT_EQ(stat((data_ / (std::string(c.target) + ".DBF")).c_str(), &table), 0);
    ASSERT_EQ(stat((data_ / "ME.XYZ").c_str(), &exported), 0);
    EXPECT_EQ(table.st_mode & 07777, c.target_mode);
    EXPECT_EQ(exported.st_mode & 07777, c.export_mode);
    if (std::string(c.target) == "STEW") { EXPECT_EQ(table.st_gid, other_group); }
    EXPECT_NE(ReadTable(data_ / (std::string(c.target) + ".DBF")).find("Abel"), std::string::npos);
  }
}

TEST_F(RunTime, RunCommandDeletesThroughTheCommandInterpreter) {
  WriteFile(data_ / "ME.XYZ", "x");
  WriteFile(data_ / "a.tmp", "x");
  WriteFile(data_ / "B.TMP", "x");
  WriteFile(data_ / "KEEP.DBF", "x");
  Constants c;
  // The command text ends with a carriage return and extra NULs behind it. The run time takes the
  // command up to the return, as the quoted text in the error message checked below shows.
  const std::uint16_t del = c.Character("DEL ME.XYZ\r", 2);
  const std::uint16_t wild = c.Character("ERASE *.tmp\r", 2);
  const std::uint16_t missing = c.Character("DEL STW-WORK.DBF\r", 2);
  // An MS-DOS COMMAND.COM runs as our interpreter; a COMSPEC that names a
  // host program (ours, even) is an MS-DOS program of another name, and
  // one that names no file has no interpreter at all: the RUN cannot be
  // carried out, a run-time error the program's user sees.
  WriteFile(data_ / "COMMAND.COM", "MZ an MS-DOS program");
  const struct {
    const char* comspec;
    bool deletes;
  } cases[] = {{"", true},
               {"COMSPEC=COMMAND.COM", true},
               {"COMSPEC=" DOS_COMMAND, false},
               {"COMSPEC=NOSUCH.COM", false}};
  for (const auto& run : cases) {
    SCOPED_TRACE(run.comspec);
    WriteFile(data_ / "ME.XYZ", "x");
    WriteFile(data_ / "a.tmp", "x");
    WriteFile(data_ / "B.TMP", "x");
    std::vector<std::string> environment;
    // The empty case passes no environment string at all, so it covers a program without a COMSPEC
    // and not one with an empty value.
    if (*run.comspec != '\0') environment.push_back(run.comspec);
    Program p(c, {{"A"}}, {}, environment);
    Attach(p);
    if (run.deletes) {
      // The third command finds no file to delete. The interpreter says so on the screen, but the
      // program goes on: a command that fails is no run-time error, unlike an interpreter that
      // cannot be started.
      for (std::uint16_t command : {del, wild, missing}) {
        EXPECT_EQ(p.Call(F::kRunCommand, Operands(0x43, command)).resume, Resume::kNext);
      }
      p.Detach();
      EXPECT_NE(Screen().find("File not found"), std::string::npos);
    } else {
      const int53::CallOutcome outcome = p.Call(F::kRunCommand, Operands(0x43, del));
      EXPECT_EQ(outcome.resume, Resume::kProgramEnd);
      EXPECT_EQ(outcome.exit_code, Code(RunError::kNoInterpreter));
      EXPECT_NE(Screen().find("The command interpreter could not be started"), std::string::npos);
      EXPECT_NE(Screen().find("the command \"DEL ME.XYZ\""), std::string::npos) << Screen();
    }
    EXPECT_EQ(fs::exists(data_ / "ME.XYZ"), !run.deletes);
    // The pattern *.tmp takes a.tmp and B.TMP alike, since DOS names do not distinguish capital
    // and small letters.
    EXPECT_EQ(fs::exists(data_ / "a.tmp"), !run.deletes);
    EXPECT_EQ(fs::exists(data_ / "B.TMP"), !run.deletes);
    EXPECT_TRUE(fs::exists(data_ / "KEEP.DBF"));
  }
}

TEST_F(RunTime, StoppedWhileAProgramIsServedTheRunTimeKeepsEveryRecordItAdded) {
  MakeTable(data_ / "NEW.DBF", kMixedFields, {});
  WriteFile(data_ / "ME.XYZ", "Abel      12.5019960131T\r\nBaker     -3.0020001231F\r\n\x1A");
  TransferCalls t = Names("NEW", "ME.XYZ");
  Program p(t.c, {{"A"}});
  Attach(p);
  p.Call(F::kUseTable, Operands(0x43, t.table));
  p.Call(F::kAppendBegin, [&](int53::Registers& r) {
    r.SetAL(0x43);
    r.si = t.work;
    r.SetCH(3);
  });
  // Both records are in the table at this point as far as the program knows, but neither the end
  // of the append nor the closing of the table has been asked for.
  EXPECT_EQ(p.Call(F::kAppendStep).resume, Resume::kPastLoopJump);
  // Stopped before the program closes its table.
  EXPECT_EQ(RunProgram({XBASE_RUNTIME, "--stop"}), 0);
  // The program learns of the stop only through its next call, which ends it with the exit code
  // for a lost run time.
  EXPECT_EQ(p.Call(F::kAppendEnd).exit_code, int53::kExitRunTimeLost);
  EXPECT_FALSE(fs::exists(socket_dir_ + "/socket"));
  EXPECT_EQ(ReadTable(data_ / "NEW.DBF"),
            "03 NAME:C8.0 AMOUNT:N7.2 GIVEN:D8.0 ACTIVE:L1.0\n"
            "  Abel    |  12.50|19960131|T\n"
            "  Baker   |  -3.00|20001231|F\n");
  ASSERT_EQ(RunProgram({XBASE_RUNTIME}), 0);  // for the tests after this one
}

TEST_F(RunTime, TheCommandInterpreterDeletesByDosNamesAndSaysWhatWentWrong) {
  fs::create_directory(data_ / "sub");
  // `left` lists, in sorted order, every file that must remain after the command. A pattern
  // without a path acts on the current directory only, so ?.DBF takes A.DBF and leaves
  // sub/KEEP.DBF, and the extension in *.tmp matches X.TMP as well as y.tmp.
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string says;
    std::vector<std::string> left;
  } cases[] = {
      {{"/C", "DEL", "sub\\*.tmp"}, 0, "", {"A.DBF", "B.TXT", "sub/KEEP.DBF"}},
      {{"/c", "erase", "?.DBF"}, 0, "", {"B.TXT", "sub/KEEP.DBF", "sub/X.TMP", "sub/y.tmp"}},
      {{"/C", "DEL", "*.*"},
       1,
       "Are you sure (Y/N)?",
       {"A.DBF", "B.TXT", "sub/KEEP.DBF", "sub/X.TMP", "sub/y.tmp"}},
      {{"/C", "DEL", "NONE.TXT"},
       1,
       "File not found\n",
       {"A.DBF", "B.TXT", "sub/KEEP.DBF", "sub/X.TMP", "sub/y.tmp"}},
      {{"/C", "DEL", "nodir\\A.DBF"},
       1,
       "Path not found\n",
       {"A.DBF", "B.TXT", "sub/KEEP.DBF", "sub/X.TMP", "sub/y.tmp"}},
      {{"/C", "DEL"},
       2,
       "Required parameter missing\n",
       {"A.DBF", "B.TXT", "sub/KEEP.DBF", "sub/X.TMP", "sub/y.tmp"}},
      {{"/C", "DIR"},
       2,
       "Bad command or file name\n",
       {"A.DBF", "B.TXT", "sub/KEEP.DBF", "sub/X.TMP", "sub/y.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1] + (c.words.size() > 2 ? " " + c.words[2] : ""));
    // Written again for every row, because the rows before have deleted some of them.
    for (const char* name : {"A.DBF", "B.TXT", "sub/KEEP.DBF", "sub/X.TMP", "sub/y.tmp"}) {
      WriteFile(data_ / name, "x");
    }
    std::vector<std::string> args = {DOS_COMMAND};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::string out;
    const int saved_in = dup(0), null = open("/dev/null", O_RDONLY);
    // At the end of the input the question counts as refused: nothing is deleted and the exit code
    // is 1.
    dup2(null, 0);  // the question of *.* gets no answer
    EXPECT_EQ(RunProgram(args, &out), c.exit_code);
    dup2(saved_in, 0);
    close(saved_in);
    close(null);
    // The rows that expect nothing to be said have an empty text here, which is found in any
    // output, so they do not test for silence.
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
      if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), data_).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(RunTime, ASecondStartFindsTheRunTimeLoaded) {
  std::string out;
  // Being loaded already is no failure for the start command: it exits with 0, and the run time
  // that is there goes on serving.
  EXPECT_EQ(RunProgram({XBASE_RUNTIME}, &out), 0);
  EXPECT_EQ(out, "dBFast/DOS has already been loaded.\n");
}

TEST_F(RunTime, AProgramKilledInTheMiddleOfACallLeavesTheRunTimeToTheNext) {
  Constants c = StewardshipConstants();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Attaches with an input that never ends and waits in ACCEPT.
    int input[2];
    // The child holds the write end itself and never writes to it, so the input neither brings a
    // key nor ends. The child leaves only through _exit, so it does not run the test framework's
    // own end in a second process.
    if (pipe(input) != 0) _exit(1);
    dup2(input[0], 0);
    dup2(open("/dev/null", O_WRONLY), 1);
    Program program(c, StewardshipEntries(), StewardshipSlots());
    program.Attach();
    AcceptName(program);
    _exit(0);
  }
  // Time for the child to attach and reach the wait in ACCEPT before it is killed.
  usleep(300000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  Program program(c, StewardshipEntries(), StewardshipSlots());
  Attach(program, "\r");
  // The next program must get its Attach answered and its calls served as if the other had never
  // been. Its empty answer makes the condition at 032h true.
  EXPECT_EQ(AcceptName(program).resume, Resume::kNext);
  EXPECT_EQ(program.Call(F::kTestCondition, Operands(0x58, 0x032)).resume, Resume::kNext);
  EXPECT_EQ(program.regs.AL(), 1);
  program.Detach();
}

TEST_F(RunTime, ASecondProgramWaitsUntilTheFirstHasDetached) {
  Program first(StewardshipConstants(), StewardshipEntries(), StewardshipSlots());
  Attach(first);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(open("/dev/null", O_RDWR), 0);
    dup2(open("/dev/null", O_RDWR), 1);
    Program second(StewardshipConstants(), StewardshipEntries(), StewardshipSlots());
    second.Attach();
    // The result of the child goes out as its exit code: 0 only if it was attached and detached
    // without an error.
    _exit(second.attach_dx == int53::kAttachAnswer && second.Detach().exit_code == 0 ? 0 : 1);
  }
  usleep(300000);
  // waitpid with WNOHANG gives 0 while the child is running. A second Attach that was answered or
  // refused at once would have let the child exit long before.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);  // still waiting for its Attach
  // The waiting program must not disturb the first one, whose calls are still answered.
  EXPECT_EQ(first.Call(F::kTestCondition, Operands(0x43, 0x028)).resume, Resume::kNext);
  first.Detach();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A run time of the test's own listens once its process number is in the
// lock file.
void WaitUntilListening(const std::string& socket) {
  // Looks every 10 ms for up to 10 s. When the time is over it returns without a word, and the
  // caller's first connection then fails. The error is checked before the size because file_size
  // gives a huge number for a file that is missing.
  for (int i = 0; i < 1000; ++i) {
    std::error_code error;
    const auto written = fs::file_size(socket + ".lock", error);
    if (!error && written > 0) return;
    usleep(10000);
  }
}

// Sends an Attach by hand on a connection made by hand, with /dev/null as
// the program's input and output; whether the run time answered it (10 s).
bool AttachAnswered(int raw) {
  int53::ProgramMemory memory(4096);
  int53::Registers regs;
  regs.SetBH(int53::kAttachGroup);
  std::uint8_t request[int53::wire::kRequestSize];
  int53::wire::EncodeRequest(regs, request);
  const int saved_in = dup(0), saved_out = dup(1), null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  // SendAttach passes the process's current standard descriptors along with the memory, so
  // /dev/null has to be in place around exactly this call.
  const bool sent = int53::wire::SendAttach(raw, request, memory.Fd());
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  for (int fd : {saved_in, saved_out, null}) close(fd);
  struct timeval patience {
    10, 0
  };
  // Bounds the wait for the reply. When it expires, recv returns -1, which is not the size of a
  // reply, and the function gives false. A complete reply counts whatever it says, and the
  // connection stays open for the caller to close.
  setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::uint8_t reply[int53::wire::kReplySize];
  return sent && recv(raw, reply, sizeof reply, 0) == sizeof reply;
}

TEST_F(RunTime, AFailedAcceptOrReplyEndsOnlyThatProgram) {
  // A run time of its own whose host refuses its first accept and loses
  // its second reply (the first call after the first Attach).
  const std::string suite_socket = std::getenv(int53::wire::kSocketVariable);
  const std::string own_socket = socket_dir_ + "/faulty";
  setenv(int53::wire::kSocketVariable, own_socket.c_str(), 1);
  // The faults are set in a forked process, so they reach only the run time that runs there and
  // not the shared one or the test's own calls.
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    dup2(open("/dev/null", O_RDWR), 1);
    // The number says which call fails. The first accept4 does, and the second send, since the
    // first send is the answer to the Attach. Both objects have to live as long as StartServer
    // runs, which serves in this process until it is stopped.
    platform::host::FailingHostCall refused_accept(&platform::host::HostCalls::accept4, 1, ECONNABORTED);
    platform::host::FailingHostCall lost_reply(&platform::host::HostCalls::send, 2, EPIPE);
    _exit(runtime::StartServer(true));
  }
  WaitUntilListening(own_socket);
  Program first(StewardshipConstants(), StewardshipEntries(), StewardshipSlots());
  Attach(first);
  EXPECT_EQ(first.attach_dx, int53::kAttachAnswer);  // accepted on the second try
  const int53::CallOutcome lost = first.Call(F::kTestCondition, Operands(0x43, 0x028));
  // A lost reply looks to the program like a lost run time, so it ends with that exit code.
  EXPECT_EQ(lost.resume, Resume::kProgramEnd);
  EXPECT_EQ(lost.exit_code, int53::kExitRunTimeLost);
  Program next(StewardshipConstants(), StewardshipEntries(), StewardshipSlots());
  Attach(next);
  EXPECT_EQ(next.attach_dx, int53::kAttachAnswer);
  // The run time itself has survived the broken connection: a new program is attached and leaves
  // in the ordinary way.
  EXPECT_EQ(next.Detach().exit_code, int53::kExitDone);
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  setenv(int53::wire::kSocketVariable, suite_socket.c_str(), 1);
}

TEST_F(RunTime, AcceptsFailingForWantOfDescriptorsRestTheListenerAndServeTheHeld) {
  // A run time of its own whose accepts fail as when no descriptor is free
  // while `failing` is set; it counts them in memory shared with the test.
  struct Accepts {
    std::atomic<int> calls{0}, failed{0};
    std::atomic<bool> failing{false};
  };
  // A shared anonymous mapping made before the fork is the same memory in both processes. With an
  // ordinary variable the test could neither switch the fault on later nor read the counts.
  void* shared =
      mmap(nullptr, sizeof(Accepts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* accepts = new (shared) Accepts;
  const std::string suite_socket = std::getenv(int53::wire::kSocketVariable);
  const std::string own_socket = socket_dir_ + "/exhausted";
  const fs::path log = data_ / "runtime.log";
  setenv(int53::wire::kSocketVariable, own_socket.c_str(), 1);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    dup2(open("/dev/null", O_RDWR), 1);
    dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    platform::host::ScopedHostCall exhausted(
        &platform::host::HostCalls::accept4,
        [accepts](int fd, struct sockaddr* address, socklen_t* length, int flags) {
          // Counted whether or not it is made to fail, so the test can wait for the first accept
          // before it switches the fault on.
          ++accepts->calls;
          if (accepts->failing) {
            ++accepts->failed;
            errno = EMFILE;
            return -1;
          }
          return platform::host::RealHost().accept4(fd, address, length, flags);
        });
    _exit(runtime::StartServer(true));
  }
  WaitUntilListening(own_socket);
  // A connection taken while accepts work, that has not sent its Attach yet.
  const int held = int53::wire::ConnectUnchecked(own_socket);
  ASSERT_GE(held, 0);
  // Without this wait the fault could be set before the held connection was accepted, and it would
  // then be stuck in the backlog together with the other one.
  for (int i = 0; i < 1000 && accepts->calls == 0; ++i) usleep(10000);
  accepts->failing = true;
  // The kernel completes the connection as soon as the listener has room in its backlog, so
  // connecting succeeds although no accept does.
  const int queued = int53::wire::ConnectUnchecked(own_socket);  // left in the backlog
  ASSERT_GE(queued, 0);
  usleep(500000);
  // A loop that spun would have tried many thousands of times by now.
  const int failed = accepts->failed;
  // At least one try shows that the fault was met, at most 20 in half a second that the run time
  // pauses between tries.
  EXPECT_GE(failed, 1);
  EXPECT_LE(failed, 20);
  EXPECT_TRUE(AttachAnswered(held));  // served while the accepts fail
  close(held);
  accepts->failing = false;
  EXPECT_TRUE(AttachAnswered(queued));  // taken once an accept works again
  close(queued);
  // Stopped and waited for before the log is read, so that everything it had to say is in the
  // file.
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  setenv(int53::wire::kSocketVariable, suite_socket.c_str(), 1);
  munmap(shared, sizeof(Accepts));
  // Said once, however often it was tried, and said again when it mended.
  const std::string said = ReadFile(log);
  const std::string failure = "cannot accept a connection (Too many open files)";
  const std::size_t first = said.find(failure);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(failure, first + 1), std::string::npos) << said;
  EXPECT_NE(said.find("accepting connections again"), std::string::npos) << said;
}

// A stop whose signal comes after the run time's last look at it and just
// before its wait begins still ends that wait: a run time of the test's
// own sends itself SIGTERM as it enters the wait, and must end (with 0,
// its socket gone) with nothing more happening.
TEST_F(RunTime, AStopThatComesJustAsAWaitBeginsEndsTheWait) {
  // Where the signal is to arrive. The first is sent from the listen call, the other three from
  // the wait they name.
  enum class Wait { kStart, kConnection, kCall, kKey };
  struct Case {
    const char* name;
    Wait wait;
  };
  const Case cases[] = {
      {"the start, before the run time serves", Wait::kStart},
      {"the wait for a connection", Wait::kConnection},
      {"the wait for a program's call", Wait::kCall},
      {"the wait for a key of the program's input", Wait::kKey},
  };
  const std::string suite_socket = std::getenv(int53::wire::kSocketVariable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A name of its own: the lock file of the one before still holds a number.
    const std::string own_socket = socket_dir_ + "/stopped-" + std::to_string(&c - cases);
    setenv(int53::wire::kSocketVariable, own_socket.c_str(), 1);
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      dup2(open("/dev/null", O_RDWR), 1);
      // The wait for a call is the first wait on the connection after the
      // Attach is answered (the Attach itself may be there before any wait).
      bool attach_answered = false;
      platform::host::ScopedHostCall answered(
          &platform::host::HostCalls::send, [&](int fd, const void* bytes, size_t size, int flags) {
            attach_answered = true;
            return platform::host::RealHost().send(fd, bytes, size, flags);
          });
      platform::host::ScopedHostCall started(&platform::host::HostCalls::listen, [&](int fd, int backlog) {
        const int listening = platform::host::RealHost().listen(fd, backlog);
        // Raised once the socket listens but before the serving loop has been entered, so the loop
        // must notice a stop that came before it.
        if (c.wait == Wait::kStart) kill(getpid(), SIGTERM);
        return listening;
      });
      platform::host::ScopedHostCall signalled(
          &platform::host::HostCalls::ppoll, [&](struct pollfd* fds, nfds_t count,
                                       const struct timespec* timeout, const sigset_t* mask) {
            // Tells the waits apart by what is waited on. SO_ACCEPTCONN is nonzero for a listening
            // socket; for anything else, and when the query fails, the value stays 0. One
            // descriptor that listens is the wait for a connection, one that does not the wait for
            // a call, and two with standard input first the wait for a key.
            int listening = 0;
            socklen_t length = sizeof listening;
            getsockopt(fds[0].fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length);
            bool now = false;
            switch (c.wait) {
              case Wait::kStart: break;
              case Wait::kConnection: now = count == 1 && listening != 0; break;
              case Wait::kCall: now = count == 1 && listening == 0 && attach_answered; break;
              case Wait::kKey: now = count == 2 && fds[0].fd == STDIN_FILENO; break;
            }
            // Sent immediately before the real wait starts. ppoll takes the signal mask as part of
            // the call, which is what lets a signal that came in this gap end the wait.
            if (now) kill(getpid(), SIGTERM);
            return platform::host::RealHost().ppoll(fds, count, timeout, mask);
          });
      _exit(runtime::StartServer(true));
    }
    WaitUntilListening(own_socket);
    pid_t program = -1;
    // These two waits are reached only with a program attached; for the others nobody connects at
    // all.
    if (c.wait == Wait::kCall || c.wait == Wait::kKey) {
      program = fork();
      ASSERT_GE(program, 0);
      if (program == 0) {
        int input[2];  // keys that never come: the write end stays open
        if (pipe(input) != 0) _exit(2);
        dup2(input[0], 0);
        dup2(open("/dev/null", O_RDWR), 1);
        Program served(StewardshipConstants(), StewardshipEntries(), StewardshipSlots());
        if (served.Attach().resume != Resume::kNext) _exit(3);
        // For the wait for a call the program attaches and then does nothing, and for the wait for
        // a key it asks for a line it will never get. In both cases pause keeps the process alive
        // until the test ends it.
        if (c.wait == Wait::kKey) AcceptName(served);
        pause();
        _exit(0);
      }
    }
    // Generous: it should end at once.
    int status = 0;
    pid_t ended = 0;
    // Looks 3000 times at intervals of 10 ms, 30 s in all. A plain waitpid would hang the whole
    // test if the stop were missed.
    for (int i = 0; i < 3000 && ended == 0; ++i) {
      ended = waitpid(server, &status, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
      kill(server, SIGKILL);
      waitpid(server, &status, 0);
      ADD_FAILURE() << "the run time was still waiting 30 s after its stop";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_FALSE(fs::exists(own_socket));
    if (program > 0) {
      // 0 means that the program is still in its pause. If its pipe or its Attach had failed it
      // would have exited with 2 or 3, and the stop would not have been tested in the wait meant.
      EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the program could not attach";
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
    }
    setenv(int53::wire::kSocketVariable, suite_socket.c_str(), 1);
  }
}

TEST_F(RunTime, OnlyProgramsOfTheSameUserAreServed) {
  // The first number is the peer's user, the second the run time's own. Only the same number is
  // admitted, and root is no exception.
  EXPECT_TRUE(runtime::PeerAdmitted(1000, 1000));
  EXPECT_FALSE(runtime::PeerAdmitted(1001, 1000));
  EXPECT_FALSE(runtime::PeerAdmitted(0, 1000));
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  // The socket opened to everyone: the credential check alone refuses.
  chmod(socket_dir_.c_str(), 0755);
  // Opens both the directory and the socket, so that file permissions cannot be what turns the
  // other user away.
  chmod((socket_dir_ + "/socket").c_str(), 0777);
  // An Attach sent by hand: answered for this user, refused for another.
  auto attach_answered = [&] {
    int53::ProgramMemory memory(4096);
    int53::Registers regs;
    regs.SetBH(int53::kAttachGroup);
    std::uint8_t request[int53::wire::kRequestSize];
    int53::wire::EncodeRequest(regs, request);
    const int raw = int53::wire::ConnectUnchecked(socket_dir_ + "/socket");
    if (raw < 0 || !int53::wire::SendAttach(raw, request, memory.Fd())) return false;
    std::uint8_t reply[int53::wire::kReplySize];
    const bool answered = recv(raw, reply, sizeof reply, 0) == sizeof reply;
    close(raw);
    return answered;
  };
  {
    // The same hand-made Attach must succeed for this user first; otherwise a refusal further down
    // could simply mean that the request was malformed.
    const int saved_in = dup(0), saved_out = dup(1), null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    EXPECT_TRUE(attach_answered());
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    for (int fd : {saved_in, saved_out, null}) close(fd);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(open("/dev/null", O_RDWR), 0);
    dup2(open("/dev/null", O_RDWR), 1);
    // The group is given up before the user, because after setuid the process has no right to
    // change its group. Exit code 2 keeps a failed change apart from an Attach that was wrongly
    // answered, which gives 1.
    if (setgid(65534) != 0 || setuid(65534) != 0 || chdir("/") != 0) _exit(2);
    _exit(attach_answered() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Gives the directory back the mode mkdtemp made it with, for the tests that follow on the same
  // socket.
  chmod(socket_dir_.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

namespace {

// A program whose directory lies under no drive of its own environment's
// mapping is refused, whether or not the run time loaded a drive table
// for the program before it.
TEST_F(RunTime, AProgramInADirectoryOnNoDriveIsRefused) {
  fs::create_directory(data_ / "drive");
  // The program's environment maps drive C to the subdirectory, so its parent, where the other
  // program runs, is on no drive.
  const std::vector<std::string> env = {"DOS_DRIVE_C=" + (data_ / "drive").string()};
  // Two rounds, so that the refusal is also seen after the run time has already refused one
  // program and served another on the drive.
  for (int i = 0; i < 2; ++i) {
    fs::current_path(data_ / "drive");  // first a program on the drive, then one beside it
    Program on(StewardshipConstants(), StewardshipEntries(), StewardshipSlots(), env);
    Attach(on);
    on.Detach();
    fs::current_path(data_);
    Program beside(StewardshipConstants(), StewardshipEntries(), StewardshipSlots(), env);
    const int null = open("/dev/null", O_RDWR);
    const int saved_in = dup(0), saved_out = dup(1);
    dup2(null, 0);
    dup2(null, 1);
    // Program::Attach is called directly because the fixture's Attach requires the answer that
    // must not come here.
    beside.Attach();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    for (int fd : {saved_in, saved_out, null}) close(fd);
    EXPECT_NE(beside.attach_dx, int53::kAttachAnswer) << i;
  }
}

}  // namespace

namespace {

// Connections that never send their Attach hold up no program that does.
TEST_F(RunTime, SilentConnectionsDoNotDelayAProgramThatAttaches) {
  std::vector<int> silent;
  // If the run time waited for each in turn, 40 connections at 10 s would hold the program up for
  // 400 s. They stay open and silent until the program has come and gone.
  for (int i = 0; i < 40; ++i) {
    const int fd = int53::wire::ConnectUnchecked(socket_dir_ + "/socket");
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  // One at a time they would take 10 s each; the ctest timeout ends the wait.
  Program program(StewardshipConstants(), StewardshipEntries(), StewardshipSlots());
  Attach(program);
  program.Detach();
  for (int fd : silent) close(fd);
}

// The stop asks the process the kernel names for the socket, never one a
// file names; the start touches no file that is not its own socket.
TEST_F(RunTime, StopAndStartTrustNothingPlantedBesideTheSocket) {
  // An uninvolved process of the same user, which only waits. It would die of a stop signal sent
  // to it, so its being alive afterwards is the proof.
  const pid_t bystander = fork();
  ASSERT_GE(bystander, 0);
  if (bystander == 0) {
    pause();
    _exit(0);
  }
  // Replaces the number in the lock file by the bystander's, while the real run time is still
  // serving.
  WriteFile(socket_dir_ + "/socket.lock", std::to_string(bystander) + "\n");
  EXPECT_EQ(RunProgram({XBASE_RUNTIME, "--stop"}), 0);
  EXPECT_EQ(waitpid(bystander, nullptr, WNOHANG), 0);  // still alive
  kill(bystander, SIGKILL);
  waitpid(bystander, nullptr, 0);
  EXPECT_FALSE(fs::exists(socket_dir_ + "/socket"));

  const std::string saved = socket_dir_ + "/socket";
  // `place` is a function so that each obstacle is set up just before its turn. `keep` is empty
  // where there is no file to compare.
  struct Case {
    const char* what;
    std::function<std::string()> place;  // the socket path to try
    std::string keep;                    // a file that must stay as it is
  };
  const fs::path open_dir = data_ / "open";
  const Case cases[] = {
      {"a plain file under the socket's name",
       [&] {
         WriteFile(data_ / "sock", "mine");
         return (data_ / "sock").string();
       },
       (data_ / "sock").string()},
      {"a directory others may write",
       [&] {
         fs::create_directory(open_dir);
         // Set separately because the mode a directory is created with is cut by the umask.
         chmod(open_dir.c_str(), 0777);
         return (open_dir / "socket").string();
       },
       ""},
  };
  for (const Case& c : cases) {
    const std::string path = c.place();
    setenv(int53::wire::kSocketVariable, path.c_str(), 1);
    EXPECT_EQ(RunProgram({XBASE_RUNTIME}), runtime::kServerNoPlace) << c.what;
    if (!c.keep.empty()) { EXPECT_EQ(ReadFile(c.keep), "mine") << c.what; }
    // With no run time at that path, the stop has to say so and not act on what it finds there.
    EXPECT_EQ(RunProgram({XBASE_RUNTIME, "--stop"}), runtime::kServerNotRunning) << c.what;
  }
  setenv(int53::wire::kSocketVariable, saved.c_str(), 1);
  // The shared run time was really stopped above, so it is started again at its own path, after
  // the variable has been set back.
  ASSERT_EQ(RunProgram({XBASE_RUNTIME}), 0);  // for the tests after this one
}

// A socket at the run time's path that another program of the same user
// answers on stays that program's: the start refuses; one that no one
// answers on (a killed run time's) is removed and the run time starts.
TEST_F(RunTime, AStartTakesOnlyASocketNoOneAnswersOn) {
  const std::string saved = socket_dir_ + "/socket";
  const struct {
    const char* what;
    int type;
    bool listening;
  } cases[] = {
      {"a stream socket listening", SOCK_STREAM, true},
      {"a packet socket listening", SOCK_SEQPACKET, true},
      {"a socket left with no one on it", SOCK_SEQPACKET, false},
  };
  for (const auto& c : cases) {
    const std::string path = (data_ / "other.socket").string();
    // Closed on exec, so that the run time started further down does not inherit this socket.
    const int other = socket(AF_UNIX, c.type | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The copy includes the closing NUL. The path is a short one in the scratch directory, as it
    // has to fit the fixed array of a socket address.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (c.listening) {
      ASSERT_EQ(listen(other, 4), 0);
    } else {
      // Closing the descriptor does not remove the name that bind made, so what stays is a socket
      // file on which every connection is refused, as after a killed run time.
      close(other);
    }
    setenv(int53::wire::kSocketVariable, path.c_str(), 1);
    if (c.listening) {
      EXPECT_EQ(RunProgram({XBASE_RUNTIME}), runtime::kServerNoPlace) << c.what;
      const int probe = socket(AF_UNIX, c.type | SOCK_CLOEXEC, 0);
      // Connects as a client of the other program would. It succeeds only if the name still leads
      // to the listening socket, so it shows that the refused start neither removed nor replaced
      // it.
      EXPECT_EQ(connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
          << c.what << ": the other program still answers";
      close(probe);
      close(other);
    } else {
      // Started and stopped at this path only; the shared run time keeps serving at its own, which
      // is why nothing has to be restarted at the end.
      EXPECT_EQ(RunProgram({XBASE_RUNTIME}), 0) << c.what;
      EXPECT_EQ(RunProgram({XBASE_RUNTIME, "--stop"}), 0) << c.what;
    }
    fs::remove(path);
    // The lock file of the row before is taken away too, so each row begins with nothing beside
    // the socket.
    fs::remove(path + ".lock");
  }
  setenv(int53::wire::kSocketVariable, saved.c_str(), 1);
}

}  // namespace
