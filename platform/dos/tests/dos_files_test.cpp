// File services and the DOS error number of each cause.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/host/host.h"
#include "platform/dos/tests/dos_fixture.h"

namespace {

class Files : public ScratchDrive {};

// Names beneath a drive's root, resolved by the host's openat2 and, as on a
// host without it (ENOSYS) or one whose filter bars it (EPERM), by the
// layer's own walk a part at a time.
class Beneath : public Files, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    Files::SetUp();
    if (const int barred = GetParam(); barred != 0) {
      without_openat2_.emplace(&platform::host::HostCalls::openat2,
                               [barred](int, const char*, const struct open_how*, size_t) {
                                 errno = barred;
                                 return -1;
                               });
    }
  }
  std::optional<platform::host::ScopedHostCall<decltype(platform::host::HostCalls::openat2)>> without_openat2_;
};
INSTANTIATE_TEST_SUITE_P(Files, Beneath, ::testing::Values(0, ENOSYS, EPERM),
                         [](const auto& instance) -> std::string {
                           return instance.param == 0        ? "Openat2"
                                  : instance.param == ENOSYS ? "WalkWithoutOpenat2"
                                                             : "WalkWhereOpenat2IsBarred";
                         });

TEST_F(Files, WriteSeekAndReadWithCounts) {
  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateFile("TABLE.DBF", &file), dos::kOk);
  std::uint32_t done = 0;
  EXPECT_EQ(dos::WriteFile(file, "0123456789", 10, &done), dos::kOk);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(dos::WriteFile(file, "", 0, &done), dos::kOk);  // nothing written, nothing cut
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(dos::SeekFile(file, 4), dos::kOk);
  EXPECT_EQ(dos::WriteFile(file, "ab", 2, &done), dos::kOk);
  ASSERT_EQ(dos::SeekFile(file, 2), dos::kOk);
  char buffer[16] = {};
  EXPECT_EQ(dos::ReadFile(file, buffer, 16, &done), dos::kOk);  // short at the end, no error
  EXPECT_EQ(std::string(buffer, done), "23ab6789");
  EXPECT_EQ(dos::ReadFile(file, buffer, 16, &done), dos::kOk);
  EXPECT_EQ(done, 0u);

  const std::int64_t far = std::int64_t{5} << 30;  // beyond 32 bits
  ASSERT_EQ(dos::SeekFile(file, far), dos::kOk);
  EXPECT_EQ(dos::WriteFile(file, "z", 1, &done), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  dos::DirEntry entry;
  ASSERT_EQ(dos::FindEntry("table.dbf", &entry), dos::kOk);
  EXPECT_EQ(entry.size, static_cast<std::uint64_t>(far) + 1);
  EXPECT_FALSE(entry.directory);
  EXPECT_FALSE(entry.read_only);
  EXPECT_EQ(dos::DeleteFile("Table.Dbf"), dos::kOk);
  EXPECT_EQ(dos::FindEntry("TABLE.DBF", &entry), dos::kFileNotFound);
}

// Copies inside the host at the offsets given, the files' positions
// untouched; a host that cannot copy between the two files says so (1).
TEST_F(Files, CopyFileRangeSizeAndCommits) {
  dos::FileHandle from = dos::kNoFile, to = dos::kNoFile;
  std::uint32_t done32 = 0;
  ASSERT_EQ(dos::CreateFile("FROM.DAT", &from), dos::kOk);
  ASSERT_EQ(dos::WriteFile(from, "0123456789", 10, &done32), dos::kOk);
  ASSERT_EQ(dos::CreateFile("TO.DAT", &to), dos::kOk);
  ASSERT_EQ(dos::WriteFile(to, "abc", 3, &done32), dos::kOk);
  std::uint64_t done = 0, size = 0;
  EXPECT_EQ(dos::CopyFileRange(from, 4, to, 1, 100, &done), dos::kOk);
  EXPECT_EQ(done, 6u);  // short at the end of the source
  EXPECT_EQ(dos::FileSize(to, &size), dos::kOk);
  EXPECT_EQ(size, 7u);
  ASSERT_EQ(dos::WriteFile(to, "Z", 1, &done32), dos::kOk);  // after "abc": the position stayed
  EXPECT_EQ(dos::StartCommit(to), dos::kOk);
  {
    platform::host::FailingHostCall other(&platform::host::HostCalls::copy_file_range, 1, EXDEV);
    EXPECT_EQ(dos::CopyFileRange(from, 0, to, 0, 10, &done), dos::kInvalidFunction);
    EXPECT_EQ(done, 0u);
  }
  {
    platform::host::FailingHostCall full(&platform::host::HostCalls::copy_file_range, 1, ENOSPC);
    EXPECT_EQ(dos::CopyFileRange(from, 0, to, 0, 10, &done), dos::kWriteFault);
  }
  // A commit on a thread of its own gives what CommitFile gives.
  EXPECT_EQ(dos::AwaitCommit(dos::StartBackgroundCommit(to)), dos::kOk);
  {
    platform::host::FailingHostCall failing(&platform::host::HostCalls::fsync, 1, EIO);
    EXPECT_EQ(dos::AwaitCommit(dos::StartBackgroundCommit(to)), dos::kWriteFault);
  }
  EXPECT_EQ(dos::AwaitCommit(dos::StartBackgroundCommit(12345)), dos::kInvalidHandle);
  {
    // Commits started together run at once: one the disk holds up does not
    // hold up the next, on the threads kept from the commits before.
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    platform::host::ScopedHostCall held(&platform::host::HostCalls::fsync, [&](int) {
      if (calls++ == 0)
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    });
    dos::PendingCommit first = dos::StartBackgroundCommit(to);
    while (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dos::PendingCommit second = dos::StartBackgroundCommit(from);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!dos::CommitEnded(second) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(dos::CommitEnded(second));
    EXPECT_FALSE(dos::CommitEnded(first));
    release = true;
    EXPECT_EQ(dos::AwaitCommit(std::move(first)), dos::kOk);
    EXPECT_EQ(dos::AwaitCommit(std::move(second)), dos::kOk);
  }
  {
    // A background writer has the host start writing the file it was given,
    // on its own thread; ending it waits for the last write asked for.
    std::atomic<int> writes{0};
    std::atomic<bool> elsewhere{false};
    const std::thread::id own = std::this_thread::get_id();
    platform::host::ScopedHostCall counting(&platform::host::HostCalls::sync_file_range,
                                  [&](int fd, off_t, off_t, unsigned flags) {
                                    if (fd == to && flags == SYNC_FILE_RANGE_WRITE) ++writes;
                                    if (std::this_thread::get_id() != own) elsewhere = true;
                                    return 0;
                                  });
    dos::PendingWrites writes_to;
    dos::StartBackgroundWrite(writes_to, to);
    writes_to.reset();
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(elsewhere);
    for (int i = 0; i < 3; ++i) dos::StartBackgroundWrite(writes_to, to);
    writes_to.reset();  // the asks that came while a write was under way make one more
    EXPECT_GE(writes, 2);
    EXPECT_LE(writes, 4);
    dos::StartBackgroundWrite(writes_to, 12345);  // no such file: nothing started
    EXPECT_EQ(writes_to, nullptr);
  }
  EXPECT_EQ(dos::CloseFile(to), dos::kOk);
  EXPECT_EQ(dos::CloseFile(from), dos::kOk);
  std::ifstream in(root_ / "TO.DAT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a45Z789");
  EXPECT_EQ(dos::CopyFileRange(from, 0, to, 0, 1, &done), dos::kInvalidHandle);
  EXPECT_EQ(dos::FileSize(to, &size), dos::kInvalidHandle);
  EXPECT_EQ(dos::StartCommit(to), dos::kInvalidHandle);
}

TEST_F(Files, ErrorNumbersOfTheirCauses) {
  Put("file.txt");
  Put("locked.txt", "keep");
  fs::permissions(root_ / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(root_ / "dir");
  ASSERT_EQ(mkfifo((root_ / "PIPE.DBF").c_str(), 0600), 0);
  dos::FileHandle file = dos::kNoFile;
  dos::DirEntry entry;
  const struct {
    const char* what;
    dos::Word got;
    dos::Word want;
  } cases[] = {
      {"open missing file", dos::OpenFile("nosuch.dbf", &file), dos::kFileNotFound},
      {"open in missing dir", dos::OpenFile("nodir\\x.dbf", &file), dos::kPathNotFound},
      {"file as a directory", dos::OpenFile("file.txt\\x.dbf", &file), dos::kPathNotFound},
      {"missing drive", dos::OpenFile("Q:\\X.DBF", &file), dos::kPathNotFound},
      {"wild card", dos::OpenFile("*.DBF", &file), dos::kPathNotFound},
      {"open a directory", dos::OpenFile("DIR", &file), dos::kAccessDenied},
      // Not a plain file: refused at once, never waited on.
      {"open a FIFO", dos::OpenFile("pipe.dbf", &file), dos::kAccessDenied},
      {"read a FIFO", dos::OpenFileForReading("PIPE.DBF", &file), dos::kAccessDenied},
      {"empty a FIFO", dos::CreateFile("PIPE.DBF", &file), dos::kAccessDenied},
      {"read a device", dos::OpenFileForReading("C:\\DEV\\ZERO", &file), dos::kAccessDenied},
      {"open read-only", dos::OpenFile("LOCKED.TXT", &file), dos::kAccessDenied},
      {"empty read-only", dos::CreateFile("locked.txt", &file), dos::kAccessDenied},
      {"create a directory", dos::CreateFile("dir", &file), dos::kAccessDenied},
      {"create in missing dir", dos::CreateFile("nodir\\x", &file), dos::kPathNotFound},
      {"delete read-only", dos::DeleteFile("locked.txt"), dos::kAccessDenied},
      {"delete missing", dos::DeleteFile("nosuch"), dos::kFileNotFound},
      {"delete a directory", dos::DeleteFile("dir"), dos::kAccessDenied},
      {"make existing dir", dos::MakeDir("DIR"), dos::kAccessDenied},
      {"make over a file", dos::MakeDir("file.txt"), dos::kAccessDenied},
      {"make in missing dir", dos::MakeDir("nodir\\sub"), dos::kPathNotFound},
      {"find missing", dos::FindEntry("nosuch", &entry), dos::kFileNotFound},
      {"find in missing dir", dos::FindEntry("nodir\\x", &entry), dos::kPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(Get("locked.txt"), "keep");
  EXPECT_EQ(file, dos::kNoFile);
  ASSERT_EQ(dos::FindEntry("locked.txt", &entry), dos::kOk);
  EXPECT_TRUE(entry.read_only);
}

TEST_F(Files, HandlesNotOpenedHereAreInvalid) {
  char byte = 0;
  std::uint32_t done = 0;
  for (dos::FileHandle bad : {dos::kNoFile, 0, 1, 2, 999}) {
    EXPECT_EQ(dos::ReadFile(bad, &byte, 1, &done), dos::kInvalidHandle) << bad;
    EXPECT_EQ(dos::WriteFile(bad, &byte, 1, &done), dos::kInvalidHandle) << bad;
    EXPECT_EQ(dos::SeekFile(bad, 0), dos::kInvalidHandle) << bad;
    EXPECT_EQ(dos::CloseFile(bad), dos::kInvalidHandle) << bad;
  }
  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateFile("X", &file), dos::kOk);
  ASSERT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kInvalidHandle);
}

// DOS opens a running program's file like any other; the host refuses to
// open it for writing (ETXTBSY), so it is opened for reading instead.
TEST_F(Files, RunningProgramFileOpensForReading) {
  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateFile("RUV2TEP.EXE", &file), dos::kOk);
  std::uint32_t done = 0;
  ASSERT_EQ(dos::WriteFile(file, "MZ", 2, &done), dos::kOk);
  ASSERT_EQ(dos::CloseFile(file), dos::kOk);
  {
    platform::host::FailingHostCall busy(&platform::host::HostCalls::openat, 1, ETXTBSY);
    ASSERT_EQ(dos::OpenFile("RUV2TEP.EXE", &file), dos::kOk);
  }
  char buffer[2] = {};
  EXPECT_EQ(dos::ReadFile(file, buffer, 2, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "MZ");
  EXPECT_NE(dos::WriteFile(file, "x", 1, &done), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  {
    platform::host::FailingHostCall refused(&platform::host::HostCalls::openat, 1, EACCES, true);
    EXPECT_EQ(dos::OpenFile("RUV2TEP.EXE", &file), dos::kAccessDenied);  // no fallback for others
  }
}

// A new file under a name not yet taken, stamped with its time; a directory
// never opens as a file.
TEST_F(Files, NewFileAndItsTime) {
  Put("old.txt", "old");
  fs::create_directory(root_ / "dir");
  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateNewFile("new.tmp", &file), dos::kOk);
  std::uint32_t done = 0;
  ASSERT_EQ(dos::WriteFile(file, "new", 3, &done), dos::kOk);
  ASSERT_EQ(dos::SetFileTime(file, 631152000), dos::kOk);  // 1990-01-01 00:00 UTC
  ASSERT_EQ(dos::CloseFile(file), dos::kOk);
  struct ::stat info {};
  ASSERT_EQ(::stat((root_ / "NEW.TMP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 631152000);
  EXPECT_EQ(Get("NEW.TMP"), "new");
  const struct {
    const char* what;
    dos::Word got;
    dos::Word want;
  } cases[] = {
      {"create a taken name", dos::CreateNewFile("Old.Txt", &file), dos::kAccessDenied},
      {"create in a missing dir", dos::CreateNewFile("NODIR\\X", &file), dos::kPathNotFound},
      {"read a directory", dos::OpenFileForReading("DIR", &file), dos::kAccessDenied},
      {"stamp a bad handle", dos::SetFileTime(999, 0), dos::kInvalidHandle},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(Get("old.txt"), "old");
}

// Host failures at a chosen call, through the table of host calls.
TEST_F(Files, InjectedHostFailures) {
  Put("data.dbf", "0123456789");
  dos::FileHandle file = dos::kNoFile;
  {
    platform::host::FailingHostCall refuse(&platform::host::HostCalls::openat, 1, EMFILE);
    EXPECT_EQ(dos::OpenFile("DATA.DBF", &file), dos::kTooManyOpenFiles);
    EXPECT_EQ(dos::OpenFile("DATA.DBF", &file), dos::kOk);  // only the first call fails
    EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  }
  {
    platform::host::FailingHostCall refuse(&platform::host::HostCalls::openat, 1, EROFS);
    EXPECT_EQ(dos::CreateFile("NEW.DBF", &file), dos::kAccessDenied);
  }
  ASSERT_EQ(dos::OpenFile("data.dbf", &file), dos::kOk);
  char buffer[10];
  std::uint32_t done = 0;
  {
    platform::host::FailingHostCall fail(&platform::host::HostCalls::read, 1, EIO);
    EXPECT_EQ(dos::ReadFile(file, buffer, 10, &done), dos::kReadFault);
  }
  for (int error : {ENOSPC, EDQUOT, EIO}) {
    platform::host::FailingHostCall full(&platform::host::HostCalls::write, 1, error);
    EXPECT_EQ(dos::WriteFile(file, "abc", 3, &done), dos::kWriteFault) << error;
  }
  {
    // A partial write, then a full disk: the count says how much went out.
    int calls = 0;
    platform::host::ScopedHostCall partial(&platform::host::HostCalls::write,
                                 [&](int fd, const void* b, size_t n) -> ssize_t {
                                   if (++calls == 1)
                                     return platform::host::RealHost().write(fd, b, n < 4 ? n : 4);
                                   errno = ENOSPC;
                                   return -1;
                                 });
    ASSERT_EQ(dos::SeekFile(file, 0), dos::kOk);
    EXPECT_EQ(dos::WriteFile(file, "ABCDEFGH", 8, &done), dos::kWriteFault);
    EXPECT_EQ(done, 4u);
  }
  {
    platform::host::FailingHostCall fail(&platform::host::HostCalls::close, 1, EIO);
    EXPECT_EQ(dos::CloseFile(file), dos::kWriteFault);
    EXPECT_EQ(dos::CloseFile(file), dos::kInvalidHandle);  // released all the same
  }
  EXPECT_EQ(Get("data.dbf"), "ABCD456789");
  {
    platform::host::FailingHostCall fail(&platform::host::HostCalls::mkdirat, 1, ENOSPC);
    EXPECT_EQ(dos::MakeDir("SUB"), dos::kWriteFault);
  }
  {
    platform::host::FailingHostCall fail(&platform::host::HostCalls::unlinkat, 1, EBUSY);
    EXPECT_EQ(dos::DeleteFile("DATA.DBF"), dos::kAccessDenied);
  }
  {
    // A directory that cannot be searched while its name is looked up.
    platform::host::FailingHostCall fail(&platform::host::HostCalls::fdopendir, 1, EACCES);
    EXPECT_EQ(dos::OpenFile("Data.dbf", &file), dos::kAccessDenied);
  }
  {
    // The drive's directory disappears (a removed medium).
    platform::host::FailingHostCall gone(&platform::host::HostCalls::realpath, 1, ENOENT, true);
    dos::ReloadDrives();
    EXPECT_EQ(dos::SetCurrentDrive('D'), dos::kInvalidDrive);
    EXPECT_EQ(dos::OpenFile("D:\\DATA.DBF", &file), dos::kPathNotFound);
  }
}

// A read-only file system, for real: a read-only bind mount of the scratch
// directory in a mount namespace of this test process only. Needs root and
// mount rights; elsewhere the injected EROFS above stands in.
TEST_F(Files, ReadOnlyFileSystem) {
  Put("ro/ledger.dbf", "entries");
  const fs::path ro = root_ / "ro";
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "no mount rights here: " << std::strerror(errno);
  }
  dos::FileHandle file = dos::kNoFile;
  EXPECT_EQ(dos::OpenFile("RO\\LEDGER.DBF", &file), dos::kAccessDenied);
  EXPECT_EQ(dos::CreateFile("RO\\LEDGER.DBF", &file), dos::kAccessDenied);
  EXPECT_EQ(dos::CreateFile("RO\\NEW.DBF", &file), dos::kAccessDenied);
  EXPECT_EQ(dos::DeleteFile("RO\\LEDGER.DBF"), dos::kAccessDenied);
  EXPECT_EQ(dos::MakeDir("RO\\SUB"), dos::kAccessDenied);
  umount(ro.c_str());
  EXPECT_EQ(Get("ro/ledger.dbf"), "entries");
}

// A table written under a work name is put in place in one step.
TEST_F(Files, RenameReplacesInOneStepOnTheSameDrive) {
  Put("ledger.dbf", "old");
  Put("LEDGER.DB$", "new");
  fs::create_directory(root_ / "e");
  Map('E', root_ / "e");
  dos::ReloadDrives();
  EXPECT_EQ(dos::RenameFile("LEDGER.DB$", "LEDGER.DBF"), dos::kOk);
  EXPECT_EQ(Get("ledger.dbf"), "new");  // the existing entry's own name is kept
  EXPECT_FALSE(fs::exists(root_ / "LEDGER.DB$"));
  EXPECT_FALSE(fs::exists(root_ / "LEDGER.DBF"));
  Put("WORK.DB$", "w");
  struct Case {
    const char* from;
    const char* to;
    dos::Word result;
  };
  const Case cases[] = {
      {"NOSUCH.DB$", "X.DBF", dos::kFileNotFound},
      {"WORK.DB$", "E:\\X.DBF", dos::kNotSameDevice},
      {"WORK.DB$", "NODIR\\X.DBF", dos::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::RenameFile(c.from, c.to), c.result) << c.from;
  {
    platform::host::FailingHostCall full(&platform::host::HostCalls::renameat2, 1, ENOSPC);
    EXPECT_EQ(dos::RenameFile("WORK.DB$", "X.DBF"), dos::kWriteFault);
  }
  fs::permissions(root_ / "ledger.dbf", fs::perms::owner_read);
  EXPECT_EQ(dos::RenameFile("WORK.DB$", "LEDGER.DBF"), dos::kAccessDenied);
  EXPECT_EQ(Get("ledger.dbf"), "new");
}

TEST_F(Files, ReadOnlyFileOpensForReadingAndCommits) {
  Put("ledger.dbf", "entries");
  fs::permissions(root_ / "ledger.dbf", fs::perms::owner_read);
  dos::FileHandle file = dos::kNoFile;
  EXPECT_EQ(dos::OpenFile("LEDGER.DBF", &file), dos::kAccessDenied);
  ASSERT_EQ(dos::OpenFileForReading("LEDGER.DBF", &file), dos::kOk);
  char buffer[7];
  std::uint32_t done = 0;
  EXPECT_EQ(dos::ReadFile(file, buffer, 7, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "entries");
  EXPECT_NE(dos::WriteFile(file, "x", 1, &done), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(dos::OpenFileForReading("NOSUCH.DBF", &file), dos::kFileNotFound);

  ASSERT_EQ(dos::CreateFile("NEW.DBF", &file), dos::kOk);
  EXPECT_EQ(dos::CommitFile(file), dos::kOk);
  {
    platform::host::FailingHostCall fail(&platform::host::HostCalls::fsync, 1, EIO);
    EXPECT_EQ(dos::CommitFile(file), dos::kWriteFault);
  }
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(dos::CommitFile(file), dos::kInvalidHandle);
}

// Every write resolves beneath its drive's root: E: is a directory below
// the scratch root, OUT beside it lies outside.
TEST_P(Beneath, NoNameLeadsOutOfTheDrive) {
  fs::create_directories(root_ / "drive" / "real");
  fs::create_directories(root_ / "out");
  Put("out/KEEP.TXT", "outside");
  Map('E', root_ / "drive");
  dos::ReloadDrives();
  fs::create_directory_symlink(root_ / "out", root_ / "drive" / "away");  // leads out
  fs::create_directory_symlink("real", root_ / "drive" / "near");        // stays inside
  fs::create_directory_symlink(root_ / "drive" / "real", root_ / "drive" / "abs");
  fs::create_symlink(root_ / "out" / "KEEP.TXT", root_ / "drive" / "file.txt");
  fs::create_symlink("/nonexistent/nowhere", root_ / "drive" / "gone.txt");

  dos::FileHandle file = dos::kNoFile;
  const struct {
    const char* name;
    dos::Word created;      // by CreateFile
    dos::Word created_new;  // by CreateNewFile, the name with an X added
  } creates[] = {
      // matched without regard to case, and still refused
      {"E:\\AWAY\\NEW.TXT", dos::kOutsideDrive, dos::kOutsideDrive},
      {"E:\\away\\KEEP.TXT", dos::kOutsideDrive, dos::kOutsideDrive},
      {"E:\\FILE.TXT", dos::kOutsideDrive, dos::kOk},  // a file link out of the drive
      {"E:\\GONE.TXT", dos::kOutsideDrive, dos::kOk},  // one leading nowhere
      {"E:\\NEAR\\ONE.TXT", dos::kOk, dos::kOk},
      {"E:\\ABS\\TWO.TXT", dos::kOk, dos::kOk},
  };
  for (const auto& c : creates) {
    EXPECT_EQ(dos::CreateFile(c.name, &file), c.created) << c.name;
    if (file != dos::kNoFile) dos::CloseFile(file);
    EXPECT_EQ(dos::CreateNewFile(std::string(c.name) + "X", &file), c.created_new) << c.name;
    if (file != dos::kNoFile) dos::CloseFile(file);
  }
  EXPECT_EQ(dos::CreateNewFile("E:\\FILE.TXT", &file), dos::kAccessDenied);  // never through it
  EXPECT_EQ(dos::MakeDir("E:\\AWAY\\SUB"), dos::kOutsideDrive);
  EXPECT_EQ(dos::DeleteFile("E:\\AWAY\\KEEP.TXT"), dos::kOutsideDrive);
  EXPECT_EQ(dos::OpenFile("E:\\FILE.TXT", &file), dos::kOutsideDrive);
  EXPECT_EQ(dos::RenameFile("E:\\NEAR\\ONE.TXT", "E:\\AWAY\\ONE.TXT"), dos::kOutsideDrive);
  EXPECT_TRUE(fs::exists(root_ / "drive" / "real" / "ONE.TXT"));
  EXPECT_TRUE(fs::exists(root_ / "drive" / "real" / "TWO.TXT"));
  // Nor does a read, a search or a lock.
  dos::FileHandle reading = dos::kNoFile;
  EXPECT_EQ(dos::OpenFileForReading("E:\\AWAY\\KEEP.TXT", &reading), dos::kOutsideDrive);
  EXPECT_EQ(dos::OpenFileForReading("E:\\FILE.TXT", &reading), dos::kOutsideDrive);
  std::vector<std::string> found;
  EXPECT_EQ(dos::FindFiles("E:\\AWAY\\*.*", &found), dos::kOutsideDrive);
  EXPECT_EQ(dos::LockDirectory("E:\\AWAY", &reading), dos::kOutsideDrive);
  EXPECT_EQ(dos::ChangeDir("E:\\AWAY"), dos::kOutsideDrive);
  // Links that stay inside work for reading too, relative or absolute, one
  // with ".." among them too.
  fs::create_directory_symlink("../real", root_ / "drive" / "real" / "round");
  Put("drive/real/READ.TXT", "inside");
  for (const char* name : {"E:\\NEAR\\READ.TXT", "E:\\ABS\\READ.TXT",
                           "E:\\NEAR\\ROUND\\READ.TXT"}) {
    EXPECT_EQ(dos::OpenFileForReading(name, &reading), dos::kOk) << name;
    dos::CloseFile(reading);
  }
  // A link at a name is replaced or removed itself, never what it points at.
  EXPECT_EQ(dos::RenameFile("E:\\NEAR\\ONE.TXT", "E:\\FILE.TXT"), dos::kOk);
  EXPECT_EQ(dos::DeleteFile("E:\\GONE.TXT"), dos::kOk);
  EXPECT_FALSE(fs::is_symlink(root_ / "drive" / "file.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "drive" / "gone.txt")));
  EXPECT_EQ(Get("out/KEEP.TXT"), "outside");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_ / "out"), {}).size(), 1u);
}

// A directory held open: its check beneath the root is made once, its
// entries are found as names are everywhere, and a file written without a
// name appears only when it is named.
TEST_P(Beneath, HeldDirectoryFindsAndNamesRelativeToIt) {
  fs::create_directories(root_ / "drive" / "real");
  fs::create_directories(root_ / "out");
  Map('E', root_ / "drive");
  dos::ReloadDrives();
  fs::create_directory_symlink(root_ / "out", root_ / "drive" / "away");
  fs::create_directory_symlink("real", root_ / "drive" / "near");
  fs::create_symlink(root_ / "out" / "KEEP.TXT", root_ / "drive" / "file.txt");
  fs::create_symlink("nowhere", root_ / "drive" / "gone.txt");
  Put("out/KEEP.TXT", "outside");
  Put("drive/real/old.txt", "old");

  dos::Directory held;
  EXPECT_EQ(dos::OpenDirectory("E:\\AWAY", &held), dos::kOutsideDrive);
  EXPECT_EQ(dos::OpenDirectory("E:\\NOSUCH", &held), dos::kPathNotFound);
  ASSERT_EQ(dos::OpenDirectory("E:\\NEAR", &held), dos::kOk);
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntryIn(held, "OLD.TXT", &entry), dos::kOk);
  EXPECT_EQ(entry.size, 3u);
  EXPECT_EQ(dos::FindEntryIn(held, "NEW.TXT", &entry), dos::kFileNotFound);
  EXPECT_EQ(dos::FindEntryIn(held, "SUB\\NEW.TXT", &entry), dos::kPathNotFound);

  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateUnnamedFile(held, &file), dos::kOk);
  std::uint32_t done = 0;
  EXPECT_EQ(dos::WriteFile(file, "new", 3, &done), dos::kOk);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_ / "drive" / "real"), {}).size(), 1u);
  EXPECT_EQ(dos::NameUnnamedFile(held, file, "old.txt"), dos::kAccessDenied);  // in any case
  EXPECT_EQ(dos::NameUnnamedFile(held, file, "new.txt"), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(Get("drive/real/NEW.TXT"), "new");
  EXPECT_EQ(Get("drive/real/old.txt"), "old");
  EXPECT_EQ(dos::FindEntryIn(held, "New.Txt", &entry), dos::kOk);
  dos::CloseDirectory(held);
  EXPECT_EQ(dos::FindEntryIn(held, "NEW.TXT", &entry), dos::kPathNotFound);

  // At the drive's root: a file link leading out is refused (what it leads
  // to is not looked at); one leading nowhere is no file; both names are
  // taken.
  ASSERT_EQ(dos::OpenDirectory("E:\\", &held), dos::kOk);
  EXPECT_EQ(dos::FindEntryIn(held, "FILE.TXT", &entry), dos::kOutsideDrive);
  EXPECT_EQ(dos::FindEntryIn(held, "GONE.TXT", &entry), dos::kFileNotFound);
  ASSERT_EQ(dos::CreateUnnamedFile(held, &file), dos::kOk);
  EXPECT_EQ(dos::NameUnnamedFile(held, file, "GONE.TXT"), dos::kAccessDenied);
  EXPECT_EQ(dos::NameUnnamedFile(held, file, "FILE.TXT"), dos::kAccessDenied);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  {
    platform::host::FailingHostCall refused(&platform::host::HostCalls::openat, 1, EOPNOTSUPP);
    EXPECT_EQ(dos::CreateUnnamedFile(held, &file), dos::kInvalidFunction);
  }
  dos::CloseDirectory(held);
  EXPECT_EQ(Get("out/KEEP.TXT"), "outside");
  EXPECT_TRUE(fs::is_symlink(root_ / "drive" / "gone.txt"));
}

// A part of a directory's name swapped for a link out of the drive between
// the check of the name and the opening of the directory (here by the host
// call that resolves the name): the directory is refused, and nothing the
// held directory then writes, names, replaces or makes leaves the drive.
TEST_P(Beneath, ALinkPlantedAfterTheCheckLeadsNoWriteOutOfTheDrive) {
  fs::create_directories(root_ / "drive" / "a" / "b");
  fs::create_directories(root_ / "out" / "b");
  Map('E', root_ / "drive");
  dos::ReloadDrives();
  // Moves drive/a aside and plants the link drive/a -> out in its place.
  auto plant = [this] {
    fs::rename(root_ / "drive" / "a", root_ / "drive" / "aside");
    fs::create_directory_symlink(root_ / "out", root_ / "drive" / "a");
  };
  dos::Directory held;
  {
    // Planted once B is found in A, before the directory is opened.
    bool planted = false;
    platform::host::ScopedHostCall checked(
        &platform::host::HostCalls::fstatat, [&](int dir, const char* path, struct ::stat* info, int flags) {
          const int found = platform::host::RealHost().fstatat(dir, path, info, flags);
          if (!planted && std::string(path) == "b") {
            plant();
            planted = true;
          }
          return found;
        });
    EXPECT_EQ(dos::OpenDirectory("E:\\A\\B", &held), dos::kOutsideDrive);
    EXPECT_TRUE(planted);
  }
  // Held before the link is planted: every named write stays where it was.
  fs::remove(root_ / "drive" / "a");
  fs::rename(root_ / "drive" / "aside", root_ / "drive" / "a");
  Put("drive/a/b/OLD.TXT", "old");
  ASSERT_EQ(dos::OpenDirectory("E:\\A\\B", &held), dos::kOk);
  plant();
  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateNewFileIn(held, "work.$01", &file), dos::kOk);
  std::uint32_t done = 0;
  EXPECT_EQ(dos::WriteFile(file, "new", 3, &done), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(dos::CreateNewFileIn(held, "WORK.$01", &file), dos::kAccessDenied);
  EXPECT_EQ(dos::RenameIn(held, "WORK.$01", "old.txt"), dos::kOk);  // over OLD.TXT
  EXPECT_EQ(dos::MakeDirIn(held, "SUB"), dos::kOk);
  EXPECT_EQ(dos::MakeDirIn(held, "sub"), dos::kAccessDenied);
  EXPECT_EQ(dos::RenameIn(held, "OLD.TXT", "SUB"), dos::kAccessDenied);  // a directory stays
  EXPECT_EQ(dos::DeleteIn(held, "NONE.TXT"), dos::kFileNotFound);
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntryIn(held, "WORK.$01", &entry), dos::kFileNotFound);
  dos::CloseDirectory(held);
  EXPECT_EQ(Get("drive/aside/b/OLD.TXT"), "new");
  EXPECT_TRUE(fs::is_directory(root_ / "drive" / "aside" / "b" / "SUB"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_ / "drive" / "aside" / "b"), {})
                .size(),
            2u);
  EXPECT_TRUE(fs::is_empty(root_ / "out" / "b"));
  ASSERT_EQ(dos::OpenDirectory("E:\\ASIDE\\B", &held), dos::kOk);
  EXPECT_EQ(dos::DeleteIn(held, "Old.Txt"), dos::kOk);
  dos::CloseDirectory(held);
  EXPECT_FALSE(fs::exists(root_ / "drive" / "aside" / "b" / "OLD.TXT"));
}

TEST_F(Files, OneLockPerDirectory) {
  fs::create_directory(root_ / "sub");
  dos::FileHandle first = dos::kNoFile, second = dos::kNoFile;
  ASSERT_EQ(dos::LockDirectory("", &first), dos::kOk);
  EXPECT_EQ(dos::LockDirectory("", &second), dos::kLockViolation);
  EXPECT_EQ(second, dos::kNoFile);
  EXPECT_EQ(dos::LockDirectory("SUB", &second), dos::kOk);  // another directory
  dos::UnlockDirectory(second);
  dos::UnlockDirectory(first);
  EXPECT_EQ(dos::LockDirectory("D:\\", &first), dos::kOk);  // free again
  dos::UnlockDirectory(first);
  EXPECT_EQ(dos::LockDirectory("NODIR", &first), dos::kPathNotFound);
  EXPECT_TRUE(fs::is_empty(root_ / "sub"));
}

}  // namespace
