// FAT volumes in images, judged by the host's FAT tools: what mkfs.fat
// and mcopy made reads as mdir and mtype show it; what we write reads the
// same in mtools and passes fsck.fat -n; damage is refused with its cause;
// a failure at any host call leaves the image as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/fat_volume.h"
#include "platform/host/host.h"
#include "platform/dos/tests/fat_oracle.h"

namespace fs = std::filesystem;
using fat_oracle::Listed;

namespace {

// Reads the file byte for byte. A file that cannot be opened gives an empty string and no failure,
// so a caller comparing images must know that the file exists.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
// bytes have left the stream's buffer before a tool or a volume opens the file.
void Spill(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Splits a DOS path at its backslashes. The one added at the end flushes the last part, and empty
// parts are dropped, so "\\DATA\\SUB" gives {"DATA", "SUB"} and "\\" gives an empty path, which is
// the root.
fat::Path Parts(const std::string& dos) {
  fat::Path parts;
  std::string part;
  for (char c : dos + "\\") {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// Unpacks the FAT date (7 bits of years from 1980, 4 of month, 5 of day) and time (5 bits of
// hours, 6 of minutes) into the text that Listed::when holds. Date 0x5A21 is 45, 1, 1 and time
// 0x6BC0 is 13, 30: "2025-01-01 13:30". The seconds are left out, as mdir shows none.
std::string When(fat::Stamp stamp) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980u + (stamp.date >> 9),
                (stamp.date >> 5) & 15u, stamp.date & 31u, stamp.time >> 11,
                (stamp.time >> 5) & 63u);
  return text;
}

// Our view of the whole volume, in mdir's form.
void Walk(fat::Volume& volume, const std::string& dir,
          std::map<std::string, std::vector<Listed>>* out) {
  std::vector<fat::Entry> entries;
  const fat::Status status = volume.List(Parts(dir), &entries);
  // A failed assertion returns from this call alone: the walks of the parent directories go on,
  // and the map then lacks this directory.
  ASSERT_TRUE(status.ok()) << dir << ": " << status.problem;
  // Taking the reference makes the map's entry even when the directory is empty, as MdirOf does,
  // so empty directories compare equal. The reference outlives the insertions of the recursion
  // below, since a std::map does not move its elements.
  auto& listed = (*out)[dir];
  for (const fat::Entry& entry : entries) {
    listed.push_back(Listed{entry.name, entry.directory(), entry.size, When(entry.stamp)});
    // The root's own name is dropped before joining, so its children become "\\SUB" and not
    // "\\\\SUB". The keys must be spelled as MdirOf spells them, or the two maps differ on equal
    // volumes.
    if (entry.directory()) Walk(volume, (dir == "\\" ? "" : dir) + "\\" + entry.name, out);
  }
}

// Opens a volume of its own on the image, so the listing comes from what the file holds and not
// from the state of a volume the test already has open. If the image does not open, the failure is
// recorded and the map is empty.
std::map<std::string, std::vector<Listed>> Ours(const std::string& image) {
  std::map<std::string, std::vector<Listed>> listing;
  std::unique_ptr<fat::Volume> volume;
  const fat::Status status = fat::Volume::Open(image, &volume);
  EXPECT_TRUE(status.ok()) << status.problem;
  if (volume) Walk(*volume, "\\", &listing);
  return listing;
}

// Asks for exactly Size() bytes and expects as many back, so a chain that ends early fails here
// and not just in the caller's comparison. When the file does not open, the failure is recorded
// and the result is empty.
std::string ReadWhole(fat::Volume& volume, const std::string& dos) {
  std::unique_ptr<fat::File> file;
  const fat::Status status = volume.OpenFile(Parts(dos), false, &file);
  EXPECT_TRUE(status.ok()) << dos << ": " << status.problem;
  if (!file) return {};
  std::string bytes(file->Size(), '\0');
  std::uint32_t done = 0;
  EXPECT_TRUE(file->Read(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done).ok());
  EXPECT_EQ(done, bytes.size());
  return bytes;
}

// Creates or replaces a file in one go. Success needs Close to succeed too: the change reaches
// other readers of the image at that point, as the test with two volumes shows.
fat::Status WriteWhole(fat::Volume& volume, const std::string& dos, const std::string& bytes) {
  std::unique_ptr<fat::File> file;
  if (fat::Status status = volume.CreateFile(Parts(dos), false, &file); !status.ok())
    return status;
  std::uint32_t done = 0;
  fat::Status status =
      file->Write(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  // Close is called even after a failed write, to end the change. The write's error comes first in
  // the result, because it is the earlier cause; Close's error is returned when the write itself
  // went well.
  const fat::Status closed = file->Close();
  return status.ok() ? closed : status;
}

// Bytes that differ from cluster to cluster, so a misplaced cluster shows.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The i / 509 term keeps sectors apart. Without it the bytes would repeat every 256, and all
  // 512-byte sectors would be equal. With seed 1, byte 0 is 7 and byte 512 is 8, so swapped
  // sectors are noticed.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 509) & 0xFF);
  return bytes;
}

// Gives each test a temporary directory of its own, with helpers that drive the host's tools on
// images in it. Tests touch no files of each other and may run side by side.
class PlatformFat : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip ends SetUp here and the test body does not run, but gtest still calls TearDown, which
    // therefore has to cope with an empty dir_.
    if (!fat_oracle::Available()) GTEST_SKIP() << "mtools or dosfstools missing";
    // mkdtemp writes the unique name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/fat_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) {
      // A directory can be emptied only by an owner who may write and search it, so those rights
      // are put back before the removal in case a test took them away.
      fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(dir_);
    }
  }
  std::string Image(const std::string& name) const { return (dir_ / name).string(); }
  // mkfs.fat with these words, making a new image of `kilobytes`.
  std::string Made(const std::string& name, std::vector<std::string> options, int kilobytes) {
    // With -C mkfs.fat creates the file itself, and the size after the image's name counts blocks
    // of 1024 bytes: 1440 makes a file of 1,474,560 bytes.
    const std::string image = Image(name);
    std::vector<std::string> words = {"mkfs.fat", "-C"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(image);
    words.push_back(std::to_string(kilobytes));
    const fat_oracle::Run run = fat_oracle::Tool(words);
    EXPECT_EQ(run.status, 0) << run.out;
    return image;
  }
  // The target `to` is an mtools path such as "::/SUB/F1.TXT" and names the copy, so one source
  // file can serve all copies. A failed assertion ends just this helper, and the calling test runs
  // on with the failure recorded.
  void Mcopy(const std::string& image, const std::string& bytes, const std::string& to) {
    const fs::path source = dir_ / "source.bin";
    Spill(source, bytes);
    const fat_oracle::Run run = fat_oracle::Tool({"mcopy", "-i", image, source.string(), to});
    ASSERT_EQ(run.status, 0) << to << ": " << run.out;
  }
  // fsck.fat exits with 0 when it finds nothing to mend; with -n it writes nothing, so the image
  // can be checked between two changes of an open volume. `after` names the step in the message,
  // which matters in tests that check dozens of times.
  void ExpectClean(const std::string& image, const std::string& after) {
    const fat_oracle::Run run = fat_oracle::Fsck(image);
    EXPECT_EQ(run.status, 0) << "after " << after << ":\n" << run.out;
  }
  fs::path dir_;
};

// --- Reading what the host's tools made ------------------------------------

struct Geometry {
  const char* what;
  // "-F" and the FAT's width must stay the first two words: the test reads options[1] to know how
  // many bits the layout should report.
  std::vector<std::string> options;
  int kilobytes;
};

class ReadsToolImages : public PlatformFat, public ::testing::WithParamInterface<Geometry> {};

TEST_P(ReadsToolImages, AsMdirAndMtypeShowThem) {
  const Geometry& geometry = GetParam();
  const std::string image = Made("tools.img", geometry.options, geometry.kilobytes);
  // The result is not looked at here: if the directories are missing, the copies into ::/SUB below
  // fail with mcopy's own message.
  fat_oracle::Tool({"mmd", "-i", image, "::/SUB", "::/SUB/DEEP"});
  // The sizes sit at the edges: no cluster at all, a single byte, exactly one 512-byte sector, one
  // byte more than a 4 KB cluster, and more than 64 KB, which takes a long chain and a size beyond
  // 16 bits.
  const std::map<std::string, std::string> files = {
      {"::/EMPTY.TXT", ""},
      {"::/ONE.BIN", Pattern(1, 1)},
      {"::/SECTOR.BIN", Pattern(512, 2)},
      {"::/OVER.BIN", Pattern(4097, 3)},
      {"::/SUB/LARGE.DAT", Pattern(70000, 4)},
      {"::/SUB/DEEP/NOEXT", Pattern(33, 5)},
      {"::/Long file name.text", Pattern(700, 6)},  // mcopy makes a long name and LONGFI~1.TEX
  };
  for (const auto& [to, bytes] : files) Mcopy(image, bytes, to);
  // With ".", "..", DEEP and LARGE.DAT the directory has 44 entries of 32 bytes, 1408 in all, so
  // on clusters of 1024 bytes it needs a second one and the reader must follow its chain. F0.TXT
  // has size 0.
  for (int i = 0; i < 40; ++i)  // the subdirectory takes more than one cluster
    Mcopy(image, Pattern(i, 10 + i), "::/SUB/F" + std::to_string(i) + ".TXT");

  fat_oracle::Run mdir;
  // Compares names, kinds, sizes, times and the order of entries in each directory at once. Both
  // sides go from the root down and list entries as they lie on the volume, unsorted.
  EXPECT_EQ(Ours(image), fat_oracle::Mdir(image, &mdir)) << mdir.out;
  std::unique_ptr<fat::Volume> volume;
  ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
  EXPECT_EQ(volume->layout().fat_bits, geometry.options[1] == "16" ? 16 : 12);
  for (const auto& [to, bytes] : files) {
    // mtools knows this file by its long name, while our paths take the short one that mcopy made
    // for it; it is read by that name after the loop.
    if (to.find("Long") != std::string::npos) continue;
    // Drops the "::" and turns the slashes: "::/SUB/LARGE.DAT" becomes "\\SUB\\LARGE.DAT".
    std::string dos = to.substr(2);
    for (char& c : dos) c = c == '/' ? '\\' : c;
    EXPECT_EQ(ReadWhole(*volume, dos), bytes) << to;
  }
  EXPECT_EQ(ReadWhole(*volume, "\\longfi~1.tex"), Pattern(700, 6));  // any case
  EXPECT_EQ(fat_oracle::Tool({"mtype", "-i", image, "::/SUB/LARGE.DAT"}).out,
            ReadWhole(*volume, "\\SUB\\LARGE.DAT"));
  std::uint64_t free = 0;
  ASSERT_TRUE(volume->FreeBytes(&free).ok());
  std::string shown = std::to_string(free), grouped;
  // mdir prints the free bytes in groups of three digits parted by blanks. A blank goes in
  // wherever the digits still to come are a multiple of three: for 1213952 at positions 1 and 4,
  // giving "1 213 952".
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0 && (shown.size() - i) % 3 == 0) grouped += ' ';
    grouped += shown[i];
  }
  EXPECT_NE(mdir.out.find(grouped + " bytes free"), std::string::npos) << grouped << "\n" << mdir.out;
}

// The cases vary what a reader might take for granted: the FAT's width, the sectors in a cluster,
// the number of FATs and the size of a sector. They are named by index, because gtest allows no
// blanks or punctuation in test names.
INSTANTIATE_TEST_SUITE_P(
    PlatformFat, ReadsToolImages,
    ::testing::Values(Geometry{"diskette 1.44 MB", {"-F", "12", "-f", "2"}, 1440},
                      Geometry{"diskette 360 KB, 2 sectors a cluster", {"-F", "12", "-s", "2"}, 360},
                      Geometry{"FAT12 of 4 KB clusters", {"-F", "12", "-s", "8"}, 8000},
                      Geometry{"FAT16 hard disk", {"-F", "16"}, 16384},
                      Geometry{"FAT16, one FAT, 2048-byte sectors", {"-F", "16", "-f", "1", "-S", "2048"}, 32768}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// --- Writing, judged by mtools and fsck.fat ---------------------------------

class WritesForTools : public PlatformFat, public ::testing::WithParamInterface<fat::Diskette> {};

// Runs a chain of changes on one open volume, with fsck.fat after each, so that a fault is
// reported at the step that made it. The `expected` map follows along and must be updated with
// each change, as the contents are checked against it at the end.
TEST_P(WritesForTools, EveryChangeReadsInMtoolsAndPassesFsck) {
  const std::string image = Image("blank.img");
  ASSERT_TRUE(fat::MakeBlankImage(image, GetParam()).ok());
  // A second format of the same path must be refused, so that an existing image is not wiped.
  EXPECT_EQ(fat::MakeBlankImage(image, GetParam()).error, fat::Error::kExists);
  ExpectClean(image, "formatting");
  std::unique_ptr<fat::Volume> volume;
  ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
  std::map<std::string, std::string> expected;  // mtools path -> contents
  auto write = [&](const std::string& dos, const std::string& bytes) {
    const fat::Status status = WriteWhole(*volume, dos, bytes);
    ASSERT_TRUE(status.ok()) << dos << ": " << status.problem;
    std::string tools = "::" + dos;
    for (char& c : tools) c = c == '\\' ? '/' : c;
    expected[tools] = bytes;
    ExpectClean(image, "writing " + dos);
  };
  // The status is an argument, so the change has already been made when this body starts, and
  // fsck.fat sees its result. A failed assertion leaves just the lambda.
  auto change = [&](const std::string& what, fat::Status status) {
    ASSERT_TRUE(status.ok()) << what << ": " << status.problem;
    ExpectClean(image, what);
  };
  write("\\EMPTY", "");
  write("\\README.TXT", Pattern(1500, 1));
  // Made in small letters and reached as \DATA from here on: names are matched, and must be
  // stored, in capitals.
  change("making \\DATA", volume->MakeDirectory(Parts("\\data")));
  change("making \\DATA\\SUB", volume->MakeDirectory(Parts("\\DATA\\SUB")));
  // With ".", ".." and SUB the directory comes to 43 entries, 1376 bytes. The lengths run from 0
  // to 39 * 37 = 1443 bytes, so files without a cluster and files of several are mixed.
  for (int i = 0; i < 40; ++i)  // grows \DATA past its first cluster
    write("\\DATA\\F" + std::to_string(i) + ".DBF", Pattern(i * 37, i));
  write("\\DATA\\SUB\\BIG.BIN", Pattern(60000, 9));
  write("\\README.TXT", Pattern(3000, 2));  // replaced: its old clusters freed

  change("renaming in place", volume->Rename(Parts("\\DATA\\F1.DBF"), Parts("\\DATA\\RENAMED.DBF")));
  expected["::/DATA/RENAMED.DBF"] = expected["::/DATA/F1.DBF"];
  expected.erase("::/DATA/F1.DBF");
  // A move between directories: the entry has to vanish from one and appear in the other while the
  // file's clusters stay where they are.
  change("moving", volume->Rename(Parts("\\DATA\\F2.DBF"), Parts("\\DATA\\SUB\\MOVED.DBF")));
  expected["::/DATA/SUB/MOVED.DBF"] = expected["::/DATA/F2.DBF"];
  expected.erase("::/DATA/F2.DBF");
  // The target exists and is replaced: F3's contents take the name F4.DBF, and the clusters F4 had
  // must be freed, or they would belong to no file.
  change("renaming over", volume->Rename(Parts("\\DATA\\F3.DBF"), Parts("\\DATA\\F4.DBF")));
  expected["::/DATA/F4.DBF"] = expected["::/DATA/F3.DBF"];
  expected.erase("::/DATA/F3.DBF");
  // The directory keeps its parent, so its ".." entry stays right. The files in it change their
  // paths without being touched themselves, which the loop below carries over into `expected`.
  change("renaming a directory", volume->Rename(Parts("\\DATA\\SUB"), Parts("\\DATA\\INNER")));
  for (const std::string name : {"BIG.BIN", "MOVED.DBF"}) {
    expected["::/DATA/INNER/" + name] = expected["::/DATA/SUB/" + name];
    expected.erase("::/DATA/SUB/" + name);
  }
  change("deleting", volume->Delete(Parts("\\DATA\\F5.DBF")));
  expected.erase("::/DATA/F5.DBF");
  // Made and removed again, so it leaves no trace in `expected`; its cluster must be free and its
  // entry gone for fsck.fat to stay content.
  change("making \\GONE", volume->MakeDirectory(Parts("\\GONE")));
  change("removing \\GONE", volume->RemoveDirectory(Parts("\\GONE")));

  fat_oracle::Run mdir;
  EXPECT_EQ(Ours(image), fat_oracle::Mdir(image, &mdir)) << mdir.out;
  // The contents are read by mtype and not by ReadWhole, so a mistake shared by our writer and our
  // reader cannot hide here.
  for (const auto& [tools, bytes] : expected)
    EXPECT_EQ(fat_oracle::Tool({"mtype", "-i", image, tools}).out, bytes) << tools;
}

INSTANTIATE_TEST_SUITE_P(PlatformFat, WritesForTools,
                         ::testing::Values(fat::Diskette::k360K, fat::Diskette::k720K,
                                           fat::Diskette::k1200K, fat::Diskette::k1440K,
                                           fat::Diskette::k2880K),
                         [](const auto& param) { return "diskette" + std::to_string(param.index); });

// What the writer refuses, and the refusals change nothing.
TEST_F(PlatformFat, RefusalsOfNamesAndEntries) {
  const std::string image = Image("refusals.img");
  ASSERT_TRUE(fat::MakeBlankImage(image, fat::Diskette::k1440K).ok());
  std::unique_ptr<fat::Volume> volume;
  ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
  ASSERT_TRUE(WriteWhole(*volume, "\\FILE.TXT", "x").ok());
  ASSERT_TRUE(volume->MakeDirectory(Parts("\\DIR")).ok());
  ASSERT_TRUE(WriteWhole(*volume, "\\DIR\\IN", "y").ok());
  // Taken after the three preparing changes have been closed; from here on the image's bytes may
  // not change at all.
  const std::string before = Slurp(image);
  struct Case {
    const char* what;
    // Held as a function so that each refusal is tried in its turn in the loop below, and not
    // while the table is being built.
    std::function<fat::Status()> call;
    fat::Error error;
  };
  // The lambdas capture this by reference, so it has to be declared before the table and outlive
  // it.
  std::unique_ptr<fat::File> file;
  const Case cases[] = {
      {"a name too long", [&] { return volume->CreateFile(Parts("\\LONGERNAME.TXT"), false, &file); }, fat::Error::kBadName},
      {"an extension too long", [&] { return volume->CreateFile(Parts("\\A.TEXT"), false, &file); }, fat::Error::kBadName},
      {"two dots", [&] { return volume->CreateFile(Parts("\\A.B.C"), false, &file); }, fat::Error::kBadName},
      {"a blank", [&] { return volume->CreateFile(Parts("\\A B"), false, &file); }, fat::Error::kBadName},
      {"a wild card", [&] { return volume->MakeDirectory(Parts("\\A*")); }, fat::Error::kBadName},
      {"a plus", [&] { return volume->CreateFile(Parts("\\A+B"), false, &file); }, fat::Error::kBadName},
      {"a taken name, exclusively", [&] { return volume->CreateFile(Parts("\\file.txt"), true, &file); }, fat::Error::kExists},
      {"a directory as a file", [&] { return volume->CreateFile(Parts("\\DIR"), false, &file); }, fat::Error::kIsDirectory},
      {"a directory deleted", [&] { return volume->Delete(Parts("\\DIR")); }, fat::Error::kIsDirectory},
      {"a directory not empty", [&] { return volume->RemoveDirectory(Parts("\\DIR")); }, fat::Error::kNotEmpty},
      {"a file as a directory", [&] { return volume->RemoveDirectory(Parts("\\FILE.TXT")); }, fat::Error::kPathNotFound},
      {"under a file", [&] { return volume->CreateFile(Parts("\\FILE.TXT\\X"), false, &file); }, fat::Error::kPathNotFound},
      {"under nothing", [&] { return volume->OpenFile(Parts("\\NONE\\X"), false, &file); }, fat::Error::kPathNotFound},
      {"nothing", [&] { return volume->OpenFile(Parts("\\NONE"), false, &file); }, fat::Error::kNotFound},
      {"a directory made twice", [&] { return volume->MakeDirectory(Parts("\\DIR")); }, fat::Error::kExists},
      {"a directory moved", [&] { return volume->Rename(Parts("\\DIR"), Parts("\\DIR\\DIR2")); }, fat::Error::kRefused},
      {"a file renamed over a directory", [&] { return volume->Rename(Parts("\\FILE.TXT"), Parts("\\DIR")); }, fat::Error::kExists},
      {"the root removed", [&] { return volume->RemoveDirectory({}); }, fat::Error::kRefused},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(one.call().error, one.error) << one.what;
    // A file that was opened against expectation is dropped here, so it does not stay open into
    // the next case.
    file.reset();
  }
  // Compared with == inside EXPECT_TRUE so that a failure does not print two images of 1.4 MB.
  EXPECT_TRUE(Slurp(image) == before) << "the image changed";
  ExpectClean(image, "the refusals");
}

// A read-only file stays as it is; an image nobody may write is read.
TEST_F(PlatformFat, ReadOnlyFilesAndImages) {
  const std::string image = Made("ro.img", {"-F", "12"}, 720);
  Mcopy(image, "kept", "::/KEPT.TXT");
  ASSERT_EQ(fat_oracle::Tool({"mattrib", "-i", image, "+r", "::/KEPT.TXT"}).status, 0);
  std::unique_ptr<fat::Volume> volume;
  ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
  std::unique_ptr<fat::File> file;
  // The second argument asks for writing: with true the read-only attribute refuses the open,
  // while the same call with false succeeds below.
  EXPECT_EQ(volume->OpenFile(Parts("\\KEPT.TXT"), true, &file).error, fat::Error::kReadOnly);
  EXPECT_EQ(volume->CreateFile(Parts("\\KEPT.TXT"), false, &file).error, fat::Error::kReadOnly);
  EXPECT_EQ(volume->Delete(Parts("\\KEPT.TXT")).error, fat::Error::kReadOnly);
  EXPECT_EQ(volume->Rename(Parts("\\KEPT.TXT"), Parts("\\OTHER")).error, fat::Error::kReadOnly);
  ASSERT_TRUE(volume->OpenFile(Parts("\\KEPT.TXT"), false, &file).ok());
  std::uint32_t done = 0;
  // The open handle refuses writes as well, so opening for reading is no way round the attribute.
  EXPECT_EQ(file->Write(0, "x", 1, &done).error, fat::Error::kReadOnly);
  // The file came from the volume that the next Open replaces, so it is let go first.
  file.reset();

  // Nobody may write the image (the superuser neither, as DOS sees it).
  fs::permissions(image, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
  EXPECT_EQ(ReadWhole(*volume, "\\KEPT.TXT"), "kept");
  EXPECT_EQ(volume->MakeDirectory(Parts("\\NEW")).error, fat::Error::kReadOnly);
  // A refused change must leave no work file beside the image.
  EXPECT_FALSE(fs::exists(dir_ / ".ro.img.new"));
}

// --- A full diskette ---------------------------------------------------------

TEST_F(PlatformFat, FullDisketteWritesWhatFitsAndSaysSo) {
  const std::string image = Image("full.img");
  ASSERT_TRUE(fat::MakeBlankImage(image, fat::Diskette::k360K).ok());
  std::unique_ptr<fat::Volume> volume;
  ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
  ASSERT_TRUE(WriteWhole(*volume, "\\FIRST.TXT", "first").ok());
  std::uint64_t free = 0;
  ASSERT_TRUE(volume->FreeBytes(&free).ok());
  // Longer than the free space by 5000 bytes, so that the write has to stop partway.
  const std::string big = Pattern(free + 5000, 3);
  std::unique_ptr<fat::File> file;
  ASSERT_TRUE(volume->CreateFile(Parts("\\BIG.BIN"), false, &file).ok());
  std::uint32_t fitted = 0, done = 0;
  EXPECT_EQ(file->Write(0, big.data(), static_cast<std::uint32_t>(big.size()), &fitted).error,
            fat::Error::kFull);
  // The write fills the volume to the last byte. The new file's entry costs nothing of `free`,
  // because the root directory has a fixed area outside the data clusters.
  EXPECT_EQ(fitted, free);
  EXPECT_EQ(file->Write(fitted, "z", 1, &done).error, fat::Error::kFull);
  EXPECT_EQ(done, 0u);
  // Running full is not a failed change: Close still commits the part that fitted, and the file
  // reads back with that length.
  ASSERT_TRUE(file->Close().ok());
  ExpectClean(image, "filling the diskette");
  ASSERT_TRUE(volume->FreeBytes(&free).ok());
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(ReadWhole(*volume, "\\BIG.BIN"), big.substr(0, fitted));
  // A directory needs a cluster for its own entries, so it fails here for want of data space
  // although the root still has slots.
  EXPECT_EQ(volume->MakeDirectory(Parts("\\NOROOM")).error, fat::Error::kFull);
  ASSERT_TRUE(volume->Delete(Parts("\\BIG.BIN")).ok());

  // The root's 112 entries: the one after them does not fit.
  for (int i = 1; i < 112; ++i) ASSERT_TRUE(WriteWhole(*volume, "\\E" + std::to_string(i), "").ok()) << i;
  EXPECT_EQ(volume->CreateFile(Parts("\\E112"), false, &file).error, fat::Error::kFull);
  ExpectClean(image, "filling the root");
  EXPECT_EQ(ReadWhole(*volume, "\\FIRST.TXT"), "first");
}

// --- Damage ---------------------------------------------------------------------

// A 1.44 MB image with one byte changed at `offset` (or cut to `size`).
struct Damage {
  const char* what;
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
  // A piece of the message that must appear in the status, so that the refusal is known to come
  // from this damage and not from another check.
  const char* says;
  std::size_t size = 0;
};

class RefusesDamage : public PlatformFat, public ::testing::WithParamInterface<Damage> {};

TEST_P(RefusesDamage, SayingWhatIsWrong) {
  const Damage& damage = GetParam();
  const std::string image = Made("damaged.img", {"-F", "12"}, 1440);
  std::string bytes = Slurp(image);
  for (std::size_t i = 0; i < damage.bytes.size(); ++i)
    bytes[damage.offset + i] = static_cast<char>(damage.bytes[i]);
  // Cutting comes after the patching, and a size of 0 means that the image keeps its length.
  if (damage.size != 0) bytes.resize(damage.size);
  Spill(image, bytes);
  std::unique_ptr<fat::Volume> volume;
  const fat::Status status = fat::Volume::Open(image, &volume);
  EXPECT_EQ(status.error, fat::Error::kDamaged);
  EXPECT_NE(status.problem.find(damage.says), std::string::npos) << status.problem;
  // A refused Open must hand out no volume, so callers may test the pointer as Ours does.
  EXPECT_EQ(volume, nullptr);
}

// The offsets are fields of the boot sector, low byte first. {0x41, 0x0B} is 2881 sectors where
// the image has 2880; {0x00, 0x08} is 2048 sectors a FAT, so two take 4096; one sector holds just
// 341 entries of 12 bits. 0x200 is the first FAT, after one reserved sector. The FAT32 case writes
// on from 0x11: no root entries, 2880 sectors, media F0h and a 16-bit FAT size of zero, which is
// how FAT32 is told apart.
INSTANTIATE_TEST_SUITE_P(
    PlatformFat, RefusesDamage,
    ::testing::Values(
        Damage{"no sector size", 0x0B, {0, 0}, "bytes per sector"},
        Damage{"three sectors a cluster", 0x0D, {3}, "sectors per cluster"},
        Damage{"no reserved sector", 0x0E, {0, 0}, "no reserved sector"},
        Damage{"no FAT", 0x10, {0}, "0 FATs"},
        Damage{"no root", 0x11, {0, 0}, "no root directory"},
        Damage{"a FAT of no sectors", 0x16, {0, 0}, "FATs of no sectors"},
        Damage{"larger than the image", 0x13, {0x41, 0x0B}, "the image holds only"},
        Damage{"FATs past the end", 0x16, {0x00, 0x08}, "take"},
        Damage{"a FAT too short", 0x16, {1, 0}, "too short"},
        Damage{"an unknown media byte", 0x15, {0x12}, "media descriptor"},
        Damage{"the media byte not in the FAT", 0x200, {0, 0, 0}, "FAT's first entry"},
        Damage{"FAT32", 0x11, {0, 0, 0x40, 0x0B, 0xF0, 0, 0}, "FAT32"},
        Damage{"cut short", 0, {}, "boot sector", 100}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// A file whose chain does not hold together cannot be opened; the rest of
// the volume reads, and deleting the file leaves its chain alone.
TEST_F(PlatformFat, DamagedChainsRefusedFileByFile) {
  const std::string image = Made("chains.img", {"-F", "12"}, 1440);
  Mcopy(image, Pattern(2000, 1), "::/A.BIN");  // clusters 2..5
  Mcopy(image, "fine", "::/FINE.TXT");         // cluster 6
  const std::string good = Slurp(image);
  struct Case {
    const char* what;
    std::uint16_t entry3;  // FAT entry 3 (A's second cluster)
    const char* says;
  };
  // A.BIN needs four clusters for its 2000 bytes, and its chain starts 2, 3. Entry 3 is then made
  // to point back to 2, to nothing, to a bad mark or beyond the volume, or to end the chain at two
  // clusters.
  const Case cases[] = {
      {"a loop", 0x002, "loop"},
      {"a free cluster", 0x000, "free cluster"},
      {"a bad cluster", 0xFF7, "bad cluster"},
      {"outside the area", 0xF00, "outside the data area"},
      {"a chain too short", 0xFFF, "its chain 2 clusters"},
  };
  for (const Case& one : cases) {
    std::string bytes = good;
    // Both FATs, nine sectors each, are changed alike, so the copies agree and the chain itself is
    // what is wrong. Entry 3 starts at byte 4.5: its low four bits are the upper half of byte 4,
    // whose lower half belongs to entry 2 and is kept. 0xFF7 puts 7 in that half and FFh in byte
    // 5.
    for (std::size_t fat : {0x200u, 0x200u + 9 * 512}) {  // entry 3: bytes 4 and 5, high 12 bits
      auto* at = reinterpret_cast<std::uint8_t*>(&bytes[fat + 4]);
      at[0] = static_cast<std::uint8_t>((at[0] & 0x0F) | ((one.entry3 & 0x0F) << 4));
      at[1] = static_cast<std::uint8_t>(one.entry3 >> 4);
    }
    Spill(image, bytes);
    std::unique_ptr<fat::Volume> volume;
    // Opening the volume must succeed: a broken chain is found when its file is opened, so one bad
    // file does not bar the others.
    ASSERT_TRUE(fat::Volume::Open(image, &volume).ok()) << one.what;
    std::unique_ptr<fat::File> file;
    const fat::Status status = volume->OpenFile(Parts("\\A.BIN"), false, &file);
    EXPECT_EQ(status.error, fat::Error::kDamaged) << one.what;
    EXPECT_NE(status.problem.find(one.says), std::string::npos) << one.what << ": " << status.problem;
    EXPECT_EQ(ReadWhole(*volume, "\\FINE.TXT"), "fine") << one.what;
    std::vector<fat::Entry> entries;
    EXPECT_TRUE(volume->List({}, &entries).ok());
    // The damaged file is still listed, since its directory entry is whole.
    EXPECT_EQ(entries.size(), 2u);
  }
}

// --- Long names -----------------------------------------------------------------

TEST_F(PlatformFat, LongNamesPassedOverAndGoneWithTheirEntry) {
  const std::string image = Made("long.img", {"-F", "12"}, 1440);
  Mcopy(image, "one", "::/First long name.txt");
  Mcopy(image, "two", "::/Second long name.txt");
  Mcopy(image, "three", "::/Third long name.txt");
  std::unique_ptr<fat::Volume> volume;
  ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
  std::vector<fat::Entry> entries;
  ASSERT_TRUE(volume->List({}, &entries).ok());
  // A long name takes extra directory slots ahead of the short entry; a listing that counted them
  // would show more than three.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "FIRSTL~1.TXT");
  ASSERT_TRUE(volume->Delete(Parts("\\FIRSTL~1.TXT")).ok());
  ExpectClean(image, "deleting a file with a long name");
  // The new name has no long form, so the old long name's slots must go too, or they would stand
  // before an entry they do not belong to.
  ASSERT_TRUE(volume->Rename(Parts("\\SECOND~1.TXT"), Parts("\\SECOND.TXT")).ok());
  ExpectClean(image, "renaming a file with a long name");
  ASSERT_TRUE(WriteWhole(*volume, "\\NEW.TXT", "new").ok());  // into the freed slots
  ExpectClean(image, "reusing the slots");
  // Asks mdir because it shows long names, which our own listing leaves out. The third file was
  // not touched and must have kept its long name.
  const fat_oracle::Run mdir = fat_oracle::Tool({"mdir", "-i", image, "::"});
  EXPECT_EQ(mdir.out.find("First long"), std::string::npos) << mdir.out;
  EXPECT_EQ(mdir.out.find("Second long"), std::string::npos) << mdir.out;
  EXPECT_NE(mdir.out.find("Third long name.txt"), std::string::npos) << mdir.out;
  EXPECT_EQ(fat_oracle::Tool({"mtype", "-i", image, "::/SECOND.TXT"}).out, "two");
}

// --- Failures and other programs --------------------------------------------

// A change that fails at any host call (a full host disk, a failing
// commit) leaves the image byte for byte as it was, and the volume goes on.
TEST_F(PlatformFat, FailedHostCallLeavesImageAsItWas) {
  const std::string image = Image("fail.img");
  ASSERT_TRUE(fat::MakeBlankImage(image, fat::Diskette::k1440K).ok());
  {
    // The volume lives in a scope of its own, so it is closed before the snapshot that every round
    // starts from is taken.
    std::unique_ptr<fat::Volume> volume;
    ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
    ASSERT_TRUE(WriteWhole(*volume, "\\OLD.TXT", Pattern(3000, 1)).ok());
  }
  const std::string before = Slurp(image);
  struct Call {
    const char* what;
    // Arms the failure of the nth such host call. The failure stays armed for as long as the
    // returned pointer lives.
    std::function<std::unique_ptr<void, void (*)(void*)>(int nth)> fail;
  };
  // Hides the type of the failing object, so that one signature serves all the calls in the table.
  // The deleter casts back to the real type, because deleting through void* would not run the
  // destructor.
  auto guard = [](auto* failing) {
    return std::unique_ptr<void, void (*)(void*)>(
        failing, [](void* p) { delete static_cast<decltype(failing)>(p); });
  };
  const Call calls[] = {
      {"pwrite", [&](int nth) { return guard(new platform::host::FailingHostCall(&platform::host::HostCalls::pwrite, nth, ENOSPC)); }},
      {"copy_file_range", [&](int nth) { return guard(new platform::host::FailingHostCall(&platform::host::HostCalls::copy_file_range, nth, ENOSPC)); }},
      {"fsync", [&](int nth) { return guard(new platform::host::FailingHostCall(&platform::host::HostCalls::fsync, nth, EIO)); }},
      {"rename", [&](int nth) { return guard(new platform::host::FailingHostCall(&platform::host::HostCalls::rename, nth, ENOSPC)); }},
      {"open", [&](int nth) { return guard(new platform::host::FailingHostCall(&platform::host::HostCalls::open, nth, EMFILE)); }},
  };
  // Each operation in turn. When one fails, the image passes fsck.fat and
  // every file the operation does not touch holds what it held; a write
  // that fails keeps what was written before it, as DOS does.
  std::unique_ptr<fat::Volume> volume;
  struct Operation {
    std::vector<std::string> touches;
    std::function<fat::Status()> run;
    std::map<std::string, std::string> then;  // the files after it ("" gone)
  };
  // The order matters: the rename needs the NEW.TXT and the \DIR made before it. The lambdas
  // capture `volume` by reference and so use the volume opened afresh in each round.
  const std::vector<Operation> operations = {
      {{"\\NEW.TXT"}, [&] { return WriteWhole(*volume, "\\NEW.TXT", Pattern(5000, 2)); },
       {{"\\NEW.TXT", Pattern(5000, 2)}}},
      {{"\\OLD.TXT"}, [&] { return WriteWhole(*volume, "\\OLD.TXT", Pattern(700, 3)); },
       {{"\\OLD.TXT", Pattern(700, 3)}}},
      {{}, [&] { return volume->MakeDirectory(Parts("\\DIR")); }, {}},
      {{"\\NEW.TXT", "\\DIR\\MOVED.TXT"},
       [&] { return volume->Rename(Parts("\\NEW.TXT"), Parts("\\DIR\\MOVED.TXT")); },
       {{"\\NEW.TXT", ""}, {"\\DIR\\MOVED.TXT", Pattern(5000, 2)}}},
      {{"\\OLD.TXT"}, [&] { return volume->Delete(Parts("\\OLD.TXT")); }, {{"\\OLD.TXT", ""}}},
  };
  for (const Call& call : calls) {
    // Moves the failure one call further each round, so the operations are interrupted at
    // successive points of their work.
    for (int nth = 1; nth <= 16; ++nth) {
      // Each round starts from the same bytes, whatever the round before has left behind.
      Spill(image, before);
      ASSERT_TRUE(fat::Volume::Open(image, &volume).ok());
      std::map<std::string, std::string> files = {{"\\OLD.TXT", Pattern(3000, 1)}};
      const Operation* failed = nullptr;
      {
        // Armed after Open, so the count starts with the operations' own host calls, and disarmed
        // at the end of this block, before the checks below use the host themselves.
        auto failing = call.fail(nth);
        for (const Operation& operation : operations) {
          if (!operation.run().ok()) {
            failed = &operation;
            break;
          }
          // Reached only when the operation succeeded, so `files` describes the volume as it stood
          // just before the one that fails.
          for (const auto& [name, bytes] : operation.then) {
            if (bytes.empty()) files.erase(name);
            else files[name] = bytes;
          }
        }
      }
      // No operation reported an error, for instance because fewer than nth such calls were made,
      // so there is no failure to judge in this round.
      if (failed == nullptr) continue;  // no call failed
      const std::string what = std::string(call.what) + " " + std::to_string(nth) + " failing";
      ExpectClean(image, what);
      // A second volume reads what is really in the image; the one that failed could answer from
      // its own memory.
      std::unique_ptr<fat::Volume> fresh;
      ASSERT_TRUE(fat::Volume::Open(image, &fresh).ok()) << what;
      for (const auto& [name, bytes] : files) {
        const auto& touched = failed->touches;
        // A file the failed operation was working on may hold its old contents, part of the new or
        // none, so nothing is asked of it beyond a clean fsck.fat.
        if (std::find(touched.begin(), touched.end(), name) != touched.end()) continue;
        EXPECT_EQ(ReadWhole(*fresh, name), bytes) << name << " after " << what;
      }
      // The volume goes on from what the image holds.
      EXPECT_TRUE(WriteWhole(*volume, "\\LATER.TXT", "later").ok()) << what;
      ExpectClean(image, what + ", then writing");
    }
  }
  // Closed first, so that a work file still in use at this point would not be mistaken for one
  // left behind.
  volume.reset();
  EXPECT_FALSE(fs::exists(dir_ / ".fail.img.new"));
}

// Two programs on one image: a change waits for none, the other writer is
// told the image is busy, and each sees the other's committed changes.
TEST_F(PlatformFat, AnotherVolumeSeesCommittedChangesAndIsKeptOut) {
  const std::string image = Image("shared.img");
  ASSERT_TRUE(fat::MakeBlankImage(image, fat::Diskette::k720K).ok());
  std::unique_ptr<fat::Volume> one, two;
  ASSERT_TRUE(fat::Volume::Open(image, &one).ok());
  ASSERT_TRUE(fat::Volume::Open(image, &two).ok());
  ASSERT_TRUE(WriteWhole(*one, "\\BY.ONE", "one").ok());
  // `two` was opened before this file existed, so it must notice that the image has changed and
  // not answer from what it read at Open.
  EXPECT_EQ(ReadWhole(*two, "\\BY.ONE"), "one");
  std::unique_ptr<fat::File> open;
  // Creating the file begins a change that lasts until Close. Meanwhile the other volume cannot
  // write but can still read, and sees the state before the change.
  ASSERT_TRUE(one->CreateFile(Parts("\\PENDING"), false, &open).ok());
  EXPECT_EQ(two->MakeDirectory(Parts("\\TWO")).error, fat::Error::kBusy);
  fat::Entry entry;
  EXPECT_EQ(two->Find(Parts("\\PENDING"), &entry).error, fat::Error::kNotFound);  // not yet
  // Close both publishes the entry and lets the other writer in: the same two calls that failed
  // above succeed after it.
  ASSERT_TRUE(open->Close().ok());
  EXPECT_TRUE(two->Find(Parts("\\PENDING"), &entry).ok());
  EXPECT_TRUE(two->MakeDirectory(Parts("\\TWO")).ok());
  EXPECT_TRUE(one->Find(Parts("\\TWO"), &entry).ok());
  EXPECT_TRUE(entry.directory());
}

// --- Images from other projects ------------------------------------------------

struct CorpusImage {
  const char* file;
  const char* refusal;  // what Open says, or nullptr: it reads as mdir shows it
};

class CorpusImages : public PlatformFat, public ::testing::WithParamInterface<CorpusImage> {};

TEST_P(CorpusImages, ReadAsMdirShowsThemOrRefused) {
  const fs::path image = fs::path(FAT_CORPUS) / GetParam().file;
  // A missing image skips its own case and not the whole suite, so the other tests run on hosts
  // without the corpus.
  if (!fs::exists(image)) GTEST_SKIP() << "the FAT corpus is missing: " << image;
  std::unique_ptr<fat::Volume> volume;
  const fat::Status status = fat::Volume::Open(image, &volume);
  // An image that must be refused ends the test here, as there is no volume to list or read.
  if (GetParam().refusal != nullptr) {
    EXPECT_EQ(status.error, fat::Error::kDamaged);
    EXPECT_NE(status.problem.find(GetParam().refusal), std::string::npos) << status.problem;
    return;
  }
  ASSERT_TRUE(status.ok()) << status.problem;
  fat_oracle::Run mdir;
  EXPECT_EQ(Ours(image), fat_oracle::Mdir(image, &mdir)) << mdir.out;
  // Every file reads as mtype gives it.
  std::map<std::string, std::vector<Listed>> ours = Ours(image);
  // These images were not made by the test, so there is no pattern to compare with, and mtype's
  // output is the measure for each file that our own listing finds.
  for (const auto& [dir, entries] : ours) {
    for (const Listed& entry : entries) {
      if (entry.directory) continue;
      const std::string dos = (dir == "\\" ? "" : dir) + "\\" + entry.name;
      std::string tools = "::" + dos;
      for (char& c : tools) c = c == '\\' ? '/' : c;
      EXPECT_EQ(ReadWhole(*volume, dos), fat_oracle::Tool({"mtype", "-i", image, tools}).out) << dos;
    }
  }
}

// The two fat12_first_cluster images form a pair: the fixed one must read and the damaged one must
// be refused, with both of the bytes that disagree named in the message.
INSTANTIATE_TEST_SUITE_P(
    PlatformFat, CorpusImages,
    ::testing::Values(CorpusImage{"rustfatfs-fat12.img", nullptr},
                      CorpusImage{"rustfatfs-fat16.img", nullptr},
                      CorpusImage{"rustfatfs-floppy-2017.img", nullptr},
                      CorpusImage{"dosfstools-referenceFAT12.img", nullptr},
                      CorpusImage{"dosfstools-fat12_first_cluster-fixed.img", nullptr},
                      CorpusImage{"dosfstools-fat12_first_cluster-damaged.img",
                                  "the FAT's first entry (00h) does not repeat the media descriptor (F8h)"},
                      CorpusImage{"hatari-bootdesk.st", nullptr}),
    [](const auto& param) { return "image" + std::to_string(param.index); });

}  // namespace
