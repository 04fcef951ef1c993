// Program execution and the end of the program.
#include <fcntl.h>

#include <cerrno>

#include "platform/dos_internal.h"
#include "platform/exit_codes.h"
#include "platform/host.h"
#include "platform/tests/child.h"
#include "platform/tests/dos_fixture.h"

namespace {

// Puts the probe program on the scratch drive as bin/pkunzip.exe and tells it through the
// environment where to write. The tests start it under DOS names in either case and then read
// args.txt: its contents show what the child received, its absence that no probe ran.
class Exec : public ScratchDrive {
 protected:
  void SetUp() override {
    ScratchDrive::SetUp();
    fs::create_directory(root_ / "bin");
    fs::copy_file(DOS_PROBE, root_ / "bin" / "pkunzip.exe");
    setenv("PROBE_OUT", (root_ / "args.txt").c_str(), 1);
    setenv("PROBE_TOKEN", "inherited", 1);
  }
  // The variables belong to the whole test process, so they are cleared here or later tests and
  // their children would inherit them. PROBE_EXIT is set by one test only; unsetting a variable
  // that is not set does no harm.
  void TearDown() override {
    unsetenv("PROBE_OUT");
    unsetenv("PROBE_TOKEN");
    unsetenv("PROBE_EXIT");
    ScratchDrive::TearDown();
  }
};

TEST(ArgumentWords, SplitOnBlanksAndTabsOnly) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(dos::detail::ArgumentWords(""), Words{});
  EXPECT_EQ(dos::detail::ArgumentWords("   "), Words{});
  EXPECT_EQ(dos::detail::ArgumentWords(" -d  A:\\WYN.ZIP\tC:\\WYN\\ "),
            (Words{"-d", "A:\\WYN.ZIP", "C:\\WYN\\"}));
  // Quotes do not group: the blank inside them still splits, and each quote stays in its word.
  EXPECT_EQ(dos::detail::ArgumentWords("\"a b\""), (Words{"\"a", "b\""}));
}

TEST_F(Exec, ChildGetsTheWordsAndTheEnvironment) {
  int code = -1;
  // Nothing here may reach a shell: no variables, globbing, redirection or commands.
  ASSERT_EQ(dos::ExecProgram("\\BIN\\PKUNZIP.EXE", " -o  a;b $HOME `touch hit` >out * |x", &code),
            dos::kOk);
  EXPECT_EQ(code, 0);
  // One word to a line, in order: the backquoted command arrives as two plain words, and the
  // redirection as >out and *. The last line shows that PROBE_TOKEN was inherited.
  EXPECT_EQ(Get("args.txt"), "-o\na;b\n$HOME\n`touch\nhit`\n>out\n*\n|x\ntoken=inherited\n");
  EXPECT_FALSE(fs::exists(root_ / "out"));
  EXPECT_FALSE(fs::exists(root_ / "hit"));
}

TEST_F(Exec, ExitCodesAndProgramsThatCannotStart) {
  for (int want : {0, 3, 255}) {
    setenv("PROBE_EXIT", std::to_string(want).c_str(), 1);
    // Starts at a value no child can return, so a code left unwritten fails the comparison even
    // when 0 is wanted.
    int code = -1;
    ASSERT_EQ(dos::ExecProgram("bin\\pkunzip.exe", "", &code), dos::kOk);
    EXPECT_EQ(code, want);
  }
  Put("bin/plain.txt", "not a program");
  // The literal is in two pieces because E is a hex digit and would be taken into the \x7f escape.
  Put("bin/garbage.exe", "\x7f""ELF not for this host");
  // Execute permission lets the start get as far as the contents, so the error is kInvalidFormat
  // and not the kAccessDenied expected for plain.txt.
  fs::permissions(root_ / "bin" / "garbage.exe", fs::perms::owner_all);
  int code = -1;
  EXPECT_EQ(dos::ExecProgram("BIN\\NOSUCH.EXE", "", &code), dos::kFileNotFound);
  EXPECT_EQ(dos::ExecProgram("NODIR\\PKUNZIP.EXE", "", &code), dos::kPathNotFound);
  EXPECT_EQ(dos::ExecProgram("BIN", "", &code), dos::kAccessDenied);
  EXPECT_EQ(dos::ExecProgram("BIN\\PLAIN.TXT", "", &code), dos::kAccessDenied);
  EXPECT_EQ(dos::ExecProgram("BIN\\GARBAGE.EXE", "", &code), dos::kInvalidFormat);
  // The same program started above, so the injected EAGAIN is the only cause of this error.
  host::FailingHostCall busy(&host::HostCalls::spawn, 1, EAGAIN);
  EXPECT_EQ(dos::ExecProgram("BIN\\PKUNZIP.EXE", "", &code), dos::kNotEnoughMemory);
}

// MS-DOS programs without a stand-in end as refused, whatever their mark.
TEST_F(Exec, DosProgramsWithoutAStandIn) {
  Put("bin/dosprog.exe", "MZ\x90\0 an MS-DOS header");
  Put("bin/swapped.exe", "ZM an older mark");
  Put("bin/tool.com", "\xb4\x4c\xcd\x21");  // a .COM file has no mark at all
  for (const char* name : {"BIN\\DOSPROG.EXE", "bin\\swapped.exe", "BIN\\TOOL.COM"}) {
    int code = -1;
    EXPECT_EQ(dos::ExecProgram(name, "-o A", &code), dos::kOk) << name;
    // The call itself succeeds; the refusal shows only in the exit code.
    EXPECT_EQ(code, exit_code::kDosProgram) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "args.txt"));
}

// Each way out ends the whole process, so each runs in a child and is judged by its output and
// exit code. For 1001 the code is 1001 - 3 * 256 = 233.
TEST(ExitSteps, RunLatestFirstOnceOnEveryWayOut) {
  // New DOS files are made in capitals: the name is given so, and so removed.
  const std::string name = "DOS_PROBE_" + std::to_string(getpid());
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* out;
  } cases[] = {
      {{DOS_PROBE, "steps", "7"}, 7, "two\none\n"},
      {{DOS_PROBE, "steps", "1001"}, 233, "two\none\n"},  // the low eight bits
      {{DOS_PROBE, "return"}, 0, "two\none\n"},
      {{DOS_PROBE, "nested"}, 9, "two\none\n"},           // a step that ends the program itself
      {{DOS_PROBE, "return-file", name}, 0, "closed\n"},  // the layer still works from exit()
      {{DOS_PROBE, "delay"}, 143, "two\none\n"},          // a signal noted before a delay
      {{DOS_PROBE, "key"}, 143, "two\none\n"},  // a signal just as a key wait begins
  };
  for (const auto& c : cases) {
    ChildResult child = RunChild(c.args);
    EXPECT_EQ(child.out, c.out) << c.args[1];
    EXPECT_EQ(child.exit_code, c.exit_code) << c.args[1];
  }
  fs::remove(fs::path("/tmp") / name);
}

TEST(ExitSteps, RunOnTerminatingSignals) {
  const struct {
    int signal;
    int exit_code;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    // The signal waits for "ready", so it cannot strike while the child is still starting.
    ChildResult child = RunChild({DOS_PROBE, "signal"}, "ready\n", c.signal);
    EXPECT_EQ(child.out, "ready\ntwo\none\n") << c.signal;
    // The code is 128 plus the signal number, as 128 + 15 = 143 for SIGTERM. A child killed
    // outright by the signal would leave -1 here.
    EXPECT_EQ(child.exit_code, c.exit_code) << c.signal;
  }
}

// Spawned by hand because RunChild keeps the pipe's read end open, and this test needs it closed
// before the child starts.
TEST_F(Exec, AClosedOutputPipeDoesNotSkipTheSteps) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char probe[] = DOS_PROBE;
  char mode[] = "pipe";
  char* argv[] = {probe, mode, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, probe, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Fails if SIGPIPE killed the child instead of letting it exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  // Standard output leads nowhere here, so the evidence that the step ran is taken from the file.
  EXPECT_EQ(Get("args.txt"), "closed\n");
}

}  // namespace
