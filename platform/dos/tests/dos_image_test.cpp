// Drives backed by diskette images: every DOS service on a name, a file
// or a held directory of an image drive reads and writes the image, which
// mtools reads back and fsck.fat finds clean; DOS_START puts a program on
// an image drive; a numbered set of images changes diskettes.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/tests/dos_fixture.h"
#include "platform/dos/tests/fat_oracle.h"

namespace {

class PlatformImageDrive : public ScratchDrive {
 protected:
  void SetUp() override {
    ScratchDrive::SetUp();
    if (!fat_oracle::Available()) GTEST_SKIP() << "mtools or dosfstools missing";
  }
  void TearDown() override {
    unsetenv("DOS_START");
    ScratchDrive::TearDown();
  }
  // A 1.44 MB image under the scratch root, holding the files given (mtools names).
  std::string Image(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                    const std::vector<std::string>& directories = {}) {
    const std::string image = (root_ / name).string();
    EXPECT_EQ(fat_oracle::Tool({"mkfs.fat", "-C", image, "1440"}).status, 0);
    for (const std::string& dir : directories)
      EXPECT_EQ(fat_oracle::Tool({"mmd", "-i", image, dir}).status, 0);
    for (const auto& [to, bytes] : files) {
      Put("source.bin", bytes);
      EXPECT_EQ(fat_oracle::Tool({"mcopy", "-i", image, (root_ / "source.bin").string(), to}).status, 0);
    }
    fs::remove(root_ / "source.bin");
    return image;
  }
  std::string Mtype(const std::string& image, const std::string& name) {
    return fat_oracle::Tool({"mtype", "-i", image, name}).out;
  }
  void ExpectClean(const std::string& image) {
    const fat_oracle::Run run = fat_oracle::Fsck(image);
    EXPECT_EQ(run.status, 0) << run.out;
  }
  std::string ReadName(const std::string& name) {
    dos::FileHandle file = dos::kNoFile;
    EXPECT_EQ(dos::OpenFileForReading(name, &file), dos::kOk) << name;
    std::string text(100000, '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(dos::ReadFile(file, text.data(), static_cast<std::uint32_t>(text.size()), &done), dos::kOk);
    EXPECT_EQ(dos::CloseFile(file), dos::kOk);
    text.resize(done);
    return text;
  }
  dos::Word WriteName(const std::string& name, const std::string& bytes) {
    dos::FileHandle file = dos::kNoFile;
    if (dos::Word error = dos::CreateFile(name, &file); error != dos::kOk) return error;
    std::uint32_t done = 0;
    const dos::Word error =
        dos::WriteFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    const dos::Word closed = dos::CloseFile(file);
    return error != dos::kOk ? error : closed;
  }
};

TEST_F(PlatformImageDrive, ReadsNamesFilesAndSearches) {
  const std::string image =
      Image("WYN55.IMG", {{"::/WYN.ZIP", std::string(5000, 'z')}, {"::/WYN.X01", "licensed\r\n"},
                          {"::/SUB/DEEP.TXT", "deep"}, {"::/Long name.text", "long"}},
            {"::/SUB"});
  Map('A', image);
  dos::ReloadDrives();
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntry("A:WYN.X01", &entry), dos::kOk);
  EXPECT_EQ(entry.size, 10u);
  EXPECT_EQ(dos::FindEntry("a:\\sub", &entry), dos::kOk);
  EXPECT_TRUE(entry.directory);
  EXPECT_EQ(dos::FindEntry("A:\\NONE.TXT", &entry), dos::kFileNotFound);
  EXPECT_EQ(dos::FindEntry("A:\\NONE\\X.TXT", &entry), dos::kPathNotFound);
  EXPECT_EQ(ReadName("A:\\wyn.zip"), std::string(5000, 'z'));
  EXPECT_EQ(ReadName("A:\\LONGNA~1.TEX"), "long");  // by its short name
  // ".." never climbs above the image's root.
  EXPECT_EQ(ReadName("A:\\..\\..\\SUB\\..\\SUB\\DEEP.TXT"), "deep");

  std::vector<std::string> names;
  EXPECT_EQ(dos::FindFiles("A:\\WYN.*", &names), dos::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"A:\\WYN.X01", "A:\\WYN.ZIP"}));
  EXPECT_EQ(dos::FindFiles("A:\\*.DBF", &names), dos::kFileNotFound);

  EXPECT_EQ(dos::ChangeDir("A:\\SUB"), dos::kOk);
  EXPECT_EQ(dos::CurrentDrive(), 'A');
  EXPECT_EQ(dos::CurrentDir('A'), "\\SUB");
  EXPECT_EQ(ReadName("DEEP.TXT"), "deep");
  std::string full;
  EXPECT_EQ(dos::ExpandName("deep.txt", &full), dos::kOk);
  EXPECT_EQ(full, "A:\\SUB\\DEEP.TXT");
  EXPECT_EQ(dos::ChangeDir("A:\\WYN.ZIP"), dos::kPathNotFound);
  EXPECT_EQ(dos::SetCurrentDrive('D'), dos::kOk);  // back to the folder drive
  EXPECT_EQ(dos::CurrentDir('A'), "\\SUB");
}

// Every kind of write, through names and through a held directory, as
// the archive tool makes them; the image reads in mtools and is clean.
TEST_F(PlatformImageDrive, WritesReadInMtoolsAndPassFsck) {
  const std::string image = (root_ / "B.IMG").string();
  Map('B', image);
  EXPECT_EQ(fat_oracle::Tool({"mkfs.fat", "-C", image, "720"}).status, 0);
  dos::ReloadDrives();
  EXPECT_EQ(WriteName("B:\\README.TXT", "read me"), dos::kOk);
  EXPECT_EQ(dos::MakeDir("B:\\DATA"), dos::kOk);
  EXPECT_EQ(dos::MakeDir("B:\\DATA"), dos::kAccessDenied);
  EXPECT_EQ(WriteName("B:\\DATA\\OLD.DBF", "old"), dos::kOk);
  EXPECT_EQ(dos::RenameFile("B:\\DATA\\OLD.DBF", "B:\\DATA\\NEW.DBF"), dos::kOk);
  EXPECT_EQ(dos::RenameFile("B:\\README.TXT", "D:\\README.TXT"), dos::kNotSameDevice);

  dos::Directory held;
  ASSERT_EQ(dos::OpenDirectory("B:\\DATA", &held), dos::kOk);
  dos::FileHandle file = dos::kNoFile;
  EXPECT_EQ(dos::CreateUnnamedFile(held, &file), dos::kInvalidFunction);  // a work name, then
  ASSERT_EQ(dos::CreateNewFileIn(held, "WORK.$$$", &file), dos::kOk);
  dos::FileHandle second = dos::kNoFile;
  EXPECT_EQ(dos::CreateNewFileIn(held, "work.$$$", &second), dos::kAccessDenied);
  std::uint32_t done = 0;
  const std::string table(3000, 't');
  EXPECT_EQ(dos::WriteFile(file, table.data(), 3000, &done), dos::kOk);
  EXPECT_EQ(dos::SetFileTime(file, 946728000), dos::kOk);  // 2000-01-01 12:00 UTC
  std::uint64_t size = 0;
  EXPECT_EQ(dos::FileSize(file, &size), dos::kOk);
  EXPECT_EQ(size, 3000u);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(dos::RenameIn(held, "WORK.$$$", "TABLE.DBF"), dos::kOk);
  const fat_oracle::Run named = fat_oracle::Tool({"mdir", "-i", image, "::/DATA/TABLE.DBF"});
  EXPECT_NE(named.out.find("2000-01-01"), std::string::npos) << named.out;  // its own time kept
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntryIn(held, "TABLE.DBF", &entry), dos::kOk);
  EXPECT_EQ(entry.size, 3000u);
  EXPECT_EQ(dos::MakeDirIn(held, "INNER"), dos::kOk);
  EXPECT_EQ(dos::DeleteIn(held, "NEW.DBF"), dos::kOk);
  EXPECT_EQ(dos::DeleteIn(held, "NEW.DBF"), dos::kFileNotFound);
  dos::CloseDirectory(held);

  // Opened for reading and writing, then written over in the middle.
  ASSERT_EQ(dos::OpenFile("B:\\DATA\\TABLE.DBF", &file), dos::kOk);
  ASSERT_EQ(dos::SeekFile(file, 1000), dos::kOk);
  EXPECT_EQ(dos::WriteFile(file, "MIDDLE", 6, &done), dos::kOk);
  EXPECT_EQ(dos::CommitFile(file), dos::kOk);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);

  ExpectClean(image);
  EXPECT_EQ(Mtype(image, "::/README.TXT"), "read me");
  std::string expected = table;
  expected.replace(1000, 6, "MIDDLE");
  EXPECT_EQ(Mtype(image, "::/DATA/TABLE.DBF"), expected);
  const fat_oracle::Run mdir = fat_oracle::Tool({"mdir", "-i", image, "::/DATA"});
  EXPECT_NE(mdir.out.find("INNER"), std::string::npos) << mdir.out;
  EXPECT_EQ(mdir.out.find("NEW      DBF"), std::string::npos) << mdir.out;
  EXPECT_FALSE(fs::exists(root_ / ".B.IMG.new"));
}

// A full diskette fails the write as a full disk does: what fits is
// written, the rest is error 101, and the files already there stay whole.
TEST_F(PlatformImageDrive, FullDisketteIsAFullDisk) {
  const std::string image = (root_ / "SMALL.IMG").string();
  Map('B', image);
  EXPECT_EQ(fat_oracle::Tool({"mkfs.fat", "-C", image, "360"}).status, 0);
  dos::ReloadDrives();
  EXPECT_EQ(WriteName("B:\\FIRST.TXT", "first"), dos::kOk);
  std::uint64_t free = 0;
  ASSERT_EQ(dos::DiskFree("B:\\", &free), dos::kOk);
  const std::string big(free + 1000, 'b');
  dos::FileHandle file = dos::kNoFile;
  ASSERT_EQ(dos::CreateFile("B:\\BIG.BIN", &file), dos::kOk);
  std::uint32_t done = 0;
  EXPECT_EQ(dos::WriteFile(file, big.data(), static_cast<std::uint32_t>(big.size()), &done),
            dos::kWriteFault);
  EXPECT_EQ(done, free);
  EXPECT_EQ(dos::CloseFile(file), dos::kOk);
  EXPECT_EQ(dos::DeleteFile("B:\\BIG.BIN"), dos::kOk);
  ExpectClean(image);
  EXPECT_EQ(Mtype(image, "::/FIRST.TXT"), "first");
}

// DOS_START puts the program on an image drive, whatever the working
// directory; a DOS_START onto nothing, or onto a damaged image, is refused
// at start-up with what is wrong.
TEST_F(PlatformImageDrive, StartsWhereDosStartSays) {
  const std::string image = Image("WYN55.IMG", {{"::/SUB/X.TXT", "x"}}, {"::/SUB"});
  Map('A', image);
  fs::current_path("/");  // on no folder drive (C: is mapped to none)
  setenv("DOS_DRIVE_C", root_.c_str(), 1);
  mapped_ += 'C';
  struct Case {
    const char* start;
    bool works;
    char drive;
    const char* dir;
    const char* says;
  };
  const Case cases[] = {
      {"A:\\", true, 'A', "\\", ""},
      {"a:\\sub", true, 'A', "\\SUB", ""},
      {"A:", true, 'A', "\\", ""},
      {"D:\\", true, 'D', "\\", ""},
      {"A:\\X", false, 0, "", "names no directory"},
      {"A:\\SUB\\X.TXT", false, 0, "", "names no directory"},
      {"Q:\\", false, 0, "", "does not exist"},
      {"\\DATA", false, 0, "", "names no drive"},
  };
  for (const Case& one : cases) {
    setenv("DOS_START", one.start, 1);
    dos::ReloadDrives();
    std::string problem;
    EXPECT_EQ(dos::WorkingDirectoryOnDrive(&problem), one.works) << one.start << ": " << problem;
    if (one.works) {
      EXPECT_EQ(dos::CurrentDrive(), one.drive) << one.start;
      EXPECT_EQ(dos::CurrentDir(one.drive), one.dir) << one.start;
    } else {
      EXPECT_NE(problem.find(one.says), std::string::npos) << one.start << ": " << problem;
    }
  }

  // A damaged image: its drive does not exist, and the refusal says why.
  std::string bytes;
  {
    std::ifstream in(image, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes[512] = 0;  // the FAT no longer repeats the media byte
  std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
  setenv("DOS_START", "A:\\", 1);
  dos::ReloadDrives();
  std::string problem;
  EXPECT_FALSE(dos::WorkingDirectoryOnDrive(&problem));
  EXPECT_NE(problem.find("FAT's first entry"), std::string::npos) << problem;
  dos::DirEntry entry;
  EXPECT_EQ(dos::FindEntry("A:\\SUB", &entry), dos::kPathNotFound);
}

// An image nobody may write is a write-protected diskette: read as it is,
// every write refused as a read-only file is, the image untouched.
TEST_F(PlatformImageDrive, WriteProtectedImage) {
  const std::string image = Image("RO.IMG", {{"::/KEPT.TXT", "kept"}});
  fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Map('A', image);
  dos::ReloadDrives();
  EXPECT_EQ(ReadName("A:\\KEPT.TXT"), "kept");
  dos::FileHandle file = dos::kNoFile;
  EXPECT_EQ(dos::OpenFile("A:\\KEPT.TXT", &file), dos::kAccessDenied);
  EXPECT_EQ(dos::CreateFile("A:\\NEW.TXT", &file), dos::kAccessDenied);
  EXPECT_EQ(dos::DeleteFile("A:\\KEPT.TXT"), dos::kAccessDenied);
  EXPECT_EQ(dos::MakeDir("A:\\DIR"), dos::kAccessDenied);
  ExpectClean(image);
}

// A numbered set: each diskette change takes the next image, made blank
// when missing; a folder drive stays as it is.
TEST_F(PlatformImageDrive, DisketteChangesTakeTheNumberedImages) {
  Map('B', root_ / "floppy-%n.IMG");
  dos::ReloadDrives();
  dos::DirEntry root;
  EXPECT_EQ(dos::FindEntry("B:\\", &root), dos::kOk);
  EXPECT_TRUE(fs::exists(root_ / "floppy-1.IMG"));  // the first, made blank
  for (int number = 1; number <= 3; ++number) {
    ASSERT_EQ(dos::InsertDiskette('B', number), dos::kOk);
    EXPECT_EQ(dos::ChangeDir("B:\\"), dos::kOk);
    EXPECT_EQ(WriteName("B:\\DISK" + std::to_string(number) + ".TXT", "on " + std::to_string(number)),
              dos::kOk);
  }
  for (int number = 1; number <= 3; ++number) {
    const std::string image = (root_ / ("floppy-" + std::to_string(number) + ".IMG")).string();
    ExpectClean(image);
    EXPECT_EQ(fs::file_size(image), 1474560u);
    const fat_oracle::Run mdir = fat_oracle::Tool({"mdir", "-i", image, "::"});
    EXPECT_NE(mdir.out.find("DISK" + std::to_string(number) + "    TXT"), std::string::npos) << mdir.out;
    EXPECT_NE(mdir.out.find("1 file"), std::string::npos) << mdir.out;
  }
  EXPECT_EQ(dos::ChangeDir("D:\\"), dos::kOk);
  EXPECT_EQ(dos::InsertDiskette('D', 2), dos::kOk);  // a folder: nothing changes
  EXPECT_EQ(dos::FindEntry("D:\\floppy-1.IMG", &root), dos::kOk);
}

}  // namespace
