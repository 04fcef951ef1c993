// Program execution and the end of the program.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/dos_internal.h"
#include "platform/dos/exit_codes.h"
#include "platform/host/host.h"
#include "platform/dos/tests/child.h"
#include "platform/dos/tests/dos_fixture.h"

namespace {

class Exec : public ScratchDrive {
 protected:
  void SetUp() override {
    ScratchDrive::SetUp();
    fs::create_directory(root_ / "bin");
    setenv("PROBE_OUT", (root_ / "args.txt").c_str(), 1);
    setenv("PROBE_TOKEN", "inherited", 1);
  }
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
  EXPECT_EQ(dos::detail::ArgumentWords("\"a b\""), (Words{"\"a", "b\""}));
}

TEST_F(Exec, ChildGetsTheWordsAndTheEnvironment) {
  int code = -1;
  // Nothing here may reach a shell: no variables, globbing, redirection or commands.
  ASSERT_EQ(dos::ExecHostProgram(DOS_PROBE, " -o  a;b $HOME `touch hit` >out * |x", &code),
            dos::kOk);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Get("args.txt"), "-o\na;b\n$HOME\n`touch\nhit`\n>out\n*\n|x\ntoken=inherited\n");
  EXPECT_FALSE(fs::exists(root_ / "out"));
  EXPECT_FALSE(fs::exists(root_ / "hit"));
}

TEST_F(Exec, ExitCodesAndProgramsThatCannotStart) {
  for (int want : {0, 3, 255}) {
    setenv("PROBE_EXIT", std::to_string(want).c_str(), 1);
    int code = -1;
    ASSERT_EQ(dos::ExecHostProgram(DOS_PROBE, "", &code), dos::kOk);
    EXPECT_EQ(code, want);
  }
  Put("bin/pkunzip.exe", "MZ");
  int code = -1;
  EXPECT_EQ(dos::ExecProgram("BIN\\NOSUCH.EXE", "", &code), dos::kFileNotFound);
  EXPECT_EQ(dos::ExecProgram("NODIR\\PKUNZIP.EXE", "", &code), dos::kPathNotFound);
  EXPECT_EQ(dos::ExecProgram("BIN", "", &code), dos::kAccessDenied);
  platform::host::FailingHostCall busy(&platform::host::HostCalls::spawn, 1, EAGAIN);
  EXPECT_EQ(dos::ExecProgram("BIN\\PKUNZIP.EXE", "", &code), dos::kNotEnoughMemory);
}

// Nothing on a drive runs as a host program, whatever it holds: PKUNZIP.EXE
// and COMMAND.COM start our own tools, any other name is refused as an
// MS-DOS program, and what is no plain file of the drive is refused at
// once, never opened (a FIFO would hold the start).
TEST_F(Exec, NothingOnADriveRunsAsAHostProgram) {
  Put("out/sh", "#!/bin/sh\ntouch ran\n");
  fs::create_directories(root_ / "drive" / "bin");
  Map('E', root_ / "drive");
  dos::ReloadDrives();
  const std::string script = "#!/bin/sh\ntouch " + (root_ / "ran").string() + "\n";
  const struct {
    const char* file;      // below E:\BIN, made by `make`
    const char* contents;  // nullptr: made otherwise (link, FIFO, directory)
    const char* started;   // our program that starts, or nullptr
    dos::Word result;
    int exit_code;
  } cases[] = {
      {"PKUNZIP.EXE", "MZ\x90\0 an MS-DOS program", "pkunzip", dos::kOk, 0},
      {"pkunzip.exe", "\x7f" "ELF a host program", "pkunzip", dos::kOk, 0},
      {"COMMAND.COM", script.c_str(), "dos-command", dos::kOk, 0},
      {"LINKED/PKUNZIP.EXE", nullptr, "pkunzip", dos::kOk, 0},  // a link inside the drive
      {"OUT/PKUNZIP.EXE", nullptr, nullptr, dos::kOutsideDrive, 0},  // a link to a host shell
      {"FIFO/PKUNZIP.EXE", nullptr, nullptr, dos::kAccessDenied, 0},
      {"DIR/PKUNZIP.EXE", nullptr, nullptr, dos::kAccessDenied, 0},
      {"DOSPROG.EXE", "MZ an MS-DOS program", nullptr, dos::kOk, exit_code::kDosProgram},
      {"TOOL.COM", "\xb4\x4c\xcd\x21", nullptr, dos::kOk, exit_code::kDosProgram},
      {"RUN.SH", script.c_str(), nullptr, dos::kOk, exit_code::kDosProgram},
      {"HOST.EXE", "\x7f" "ELF a host program", nullptr, dos::kOk, exit_code::kDosProgram},
  };
  for (const auto& c : cases) {
    const fs::path file = root_ / "drive" / "bin" / c.file;
    fs::create_directories(file.parent_path());
    const std::string kind = file.parent_path().filename();
    if (c.contents != nullptr) {
      Put(fs::relative(file, root_), c.contents);
      fs::permissions(file, fs::perms::owner_all);
    } else if (kind == "LINKED") {
      Put("drive/bin/REAL.EXE", script);
      fs::create_symlink("../REAL.EXE", file);
    } else if (kind == "OUT") {
      fs::create_symlink(root_ / "out" / "sh", file);
    } else if (kind == "FIFO") {
      ASSERT_EQ(mkfifo(file.c_str(), 0755), 0);
    } else {
      fs::create_directory(file);
    }
    std::string started;
    platform::host::ScopedHostCall spawn(
        &platform::host::HostCalls::spawn,
        [&](pid_t* pid, const char* path, char* const argv[], char* const envp[]) {
          started = path;
          return platform::host::RealHost().spawn(pid, "/bin/true", argv, envp);
        });
    int code = -1;
    const std::string name = "E:\\BIN\\" + std::string(c.file);
    EXPECT_EQ(dos::ExecProgram(name, "-o A", &code), c.result) << c.file;
    if (c.result == dos::kOk) {
      EXPECT_EQ(code, c.exit_code) << c.file;
    }
    EXPECT_EQ(started, c.started ? dos::OwnProgramPath(c.started) : "") << c.file;
    EXPECT_FALSE(fs::exists(root_ / "ran")) << c.file;
  }
}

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
    ChildResult child = RunChild({DOS_PROBE, "signal"}, "ready\n", c.signal);
    EXPECT_EQ(child.out, "ready\ntwo\none\n") << c.signal;
    EXPECT_EQ(child.exit_code, c.exit_code) << c.signal;
  }
}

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
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(Get("args.txt"), "closed\n");
}

}  // namespace
