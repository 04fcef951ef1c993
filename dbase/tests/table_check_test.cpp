// The table-file check: a table of sound and damaged files.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "dbase/engine.h"
#include "dbase/tests/fixture.h"

using namespace dbase;

namespace {

using Verdict = TableFileCheck::Verdict;

// NAME C(6), AMOUNT N(8,2): header 97 bytes, records of 15.
TableImage Two(int records = 3) {
  // The header is 32 bytes, two descriptors of 32 and the end mark; a record is the flag, 6 and 8
  // characters. With three records and the file's end mark that makes 97 + 45 + 1 = 143 bytes,
  // from which the figures in the damage table follow.
  TableImage t;
  t.fields = {{"NAME", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}};
  for (int i = 0; i < records; ++i) t.records.push_back(" ENTRY     1.00");
  return t;
}

// Stores the low byte first and drops what lies above 16 bits. Both at and at + 1 must lie inside
// the image.
void SetWord(Bytes& b, std::size_t at, unsigned value) {
  b[at] = std::uint8_t(value);
  b[at + 1] = std::uint8_t(value >> 8);
}

// Adds nothing to EngineTest; it only gives these tests a suite name of their own.
class TableCheck : public EngineTest {};

TEST_F(TableCheck, EachDamageIsNamedWithBothFigures) {
  // The damage changes the built image in place. The problem is the exact message, and it is empty
  // for sound and foreign files.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    Verdict verdict;
    std::string problem;
  };
  const auto none = [](Bytes&) {};
  // Bytes 4 to 7 hold the record count, 8 and 9 the header length, 10 and 11 the record length.
  // The second descriptor starts at 64, with its length at +16 and its decimals at +17. Cutting 5
  // of the 143 bytes leaves 41 after the header, which is 2 records and 11 bytes. One byte added
  // behind the end mark gives 2 bytes, as the mark is then counted too.
  const Case cases[] = {
      {"sound, with end mark", none, Verdict::kSound, ""},
      {"sound, without end mark", [](Bytes& b) { b.pop_back(); }, Verdict::kSound, ""},
      {"count smaller than the records", [](Bytes& b) { b[4] = 2; }, Verdict::kDamaged,
       "its header counts 2 records, the file holds 3 records"},
      {"count larger than the records", [](Bytes& b) { b[4] = 5; }, Verdict::kDamaged,
       "its header counts 5 records, the file holds 3 records"},
      {"records cut short", [](Bytes& b) { b.erase(b.end() - 5, b.end()); }, Verdict::kDamaged,
       "its header counts 3 records, the file holds 2 records and 11 bytes"},
      {"something after the end mark", [](Bytes& b) { b.push_back('x'); }, Verdict::kDamaged,
       "its header counts 3 records, the file holds 3 records and 2 bytes"},
      {"header length one byte more", [](Bytes& b) { SetWord(b, 8, 98); }, Verdict::kDamaged,
       "header length 98, its 2 fields need 97"},
      {"header length one byte less", [](Bytes& b) { SetWord(b, 8, 96); }, Verdict::kDamaged,
       "header length 96, its 2 fields need 97"},
      {"record length one byte off", [](Bytes& b) { SetWord(b, 10, 16); }, Verdict::kDamaged,
       "record length 16, its fields need 15"},
      {"a number field of length 0", [](Bytes& b) { b[64 + 16] = 0; }, Verdict::kDamaged,
       "field AMOUNT has length 0"},
      {"more decimals than room", [](Bytes& b) { b[64 + 17] = 8; }, Verdict::kDamaged,
       "field AMOUNT has length 8 and 8 decimals"},
      {"no end of the field list", [](Bytes& b) { b.resize(96); }, Verdict::kDamaged,
       "its field list has no end mark (0Dh) within 96 bytes"},
      {"a negative count", [](Bytes& b) { b[7] = 0x80; }, Verdict::kDamaged,
       "its header counts -2147483645 records"},
      {"an empty file", [](Bytes& b) { b.clear(); }, Verdict::kDamaged, "the file is empty"},
      {"a header cut short", [](Bytes& b) { b.resize(20); }, Verdict::kDamaged,
       "the header is cut short: 20 bytes"},
      {"not a dBASE file", [](Bytes& b) { b[0] = 0x30; }, Verdict::kForeign, ""},
      {"the field list ended by 0Ah", [](Bytes& b) { b[96] = 0x0A; }, Verdict::kSound, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh image, so damages do not add up.
    Bytes b = Two().Build();
    c.damage(b);
    WriteBytes("LEDGER.DBF", b);
    TableFileCheck check = CheckTableFile("LEDGER.DBF");
    EXPECT_EQ(check.verdict, c.verdict) << c.what << ": " << check.problem;
    EXPECT_EQ(check.problem, c.problem) << c.what;
    // The check must leave the file as it found it, damaged or not.
    EXPECT_EQ(ReadBytes("LEDGER.DBF"), b) << c.what;
  }
}

TEST_F(TableCheck, HeaderFormsThatStillAgree) {
  TableImage padded = Two();
  padded.extra_header = 1;  // a NUL after the end mark
  WriteBytes("PADDED.DBF", padded.Build());
  // No records at all is a sound state, and version byte 83h is what makes the check report a memo
  // table.
  TableImage memo = Two(0);
  memo.version = 0x83;
  WriteBytes("MEMO.DBF", memo.Build());
  // This older layout has a fixed header of 521 bytes, with the count at byte 1, the record length
  // at 6 and descriptors of 16 bytes from 8 on.
  Bytes dbase2(521, 0);  // NAME C(6); one record
  dbase2[0] = 0x02;
  dbase2[1] = 1;
  // Deletion flag plus the six characters of NAME.
  dbase2[6] = 7;
  std::memcpy(dbase2.data() + 8, "NAME", 4);
  dbase2[8 + 11] = 'C';
  dbase2[8 + 12] = 6;
  // The list ends right after its single descriptor, at 8 + 16.
  dbase2[24] = 0x0D;
  for (char c : std::string(" APPLE")) dbase2.push_back(std::uint8_t(c));
  dbase2.push_back(0x1A);
  WriteBytes("OLD2.DBF", dbase2);
  struct Case {
    const char* name;
    std::int32_t records;
    bool memo;
  };
  // One name is given in lower case, although the file was written in upper case, and must still
  // be found.
  for (const Case& c :
       {Case{"PADDED.DBF", 3, false}, Case{"memo.dbf", 0, true}, Case{"OLD2.DBF", 1, false}}) {
    TableFileCheck check = CheckTableFile(c.name);
    EXPECT_EQ(check.verdict, Verdict::kSound) << c.name << ": " << check.problem;
    EXPECT_EQ(check.records, c.records) << c.name;
    EXPECT_EQ(check.memo, c.memo) << c.name;
  }
  TableImage wide;  // more fields than a table may have: named as such
  for (int i = 0; i < 282; ++i) wide.fields.push_back({"F" + std::to_string(i), 'C', 1, 0});
  WriteBytes("WIDE.DBF", wide.Build());
  EXPECT_EQ(CheckTableFile("WIDE.DBF").problem, "its header holds 282 fields, more than 128");
  // Only the record length differs from the sound image above, so the message can come from
  // nothing else.
  dbase2[6] = 8;  // record length
  WriteBytes("OLD2.DBF", dbase2);
  EXPECT_EQ(CheckTableFile("OLD2.DBF").problem, "record length 8, its fields need 7");
}

// Separates a file that is not there from one that is there but cannot be read; the DOS error
// number tells why.
TEST_F(TableCheck, MissingAndUnreadableFiles) {
  WriteBytes("LOCKED.DBF", Two().Build());
  std::filesystem::permissions("LOCKED.DBF", std::filesystem::perms::owner_read);
  EXPECT_EQ(CheckTableFile("LOCKED.DBF").verdict, Verdict::kSound);  // read-only is fine
  // A directory under a table's name exists, so it must count as unreadable and not as missing.
  std::filesystem::create_directory("DIR.DBF");
  struct Case {
    const char* name;
    Verdict verdict;
    dos::Word error;
  };
  for (const Case& c : {Case{"NOSUCH.DBF", Verdict::kMissing, dos::kFileNotFound},
                        Case{"DIR.DBF", Verdict::kUnreadable, dos::kAccessDenied}}) {
    TableFileCheck check = CheckTableFile(c.name);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    EXPECT_EQ(check.status.number, c.error) << c.name;
  }
  // Without any permission the same file that was sound above must turn into an access error, not
  // into a damage report.
  std::filesystem::permissions("LOCKED.DBF", std::filesystem::perms::none);
  if (geteuid() != 0) {  // root reads any file
    TableFileCheck check = CheckTableFile("LOCKED.DBF");
    EXPECT_EQ(check.verdict, Verdict::kUnreadable);
    EXPECT_EQ(check.status.number, dos::kAccessDenied);
  }
}

}  // namespace
