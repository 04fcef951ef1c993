// Drives, current directories and DOS names on the host tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/dos/tests/dos_fixture.h"

namespace {

class Names : public ScratchDrive {};

// Each drive's root is held open while the drives are known. A program
// that closes descriptors it does not know of (the run time's start into
// the background) may close it, and the number may then be another
// file's: reading the drives again leaves that file open.
TEST_F(Names, ReadingTheDrivesAgainClosesOnlyTheRootsHeld) {
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntry("NOSUCH", &entry), dos::kFileNotFound);  // the drives are read
  int root = -1;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(fd.path(), error) == root_ &&
        (fcntl(std::stoi(fd.path().filename()), F_GETFL) & O_PATH) != 0)
      root = std::stoi(fd.path().filename());
  }
  ASSERT_GE(root, 0);
  ASSERT_EQ(close(root), 0);
  Put("other.txt");
  const int other = open((root_ / "other.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(other, root);  // the lowest number free
  struct ::stat before {}, after {};
  ASSERT_EQ(fstat(other, &before), 0);
  dos::ReloadDrives();
  EXPECT_EQ(dos::FindEntry("OTHER.TXT", &entry), dos::kOk);
  // Still open, and still that file (a closed number would be taken again).
  ASSERT_EQ(fstat(other, &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "another's descriptor was closed";
  close(other);
}

TEST_F(Names, LookupIgnoresCaseComponentByComponent) {
  Put("ledger.dbf", "ledger");
  Put("Church/Sub/Data.Txt", "deep");
  EXPECT_EQ(ReadAll("LEDGER.DBF"), "ledger");
  EXPECT_EQ(ReadAll("d:\\CHURCH\\sub\\DATA.TXT"), "deep");
  EXPECT_EQ(ReadAll("church/SUB/data.txt"), "deep");
}

TEST_F(Names, ExactCaseWinsThenTheFirstInByteOrder) {
  Put("Abc", "mixed");
  Put("abc", "small");
  Put("ABC", "capitals");
  EXPECT_EQ(ReadAll("Abc"), "mixed");
  EXPECT_EQ(ReadAll("abc"), "small");
  EXPECT_EQ(ReadAll("aBc"), "capitals");  // "ABC" < "Abc" < "abc"
}

// The listing kept for lookups that ignore case follows every change: this
// layer's own and the host's, each right after a lookup.
TEST_F(Names, LookupsSeeEachChangeOfTheDirectory) {
  dos::FileHandle file = dos::kNoFile;
  const auto create = [&](const char* name) {
    ASSERT_EQ(dos::CreateFile(name, &file), dos::kOk) << name;
    ASSERT_EQ(dos::CloseFile(file), dos::kOk);
  };
  const auto found = [](const char* name) {
    dos::DirEntry entry;
    return dos::FindEntry(name, &entry) == dos::kOk;
  };
  Put("one.txt");
  EXPECT_TRUE(found("ONE.TXT"));
  create("two.txt");  // made here as TWO.TXT
  EXPECT_TRUE(found("Two.Txt"));
  Put("three.TXT");  // made by the host just after a lookup
  EXPECT_TRUE(found("THREE.TXT"));
  fs::remove(root_ / "one.txt");
  EXPECT_FALSE(found("ONE.TXT"));
  create("four.txt");
  fs::rename(root_ / "FOUR.TXT", root_ / "five.txt");  // the host renames our new file
  EXPECT_FALSE(found("Four.Txt"));
  EXPECT_TRUE(found("FIVE.TXT"));
  ASSERT_EQ(dos::RenameFile("FIVE.TXT", "SIX.TXT"), dos::kOk);
  EXPECT_FALSE(found("Five.txt"));
  EXPECT_TRUE(found("six.txt"));
  ASSERT_EQ(dos::DeleteFile("six.txt"), dos::kOk);
  Put("Six.Txt");  // the host makes the name again, in its own case
  EXPECT_TRUE(found("SIX.TXT"));
  EXPECT_EQ(ReadAll("six.txt"), "x");
}

// A program that holds a directory's lock keeps a listing per directory at
// and below it: new names alternating between two directories list each
// once, not once a name. Without the lock, or once it is given back, every
// search lists again and sees the host's own changes. No host watch is made
// for any of it (its teardown would hold the program at its exit).
TEST_F(Names, ListingsAreKeptUnderTheDirectorysLock) {
  fs::create_directory(root_ / "a");
  fs::create_directory(root_ / "b");
  int listed = 0;
  platform::host::ScopedHostCall count(&platform::host::HostCalls::fdopendir, [&listed](int fd) {
    ++listed;
    return platform::host::RealHost().fdopendir(fd);
  });
  dos::FileHandle file = dos::kNoFile;
  const auto create = [&](int names) {
    for (int i = 0; i < names; ++i) {
      const std::string name = std::string(i % 2 ? "b\\" : "a\\") + "f" + std::to_string(i);
      ASSERT_EQ(dos::CreateFile(name, &file), dos::kOk) << name;
      ASSERT_EQ(dos::CloseFile(file), dos::kOk);
    }
  };
  create(20);
  EXPECT_EQ(listed, 20);  // no lock: each new name lists its directory
  dos::FileHandle lock = dos::kNoFile;
  ASSERT_EQ(dos::LockDirectory("", &lock), dos::kOk);
  listed = 0;
  create(200);
  EXPECT_EQ(listed, 2);  // a and b once each, the listings read before the lock not trusted
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntry("B\\F1", &entry), dos::kOk);
  EXPECT_EQ(dos::FindEntry("b\\NEW", &entry), dos::kFileNotFound);
  EXPECT_EQ(listed, 3);  // and the root once, for "B"
  dos::UnlockDirectory(lock);
  Put("a/Other.txt");  // the host's own change, seen once the lock is given back
  EXPECT_EQ(dos::FindEntry("A\\OTHER.TXT", &entry), dos::kOk);
  EXPECT_EQ(listed, 5);  // the root and a again

  for (const auto& descriptor : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    EXPECT_NE(fs::read_symlink(descriptor.path(), error).string(), "anon_inode:inotify");
  }
}

TEST_F(Names, NewFilesAndDirectoriesAreMadeInCapitals) {
  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateFile("new.dbf", &file), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_TRUE(fs::exists(root_ / "NEW.DBF"));
  EXPECT_FALSE(fs::exists(root_ / "new.dbf"));

  EXPECT_EQ(dos::MakeDir("target"), dos::kOk);
  EXPECT_TRUE(fs::is_directory(root_ / "TARGET"));

  fs::create_directory(root_ / "data");  // an existing name keeps its host case
  ASSERT_EQ(dos::CreateFile("DATA\\tepsetup.dbf", &file), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_TRUE(fs::exists(root_ / "data" / "TEPSETUP.DBF"));

  Put("old.dbf", "old");  // creating over an existing file empties that file
  ASSERT_EQ(dos::CreateFile("OLD.DBF", &file), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(Get("old.dbf"), "");
  EXPECT_FALSE(fs::exists(root_ / "OLD.DBF"));
}

TEST_F(Names, ExpandGivesTheCapitalisedFullName) {
  fs::create_directories(root_ / "home" / "church");
  ASSERT_EQ(dos::ChangeDir("home\\church"), dos::kOk);
  const struct {
    const char* name;
    const char* full;
  } cases[] = {
      {"ledger.dbf", "D:\\HOME\\CHURCH\\LEDGER.DBF"},
      {"", "D:\\HOME\\CHURCH"},
      {".\\x\\..\\y.txt", "D:\\HOME\\CHURCH\\Y.TXT"},
      {"..\\setup.dbf", "D:\\HOME\\SETUP.DBF"},
      {"/a/b", "D:\\A\\B"},
      {"d:..\\..\\..\\..", "D:\\"},
      {"\\..\\..\\top.dbf", "D:\\TOP.DBF"},
      {"c:\\usr\\..\\..", "C:\\"},
      {"C:TMP\\\\X", "C:\\TMP\\X"},
  };
  for (const auto& c : cases) {
    std::string full;
    EXPECT_EQ(dos::ExpandName(c.name, &full), dos::kOk) << c.name;
    EXPECT_EQ(full, c.full) << c.name;
  }
  std::string full = "unchanged";
  EXPECT_EQ(dos::ExpandName("q:\\x", &full), dos::kPathNotFound);
  EXPECT_EQ(dos::ExpandName("a*.dbf", &full), dos::kPathNotFound);
  EXPECT_EQ(full, "unchanged");
}

// The full name ExpandName gives (the engine opens every table by it) is
// the file the short name is: the parts that retrace the current
// directory's way are its own host directories, even where another
// directory above differs from one only in case, and none of the
// directories above is listed to find them.
TEST_F(Names, TheCurrentDirectorysFullNameLeadsToIt) {
  Put("Books/year/F.TXT", "current");
  Put("BOOKS/year/F.TXT", "other");
  Put("Books/year/SUB/G.TXT", "below");
  Put("Books/OTHER.TXT", "beside");
  ASSERT_EQ(dos::ChangeDir("Books\\year"), dos::kOk);
  std::string full;
  ASSERT_EQ(dos::ExpandName("F.TXT", &full), dos::kOk);
  ASSERT_EQ(full, "D:\\BOOKS\\YEAR\\F.TXT");
  int listed = 0;
  platform::host::ScopedHostCall count(&platform::host::HostCalls::fdopendir, [&listed](int fd) {
    ++listed;
    return platform::host::RealHost().fdopendir(fd);
  });
  const struct {
    const char* name;
    const char* contents;
  } cases[] = {
      {"F.TXT", "current"},
      {"D:\\BOOKS\\YEAR\\F.TXT", "current"},
      {"\\books\\Year\\F.TXT", "current"},
      {"..\\..\\BOOKS\\YEAR\\F.TXT", "current"},
      {"..\\YEAR\\SUB\\G.TXT", "below"},
      {"D:\\BOOKS\\OTHER.TXT", "beside"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.name), c.contents) << c.name;
  EXPECT_EQ(listed, 0);
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntry("D:\\BOOKS\\YEAR", &entry), dos::kOk);
  EXPECT_TRUE(entry.directory);
  // Past the current directory's way, names are looked up as ever.
  EXPECT_EQ(ReadAll("D:\\BOOKS\\YEAR\\SUB\\G.TXT"), "below");
  EXPECT_EQ(dos::FindEntry("D:\\BOOKS\\YEAR\\NOSUCH\\G.TXT", &entry), dos::kPathNotFound);
}

TEST_F(Names, DotDotNeverLeavesTheDriveRoot) {
  fs::create_directory(root_ / "inner");
  Map('E', root_ / "inner");
  Put("secret.txt", "outside E:");
  dos::ReloadDrives();
  ASSERT_EQ(dos::ChangeDir("E:\\..\\.."), dos::kOk);
  EXPECT_EQ(dos::CurrentDrive(), 'E');
  EXPECT_EQ(dos::CurrentDir('E'), "\\");
  EXPECT_EQ(fs::current_path(), root_ / "inner");
  dos::FileHandle file = dos::kNoFile;
  EXPECT_EQ(dos::OpenFile("..\\secret.txt", &file), dos::kFileNotFound);
  EXPECT_EQ(dos::OpenFile("E:\\..\\..\\SECRET.TXT", &file), dos::kFileNotFound);
  EXPECT_EQ(file, dos::kNoFile);
}

TEST_F(Names, StartsOnTheDeepestMappedRootAroundTheWorkingDirectory) {
  fs::create_directories(root_ / "Books" / "Year");
  Map('F', root_ / "Books");
  fs::current_path(root_ / "Books" / "Year");
  dos::ReloadDrives();
  EXPECT_EQ(dos::CurrentDrive(), 'F');
  EXPECT_EQ(dos::CurrentDir('F'), "\\YEAR");
  EXPECT_EQ(dos::CurrentDir('D'), "\\");
  std::string full;
  EXPECT_EQ(dos::ExpandName("x", &full), dos::kOk);
  EXPECT_EQ(full, "F:\\YEAR\\X");
  // C: is the host root when it is not mapped.
  EXPECT_EQ(dos::ExpandName("C:\\tmp", &full), dos::kOk);
  EXPECT_EQ(full, "C:\\TMP");
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntry("c:\\TMP", &entry), dos::kOk);
  EXPECT_TRUE(entry.directory);
}

TEST_F(Names, EachDriveKeepsItsCurrentDirectory) {
  fs::create_directories(root_ / "d1" / "sub");
  fs::create_directories(root_ / "e1" / "deep");
  Map('E', root_ / "e1");
  dos::ReloadDrives();
  ASSERT_EQ(dos::CurrentDrive(), 'D');
  ASSERT_EQ(dos::ChangeDir("d1\\SUB"), dos::kOk);
  EXPECT_EQ(fs::current_path(), root_ / "d1" / "sub");
  EXPECT_EQ(dos::CurrentDir('D'), "\\D1\\SUB");

  ASSERT_EQ(dos::ChangeDir("e:\\DEEP"), dos::kOk);  // a leading drive becomes current
  EXPECT_EQ(dos::CurrentDrive(), 'E');
  EXPECT_EQ(dos::CurrentDir('E'), "\\DEEP");
  EXPECT_EQ(fs::current_path(), root_ / "e1" / "deep");

  ASSERT_EQ(dos::SetCurrentDrive('d'), dos::kOk);  // back where D: was left
  EXPECT_EQ(fs::current_path(), root_ / "d1" / "sub");
  std::string full;
  EXPECT_EQ(dos::ExpandName("E:file", &full), dos::kOk);
  EXPECT_EQ(full, "E:\\DEEP\\FILE");

  EXPECT_EQ(dos::ChangeDir(".."), dos::kOk);
  EXPECT_EQ(dos::CurrentDir('D'), "\\D1");
  EXPECT_EQ(fs::current_path(), root_ / "d1");
}

TEST_F(Names, MissingDrivesAndDirectories) {
  Put("file.txt");
  const fs::path before = fs::current_path();
  EXPECT_EQ(dos::SetCurrentDrive('Q'), dos::kInvalidDrive);  // unmapped, not C:
  EXPECT_EQ(dos::ChangeDir("q:\\"), dos::kInvalidDrive);
  EXPECT_EQ(dos::SetCurrentDrive('1'), dos::kInvalidDrive);
  EXPECT_EQ(dos::ChangeDir("nosuch"), dos::kPathNotFound);
  EXPECT_EQ(dos::ChangeDir("file.txt"), dos::kPathNotFound);
  EXPECT_EQ(dos::ChangeDir("nosuch\\.."), dos::kPathNotFound);
  EXPECT_EQ(dos::CurrentDrive(), 'D');
  EXPECT_EQ(fs::current_path(), before);

  Map('G', root_ / "gone");  // mapped to a directory that is not there
  dos::ReloadDrives();
  EXPECT_EQ(dos::SetCurrentDrive('G'), dos::kInvalidDrive);
}

TEST_F(Names, AWorkingDirectoryUnderNoRootIsRefused) {
  std::string problem;
  EXPECT_TRUE(dos::WorkingDirectoryOnDrive(&problem));
  fs::create_directories(root_ / "other");
  fs::create_directories(root_ / "elsewhere");
  Map('C', root_ / "other");
  Map('D', root_ / "other");
  fs::current_path(root_ / "elsewhere");
  dos::ReloadDrives();
  ASSERT_FALSE(dos::WorkingDirectoryOnDrive(&problem));
  const std::string other = (root_ / "other").string();
  EXPECT_NE(problem.find("The working directory " + (root_ / "elsewhere").string()),
            std::string::npos)
      << problem;
  EXPECT_NE(problem.find("C: is " + other + ", D: is " + other), std::string::npos) << problem;
}

}  // namespace
