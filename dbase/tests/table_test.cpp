// Opening tables (good and damaged), work areas, moving, appending, closing.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "dbase/tests/fixture.h"
#include "dbase/work_areas.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "support/country.h"
#include "support/errors.h"

using namespace dbase;
using namespace dbase::halting;

namespace {

#pragma pack(push, 1)
// Drives the table engine end to end: a test builds a table image in memory, writes it to disk,
// opens it and compares the buffer, the position, the flags or the file's bytes. Most tests go
// through USE, which ties a packed buffer such as this one to the selected work area, and the
// movement commands then refill that buffer. Others work one level lower on a DbfHandle and its
// raw record. Appended records may stay pending in memory, so a test closes the table before it
// reads the file back. Errors arrive as signals whose number and text are checked, and some are
// provoked by making a chosen host call fail.
struct Row {  // NAME C(6), AMOUNT N(8,2), DATE D, OK L
  DeletionFlag deleted;
  TextSlot<6> name;
  Real48 amount;
  DateSlot date;
  LogicalSlot ok;
};
#pragma pack(pop)
// This is the size in memory, 26 bytes, which USE compares with the size worked out from the
// fields. The same record takes 24 bytes on disk.
constexpr std::uint16_t kRowSize = sizeof(Row);

// On disk a record is 1 + 6 + 8 + 8 + 1 = 24 bytes, and the header is 32 * 5 + 1 = 161. The file
// offsets in the tests below rest on these two numbers.
TableImage Rows(std::vector<std::string> records) {
  TableImage t;
  t.fields = {{"NAME", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}, {"DATE", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  t.records = std::move(records);
  return t;
}
// Names are padded or cut to six characters. Amounts are right-justified by keeping the last eight
// characters: "1.00" after eight spaces is twelve long, and dropping the first four leaves "
// 1.00".
std::string Record(const std::string& name, const std::string& amount, char deleted = ' ') {
  std::string r(1, deleted);
  r += (name + "      ").substr(0, 6);
  r += (std::string(8, ' ') + amount).substr(amount.size());
  r += "19930415T";
  return r;
}
TableImage Three() {
  return Rows({Record("ONE", "1.00"), Record("TWO", "2.00"), Record("THREE", "3.00")});
}

class TableTest : public EngineTest {
 protected:
  void Put(const std::string& file, const TableImage& t) { WriteBytes(file, t.Build()); }
  void UseRows(const std::string& name) { USE(name, &row, kRowSize); }
  // One buffer serves every area a test opens through it, so it shows the record that was loaded
  // last, whichever area is selected.
  Row row{};
};

// --- Opening ---------------------------------------------------------------

TEST_F(TableTest, ForeignVersionBytesAndShortHeadersAreNotTables) {
  // The version byte alone decides here, since the rest of the image is sound. Tables starting
  // with 0x02 and 0x83 do open in the tests below.
  for (int version : {0x30, 0x8B, 0xF5, 0x04, 0x43, 0x00}) {
    TableImage t = Three();
    t.version = std::uint8_t(version);
    Put("X.DBF", t);
    EXPECT_SIGNAL(UseRows("x"), 210, FullName("X.DBF") + " is not a dBASE database.");
  }
  for (const Bytes& tiny : {Bytes{}, Bytes{0x02, 0x01}, Bytes{0x03, 0x5D, 0x04}}) {
    WriteBytes("EMPTY.DBF", tiny);
    EXPECT_SIGNAL(UseRows("empty"), 210, FullName("EMPTY.DBF") + " is not a dBASE database.");
  }
  TableImage wide;
  // 129 descriptors make a header of 32 + 129 * 32 + 1 = 4161 bytes.
  for (int i = 0; i < 129; ++i) wide.fields.push_back({"F" + std::to_string(i), 'C', 1, 0});
  Put("WIDE.DBF", wide);  // header length 4161
  EXPECT_SIGNAL(UseRows("wide"), 210, FullName("WIDE.DBF") + " is not a dBASE database.");
  Bytes cut = Three().Build();
  // Byte 40 lies eight bytes into the first descriptor, after the 32 fixed bytes.
  cut.resize(40);  // ends inside the descriptors
  WriteBytes("CUT.DBF", cut);
  EXPECT_SIGNAL(UseRows("cut"), 210, FullName("CUT.DBF") + " is not a dBASE database.");
  // Record length smaller than its fields.
  Bytes b = Three().Build();
  // Byte 10 is the low byte of the record length; 10 cannot hold the 24 bytes that the flag and
  // the fields need.
  b[10] = 10;
  WriteBytes("SHORT.DBF", b);
  EXPECT_SIGNAL(UseRows("short"), 210, FullName("SHORT.DBF") + " is not a dBASE database.");
  // A count with the top bit set.
  b = Three().Build();
  // Byte 7 is the high byte of the little-endian record count, so 3 becomes 0x80000003, negative
  // as a signed 32-bit number.
  b[7] = 0x80;
  WriteBytes("HUGE.DBF", b);
  EXPECT_SIGNAL(UseRows("huge"), 210, FullName("HUGE.DBF") + " is not a dBASE database.");
}

TEST_F(TableTest, OpenFailuresKeepTheirDosNumbers) {
  EXPECT_SIGNAL(UseRows("missing"), 2, "Failure to open " + FullName("MISSING.DBF") + " [OpenDbf]");
  Put("RO.DBF", Three());
  {
    // The injected failure lasts as long as this object, so the braces keep it away from the next
    // open. EACCES must come out as DOS error 5, access denied.
    platform::host::FailingHostCall refuse(&platform::host::HostCalls::openat, 1, EACCES);
    EXPECT_SIGNAL(UseRows("ro"), 5, "Failure to open " + FullName("RO.DBF") + " [OpenDbf]");
  }
  {
    // The open itself succeeds and the first read fails. The number is only required to be
    // nonzero, hence the try block in place of EXPECT_SIGNAL; ADD_FAILURE catches a read that
    // raises nothing.
    platform::host::FailingHostCall fail(&platform::host::HostCalls::read, 1, EIO);
    try {
      UseRows("ro");
      ADD_FAILURE();
    } catch (const Signalled& s) {
      EXPECT_NE(s.number, 0);
      EXPECT_EQ(s.text, "Error reading " + FullName("RO.DBF"));
    }
  }
  TableImage t = Three();
  // BufferSize passes over an unknown type without a slot, but opening a table that has one is
  // refused, naming the field and its type.
  t.fields[1].type = 'X';
  Put("BADTYPE.DBF", t);
  EXPECT_SIGNAL(UseRows("badtype"), 211,
                "Field: AMOUNT [X] in " + FullName("BADTYPE.DBF") + " is not a valid field type.");
}

TEST_F(TableTest, HeaderVariantsStillOpen) {
  struct {
    const char* file;
    int extra_header;
  } cases[] = {{"EXTRA.DBF", 1}, {"FOXPRO.DBF", 263}};
  for (const auto& c : cases) {
    TableImage t = Three();
    // The extra bytes push the records away from the end of the descriptors, so the first record
    // must be found by the header length in the file, not by counting fields.
    t.extra_header = c.extra_header;
    Put(c.file, t);
    UseRows(c.file);
    EXPECT_EQ(RecCount(), 3);
    EXPECT_EQ(row.name.View(), "ONE   ");
    SKIP(2);
    EXPECT_EQ(row.name.View(), "THREE ");
    USE("", nullptr, 0);
  }
  // No terminator: the header ends right after the last descriptor.
  TableImage t = Three();
  Bytes b = t.Build();
  std::size_t at = 32 * 5;
  b.erase(b.begin() + std::ptrdiff_t(at));  // drop the 0Dh
  // Erasing the byte moves the records up by one, so the header length has to drop from 161 to 160
  // with it; otherwise each record would be read one byte late.
  b[8] = std::uint8_t(at);
  WriteBytes("NOTERM.DBF", b);
  UseRows("noterm");
  EXPECT_EQ(RecCount(), 3);
  EXPECT_EQ(row.name.View(), "ONE   ");
  USE("", nullptr, 0);
  // Garbage after the NUL of a name, padding after the fields.
  b = Three().Build();
  std::memcpy(b.data() + 32, "NAME\0XYZ!!", 10);
  b[10] = 30;  // record length 30 over 25 bytes of fields
  WriteBytes("PAD.DBF", b);
  DbfHandle h;
  h.name = "PAD.DBF";
  OpenDbf(h);
  EXPECT_EQ(std::string(h.fields[0].name, h.fields[0].name_length), "NAME");
  // Offsets add up from the field widths after the deletion flag: 1 + 6 + 8 + 8 = 23. A longer
  // record length does not shift them.
  EXPECT_EQ(h.fields[3].offset, 23);
  CloseDbf(h);
}

TEST_F(TableTest, CountsThatDisagreeWithTheFile) {
  TableImage more = Three();
  more.count = 5;
  Put("MORE.DBF", more);
  UseRows("more");
  SKIP(2);
  EXPECT_EQ(RecNo(), 3);
  // Record 4 passes the range check because the header claims five; it is the read that finds too
  // few bytes. Hence 213 here and not 212, the number for a record outside the count.
  EXPECT_SIGNAL(SKIP(1), 213, "File:  " + FullName("MORE.DBF") + "  [GetDbfRecord]");
  EXPECT_EQ(row.name.View(), "THREE ");  // a failed read leaves the buffer
  USE("", nullptr, 0);

  TableImage fewer = Three();
  // The header's count wins over the file: the third record is present but never shown, and RecNo
  // at the end is the count plus one.
  fewer.count = 2;
  Put("FEWER.DBF", fewer);
  UseRows("fewer");
  SKIP(2);
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecNo(), 3);
  USE("", nullptr, 0);

  TableImage none = Three();
  // With a count of zero the position is 0 and both end flags are set, although three records
  // follow the header.
  none.count = 0;
  Put("NONE.DBF", none);
  Bytes before = ReadBytes("NONE.DBF");
  UseRows("none");
  EXPECT_TRUE(Eof());
  EXPECT_TRUE(Bof());
  EXPECT_EQ(RecNo(), 0);
  USE("", nullptr, 0);
  EXPECT_EQ(ReadBytes("NONE.DBF"), before);
}

TEST_F(TableTest, EndMarkMissingOrGarbageAfterIt) {
  TableImage t = Three();
  t.end_mark = false;
  Put("NOMARK.DBF", t);
  UseRows("nomark");
  SKIP(3);
  EXPECT_TRUE(Eof());
  row.name.Set("FOUR");
  Append();
  USE("", nullptr, 0);
  Bytes b = ReadBytes("NOMARK.DBF");
  // The image was built without a mark, so the growth is one 24-byte record plus the 0x1A that
  // closing adds after an append.
  ASSERT_EQ(b.size(), std::size_t(t.Build().size() + 25));
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(b[4], 4);

  Bytes g = Three().Build();
  for (char c : std::string("GARBAGE-AFTER-THE-MARK")) g.push_back(std::uint8_t(c));
  WriteBytes("GARBAGE.DBF", g);
  UseRows("garbage");
  SKIP(3);
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecCount(), 3);
  USE("", nullptr, 0);
  // Nothing was appended, so closing neither cuts the tail after the mark nor touches the header
  // date.
  EXPECT_EQ(ReadBytes("GARBAGE.DBF"), g);
}

TEST_F(TableTest, NulBytesInNumbersAndDatesAndMemoWithoutMemoFile) {
  std::string r = Record("NUL", "1.00");
  // Byte 8 is the second character of AMOUNT, which starts at 7 behind the flag and the name. The
  // NUL makes the number read as 0 instead of 1. Bytes 15 to 22 are DATE, which reads as blank.
  r[8] = '\0';
  for (int i = 15; i < 23; ++i) r[std::size_t(i)] = '\0';
  TableImage t = Rows({r});
  t.version = 0x83;
  Put("NULS.DBF", t);
  UseRows("nuls");
  EXPECT_EQ(row.amount.Value(), 0.0);
  EXPECT_EQ(row.date.View(), "  /  /  ");
  USE("", nullptr, 0);

#pragma pack(push, 1)
  struct {
    DeletionFlag deleted;
    TextSlot<4> id;
    Int32Slot notes;
  } memo_row;
#pragma pack(pop)
  TableImage m;
  m.version = 0x83;
  m.fields = {{"ID", 'C', 4, 0}, {"NOTES", 'M', 10, 0}};
  // The memo field stores a ten-character number, which the buffer receives as an integer, 7. The
  // table opens although no memo file was written beside it.
  m.records = {" A001         7"};
  Put("MEMO.DBF", m);
  USE("memo", &memo_row, sizeof memo_row);
  EXPECT_EQ(memo_row.notes.Value(), 7);
  USE("", nullptr, 0);
}

TEST_F(TableTest, RecordPositionsPastFourGigabytes) {
  // A sparse file whose record 50,000,000 lies beyond 2^32.
  TableImage t;
  t.fields = {{"TEXT", 'C', 99, 0}};
  t.count = 50000000;
  t.end_mark = false;
  Bytes b = t.Build();
  {
    std::ofstream out("BIG.DBF", std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    // The header is 32 + 32 + 1 = 65 bytes, so the last record starts at 65 + 49999999 * 100 =
    // 4999999965, above 2^32 = 4294967296. The product must be formed in 64 bits, here and in the
    // engine.
    std::int64_t last = std::int64_t(b.size()) + std::int64_t(49999999) * 100;
    out.seekp(last);
    std::string rec = " " + std::string(98, 'Z') + "!";
    out.write(rec.data(), 100);
  }
  DbfHandle h;
  h.name = "BIG.DBF";
  OpenDbf(h);
  GetDbfRecord(h, 50000000);
  EXPECT_EQ(h.raw_record[99], '!');
  h.raw_record[99] = '?';
  PutDbfRecord(h, 50000000);
  CloseDbf(h);
  // A fresh handle makes the second read come from the file rather than from a block the first
  // handle still held.
  h = DbfHandle{};
  h.name = "BIG.DBF";
  OpenDbf(h);
  GetDbfRecord(h, 50000000);
  EXPECT_EQ(h.raw_record[99], '?');
  CloseDbf(h);
  std::filesystem::remove("BIG.DBF");
}

TEST_F(TableTest, OpenAndCloseWithoutWritingLeavesTheFileAlone) {
  Put("SAME.DBF", Three());
  Bytes before = ReadBytes("SAME.DBF");
  UseRows("same");
  SKIP(5);
  SKIP(-5);
  GoTop();
  USE("", nullptr, 0);
  EXPECT_EQ(ReadBytes("SAME.DBF"), before);
}

// --- Work areas ------------------------------------------------------------

TEST_F(TableTest, UseRefusals) {
  Put("LEDGER.DBF", Three());
  Put("OTHER.DBF", Three());
  // The words may be spread with spaces and typed in lower case; names and alias are compared in
  // capitals, as the messages below show.
  USE("   ledger    alias   led  ", &row, kRowSize);
  Select(2);
  EXPECT_SIGNAL(USE("ledger exclusive", &row, kRowSize), 214,
                "File: " + FullName("LEDGER.DBF") + " is already in use. [USE]");
  EXPECT_SIGNAL(USE("other", &row, kRowSize - 1), 216,
                "Database record/buffer size mismatch: " + FullName("OTHER.DBF") +
                    " [USE]\n\rRecord Size=26, Buffer Size=25");
  EXPECT_SIGNAL(USE("other alias led", &row, kRowSize), 220,
                "Alias name \"LED\" already in use. [USE]");
  // The checks come in their order: the name in use before the file is
  // read, the buffer size before the alias.
  WriteBytes("LEDGER.DBF", Bytes(3, 'x'));
  EXPECT_SIGNAL(USE("ledger", &row, kRowSize - 1), 214,
                "File: " + FullName("LEDGER.DBF") + " is already in use. [USE]");
  EXPECT_SIGNAL(USE("other alias led", &row, kRowSize + 1), 216,
                "Database record/buffer size mismatch: " + FullName("OTHER.DBF") +
                    " [USE]\n\rRecord Size=26, Buffer Size=27");
  Put("THIRD.DBF", Three());
  Select(3);
  USE("  third   EXCLUSIVE ", &row, kRowSize);
  EXPECT_EQ(RecCount(), 3);
  // The refused attempts and the table in area 3 leave area 1 open with its own count.
  Select(1);
  EXPECT_EQ(row.name.View(), "ONE   ");
  EXPECT_EQ(RecCount(), 3);
}

TEST_F(TableTest, SelectFindsFreeAreasAndRefusesOthers) {
  Put("A.DBF", Three());
  Put("B.DBF", Three());
  USE("a", &row, kRowSize);
  Select(2);
  USE("b", &row, kRowSize);
  // Select(0) moves to an area without a table, which the 215 from RecCount confirms.
  Select(0);
  EXPECT_SIGNAL(RecCount(), 215, "No database in use [RecCount]");
  Select(1);
  EXPECT_EQ(RecCount(), 3);
  EXPECT_SIGNAL(Select(11), 220, "Invalid workarea selected = 11");
  // Filling 3 to 10 takes the last of the ten areas, after which Select(0) has nothing left to
  // give.
  for (std::uint8_t n = 3; n <= 10; ++n) {
    Put("T" + std::to_string(n) + ".DBF", Three());
    Select(n);
    USE("t" + std::to_string(n), &row, kRowSize);
  }
  EXPECT_SIGNAL(Select(0), 220, "No free workarea available [Select(0)]");
}

TEST_F(TableTest, EveryOperationNeedsATable) {
  EXPECT_SIGNAL(GoTop(), 215, "No database in use [GoTop]");
  EXPECT_SIGNAL(SKIP(1), 215, "No database in use [SKIP()]");
  EXPECT_SIGNAL(Append(), 215, "No database in use [Append]");
  EXPECT_SIGNAL(ClearRecord(), 215, "No database in use [ClearRecord]");
  EXPECT_SIGNAL(RecCount(), 215, "No database in use [RecCount]");
  EXPECT_SIGNAL(RecNo(), 215, "No database in use [RecNo]");
  EXPECT_SIGNAL(CopyTo("X"), 215, "No database in use [CopyTo]");
}

TEST_F(TableTest, EmptyNameClosesAndKeepsTheBuffer) {
  Put("A.DBF", Three());
  UseRows("a");
  // An empty name closes the table but leaves the last record in the caller's buffer, so a program
  // can go on using the values.
  USE("", &row, kRowSize);
  EXPECT_EQ(row.name.View(), "ONE   ");
  EXPECT_SIGNAL(RecCount(), 215, "No database in use [RecCount]");
  // The name is free again.
  UseRows("a");
  Select(2);
  // Area 1 still holds this table, yet no 214 is raised: without a buffer the command ends after
  // closing, before the name is looked up.
  USE("a alias SECOND", nullptr, kRowSize);  // no buffer: only closes
  EXPECT_SIGNAL(RecNo(), 215, "No database in use [RecNo]");
}

TEST_F(TableTest, EmptyTableGivesBlankBufferAndBothFlags) {
  Put("E.DBF", Rows({}));
  // Filling the buffer with junk first shows that opening an empty table writes the blanks,
  // instead of their being left over from the zeroed row.
  std::memset(&row, 0x77, sizeof row);
  UseRows("e");
  EXPECT_TRUE(Eof());
  EXPECT_TRUE(Bof());
  EXPECT_EQ(row.name.View(), "      ");
  EXPECT_EQ(row.date.View(), "  /  /  ");
  EXPECT_EQ(row.amount.Value(), 0.0);
  EXPECT_EQ(row.ok, 0);
  SKIP(1);
  EXPECT_TRUE(Eof());
  GoTop();
  EXPECT_EQ(RecNo(), 0);
  EXPECT_EQ(RawField(1), "      ");
}

// --- Moving ----------------------------------------------------------------

TEST_F(TableTest, SkipThroughThreeRecords) {
  Put("T.DBF", Three());
  UseRows("t");
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(row.name.View(), "ONE   ");
  SKIP(1);
  SKIP(1);
  EXPECT_EQ(RecNo(), 3);
  EXPECT_FALSE(Eof());
  SKIP(1);
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecNo(), 4);
  EXPECT_EQ(row.name.View(), "      ");
  EXPECT_EQ(RawField(1), "      ");
  SKIP(1);  // nothing changes
  EXPECT_EQ(RecNo(), 4);
  // SKIP(0) reads the current record again, and at the end that is record 4 of 3, so it is
  // refused. SKIP(1) from the same place does nothing.
  EXPECT_SIGNAL(SKIP(0), 212,
                "Invalid record number = 4 (" + FullName("T.DBF") + ")  [GetDbfRecord]");
  SKIP(-1);
  EXPECT_EQ(RecNo(), 3);
  EXPECT_FALSE(Eof());
  EXPECT_EQ(row.name.View(), "THREE ");
}

TEST_F(TableTest, SkipBeyondEitherEnd) {
  Put("T.DBF", Three());
  UseRows("t");
  SKIP(5);
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecNo(), 4);
  SKIP(-1);
  // From record 3 this aims at -2, is held at record 1 and sets the start flag.
  SKIP(-5);
  EXPECT_TRUE(Bof());
  EXPECT_FALSE(Eof());
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(row.name.View(), "ONE   ");
  SKIP(-1);  // stays
  EXPECT_EQ(RecNo(), 1);
  SKIP(0);
  EXPECT_EQ(row.name.View(), "ONE   ");
  SKIP(INT32_MIN);
  EXPECT_EQ(RecNo(), 1);
  // From record 1 the target is 2147483648, one more than a signed 32-bit number holds. A sum that
  // wrapped would land before the first record instead of at the end.
  SKIP(INT32_MAX);
  EXPECT_TRUE(Eof());
}

TEST_F(TableTest, DeletedRecordsAreVisited) {
  Put("D.DBF", Rows({Record("LIVE", "1"), Record("GONE", "2", '*')}));
  UseRows("d");
  EXPECT_EQ(row.deleted, 0);
  SKIP(1);
  EXPECT_EQ(row.deleted, 1);
  EXPECT_EQ(row.name.View(), "GONE  ");
  // RawField returns the stored characters, padding included, and counts fields from 1. With four
  // fields, 5 is out of range.
  EXPECT_EQ(RawField(2), "       2");
  EXPECT_EQ(RawField(3), "19930415");
  EXPECT_SIGNAL(RawField(5), 220,
                "Invalid field number = 5 (" + FullName("D.DBF") + ")  [RawField]");
}

// --- Appending and closing -------------------------------------------------

TEST_F(TableTest, AppendToEmptyTableThenClose) {
  Put("E.DBF", Rows({}));
  UseRows("e");
  ClearRecord();
  row.name.Set("AB");
  row.amount = Real48::From(234.5);
  row.date.Set("04/15/93");
  row.ok = 1;
  Append();
  EXPECT_EQ(RecCount(), 1);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_FALSE(Eof());
  EXPECT_EQ(row.name.View(), "AB    ");  // the buffer shows what was stored
  ClearRecord();
  row.name.Set("CD");
  // The field keeps two decimals, so the amount goes out as "    2.68". Append then reloads the
  // buffer from the stored text, and the caller sees the rounded value, not the one it set.
  row.amount = Real48::From(2.675);
  Append();
  EXPECT_EQ(row.amount.Value(), Real48::From(2.68).Value());  // as read back from "    2.68"
  SKIP(0);                                                    // reads back what is still pending
  EXPECT_EQ(row.name.View(), "CD    ");
  GoTop();
  EXPECT_EQ(row.name.View(), "AB    ");
  USE("", nullptr, 0);
  Bytes b = ReadBytes("E.DBF");
  // 161 bytes of header, two records of 24 and one end mark.
  ASSERT_EQ(b.size(), std::size_t(161 + 2 * 24 + 1));
  EXPECT_EQ(b[4], 2);
  dos::Date today = dos::GetDate();
  EXPECT_EQ(b[1], today.year - 1900);
  EXPECT_EQ(b[2], today.month);
  EXPECT_EQ(b[3], today.day);
  std::string first(b.begin() + 161, b.begin() + 185);
  // The slot holds a two-digit year, so the century comes from CenturyPrefix, and the expected
  // text asks for it too instead of fixing one.
  EXPECT_EQ(first, " AB      234.50" + support::CenturyPrefix() + "930415T");
  EXPECT_EQ(b[161 + 48], 0x1A);
}

TEST_F(TableTest, RewrittenTableGetsItsHeaderButNoEndMark) {
  TableImage t = Three();
  t.end_mark = false;
  Put("RW.DBF", t);
  Bytes before = ReadBytes("RW.DBF");
  DbfHandle h;
  h.name = "RW.DBF";
  OpenDbf(h);
  GetDbfRecord(h, 2);
  h.raw_record[1] = 'X';
  PutDbfRecord(h, 2);
  // Rewriting an existing record marks the table as changed without altering its count, which is
  // why closing renews the date but adds no end mark.
  EXPECT_EQ(h.state, kDbfChanged);
  EXPECT_EQ(h.record_count, 3);
  CloseDbf(h);
  Bytes after = ReadBytes("RW.DBF");
  ASSERT_EQ(after.size(), before.size());
  dos::Date today = dos::GetDate();
  EXPECT_EQ(after[1], today.year - 1900);
  EXPECT_EQ(after[2], today.month);
  EXPECT_EQ(after[3], today.day);
  EXPECT_EQ(after[4], 3);
  EXPECT_EQ(after[161 + 24 + 1], 'X');
  // Bytes 1 to 3 hold the date and may differ. The compared range runs from the count through
  // record 1 and the deletion flag of record 2, stopping just before the changed byte.
  EXPECT_TRUE(std::equal(after.begin() + 4, after.begin() + 161 + 25, before.begin() + 4));
}

TEST_F(TableTest, RecordNumbersOutsideTheTable) {
  Put("N.DBF", Three());
  DbfHandle h;
  h.name = "N.DBF";
  OpenDbf(h);
  for (std::int32_t n : {0, -1, 4, INT32_MAX, INT32_MIN}) {
    EXPECT_SIGNAL(GetDbfRecord(h, n), 212,
                  "Invalid record number = " + std::to_string(n) + " (N.DBF)  [GetDbfRecord]");
    // A refused number leaves the handle on the record it had after opening.
    EXPECT_EQ(h.current_record, 1);
  }
  CloseDbf(h);
}

TEST_F(TableTest, WriteFailuresAreReportedAsTheRecordWrite) {
  Put("W.DBF", Three());
  UseRows("w");
  SKIP(3);
  row.name.Set("NEW");
  Append();  // pending in the block
  {
    platform::host::FailingHostCall full(&platform::host::HostCalls::write, 1, ENOSPC, true);
    // The append itself succeeded in memory, so the full disk is noticed only when closing writes
    // the block. The message still names PutDbfRecord, because the lost data is a record.
    EXPECT_SIGNAL(USE("", nullptr, 0), 101, "File:  " + FullName("W.DBF") + " [PutDbfRecord]");
  }
  DbfHandle h;
  h.name = "W.DBF";
  OpenDbf(h);
  EXPECT_SIGNAL(PutDbfRecord(h, 0), 212,
                "Invalid record number = 0 (" + h.name + ")  [PutDbfRecord]");
  EXPECT_SIGNAL(PutDbfRecord(h, -7), 212,
                "Invalid record number = -7 (" + h.name + ")  [PutDbfRecord]");
  h.raw_record.assign(h.record_length, 'x');
  PutDbfRecord(h, 2);
  EXPECT_EQ(h.state, kDbfChanged);
  {
    // Closing writes the pending record first and the header second, so failing the second write
    // singles out the header.
    platform::host::FailingHostCall fail(&platform::host::HostCalls::write, 2, EIO);
    try {
      CloseDbf(h);
      ADD_FAILURE();
    } catch (const Signalled& s) {
      EXPECT_EQ(s.text, "File:  " + h.name + " [CloseDbf]");  // the header write
    }
  }
  // CloseDbf ended in a signal, so the handle is given up here instead of being closed again.
  DropDbf(h);
}

TEST_F(TableTest, ClearRecordFollowsTheTableNowInTheArea) {
  Put("W.DBF", Three());
  TableImage other;
  other.fields = {{"QTY", 'N', 5, 0}, {"CODE", 'C', 3, 0}};
  Put("Q.DBF", other);
  UseRows("w");
  ClearRecord();
  EXPECT_EQ(row.name.View(), "      ");
#pragma pack(push, 1)
  struct {
    DeletionFlag deleted;
    Int32Slot qty;
    TextSlot<3> code;
  } q;
#pragma pack(pop)
  std::memset(&q, 0x55, sizeof q);
  USE("q", &q, sizeof q);
  // The value is set after opening, so the zero below can come only from ClearRecord. It must
  // follow the fields of Q, not those of W, which was open in this area before.
  q.qty.Set(9);
  ClearRecord();
  EXPECT_EQ(q.qty.Value(), 0);
  EXPECT_EQ(q.code.View(), "   ");
}

TEST_F(TableTest, EndStepClosesEveryTableWhenOneFails) {
  Put("A.DBF", Three());
  Put("B.DBF", Three());
  Select(1);
  UseRows("a");
  row.name.Set("NEWA");
  Append();
  Select(2);
  UseRows("b");
  row.name.Set("NEWB");
  Append();
  {
    // The disk refuses A's pending record: A keeps a header that counts the
    // records it holds, and B is still closed with its new record.
    platform::host::FailingHostCall full(&platform::host::HostCalls::write, 1, ENOSPC);
    // The signal from A must wait until B has been closed as well. Only the first write is
    // refused, so the later ones, among them B's record, go through.
    EXPECT_SIGNAL(CloseEveryArea(), 101, "File:  " + FullName("A.DBF") + " [PutDbfRecord]");
  }
  Bytes a = ReadBytes("A.DBF"), b = ReadBytes("B.DBF");
  EXPECT_EQ(a[4], 3);
  ASSERT_EQ(a.size(), std::size_t(161 + 3 * 24 + 1));
  EXPECT_EQ(a.back(), 0x1A);
  EXPECT_EQ(b[4], 4);
  ASSERT_EQ(b.size(), std::size_t(161 + 4 * 24 + 1));
  EXPECT_EQ(b.back(), 0x1A);
  // The fourth record of B starts at 161 + 72 = 233, and its name fills the six bytes after the
  // flag.
  EXPECT_EQ(std::string(b.begin() + 161 + 3 * 24 + 1, b.begin() + 161 + 3 * 24 + 7), "NEWB  ");
}

TEST_F(TableTest, ReadFailuresAreReportedByGetDbfRecord) {
  TableImage big;
  big.fields = {{"TEXT", 'C', 99, 0}};
  // 3000 records of 100 bytes put the last one nearly 300000 bytes from the first, so a jump there
  // needs both a new position and a new read.
  for (int i = 0; i < 3000; ++i) big.records.push_back(" " + std::string(99, char('A' + i % 26)));
  Put("R.DBF", big);
#pragma pack(push, 1)
  struct {
    DeletionFlag deleted;
    TextSlot<99> text;
  } r;
#pragma pack(pop)
  USE("r", &r, sizeof r);
  {
    platform::host::FailingHostCall fail(&platform::host::HostCalls::lseek, 1, EIO);
    try {
      SKIP(2999);
      ADD_FAILURE();
    } catch (const Signalled& s) {
      EXPECT_NE(s.number, 0);
      EXPECT_EQ(s.text, "File:  " + FullName("R.DBF") + "  [GetDbfRecord]");
    }
    EXPECT_TRUE(Eof());  // a failed positioning sets the end flag
  }
  // The table stays usable after the failed positioning: GoTop brings it back to record 1 for the
  // second failure.
  GoTop();
  {
    platform::host::FailingHostCall fail(&platform::host::HostCalls::read, 1, EIO);
    try {
      SKIP(2999);  // crosses a block boundary
      ADD_FAILURE();
    } catch (const Signalled& s) {
      EXPECT_EQ(s.text, "File:  " + FullName("R.DBF") + "  [GetDbfRecord]");
    }
  }
}

TEST_F(TableTest, DbaseTwoTablesKeepTheirLayout) {
  // Fields NAME C(6) and QTY N(3,0); header 521 bytes.
  Bytes b(521, 0);
  b[0] = 0x02;
  // Bytes 1 and 2 hold a 16-bit count and bytes 3 to 5 month, day and year, unlike the newer
  // header, which starts with the date in the order year, month, day.
  b[1] = 2;
  b[3] = 1;
  b[4] = 2;
  b[5] = 83;
  // The record length is 1 + 6 + 3 = 10. The second descriptor starts at 8 + 16 = 24, and the
  // terminator follows at 40.
  b[6] = 10;
  std::memcpy(b.data() + 8, "NAME", 4);
  b[8 + 11] = 'C';
  b[8 + 12] = 6;
  std::memcpy(b.data() + 24, "QTY", 3);
  b[24 + 11] = 'N';
  b[24 + 12] = 3;
  b[40] = 0x0D;
  for (const char* r : {" APPLE   5", "*PEAR   12"}) b.insert(b.end(), r, r + 10);
  b.push_back(0x1A);
  WriteBytes("OLD.DBF", b);
#pragma pack(push, 1)
  struct {
    DeletionFlag deleted;
    TextSlot<6> name;
    Int32Slot qty;
  } r;
#pragma pack(pop)
  USE("old", &r, sizeof r);
  EXPECT_EQ(RecCount(), 2);
  EXPECT_EQ(r.name.View(), "APPLE ");
  EXPECT_EQ(r.qty.Value(), 5);
  SKIP(1);
  EXPECT_EQ(r.deleted, 1);
  EXPECT_EQ(r.qty.Value(), 12);
  ClearRecord();
  r.name.Set("PLUM");
  r.qty.Set(7);
  Append();
  USE("", nullptr, 0);
  Bytes after = ReadBytes("OLD.DBF");
  ASSERT_EQ(after.size(), 521u + 30 + 1);
  dos::Date today = dos::GetDate();
  EXPECT_EQ(after[0], 0x02);
  EXPECT_EQ(after[1], 3);
  EXPECT_EQ(after[2], 0);
  EXPECT_EQ(after[3], today.month);
  EXPECT_EQ(after[4], today.day);
  EXPECT_EQ(after[5], today.year - 1900);
  // From byte 6 up to 521 + 2 * 10 = 541 the layout, the descriptors and both old records must be
  // unchanged; only the count and the date in front may move.
  EXPECT_TRUE(std::equal(after.begin() + 6, after.begin() + 541, b.begin() + 6));
  EXPECT_EQ(std::string(after.begin() + 541, after.begin() + 551), " PLUM    7");
  EXPECT_EQ(after[551], 0x1A);
}

TEST_F(TableTest, LongNamesAreNotCut) {
  std::string dir(70, 'D');
  std::filesystem::create_directory(dir);
  Put(dir + "/LONG.DBF", Three());
  // The name arrives with a DOS backslash, in lower case and without its extension, and must still
  // reach LONG.DBF. The directory alone has 70 characters, so cutting the path at 64 would miss
  // the file.
  UseRows(dir + "\\long");
  EXPECT_EQ(RecCount(), 3);
  EXPECT_GT(FullName(dir + "\\LONG.DBF").size(), 64u);
}

}  // namespace

namespace {

TEST_F(TableTest, NoUpdateOpensAReadOnlyTableForReading) {
  Put("LOCKED.DBF", Three());
  std::filesystem::permissions("LOCKED.DBF", std::filesystem::perms::owner_read);
  Bytes before = ReadBytes("LOCKED.DBF");
  EXPECT_SIGNAL(UseRows("LOCKED"), 5, "Failure to open " + FullName("LOCKED.DBF") + " [OpenDbf]");
  // The plain USE above is refused because it wants to write; noupdate asks for reading only.
  // Moving works as usual, while Append is refused at once with error 5 instead of being kept
  // pending.
  UseRows("locked noupdate");
  EXPECT_EQ(row.name.View(), "ONE   ");
  SKIP(2);
  EXPECT_EQ(row.amount.Value(), 3.0);
  EXPECT_SIGNAL(Append(), 5, "File:  " + FullName("LOCKED.DBF") + " [PutDbfRecord]");
  USE("", nullptr, 0);
  EXPECT_EQ(ReadBytes("LOCKED.DBF"), before);
}

TEST_F(TableTest, PutRawFieldRewritesOneFieldOfTheCurrentRecord) {
  Put("ROWS.DBF", Three());
  UseRows("ROWS");
  SKIP(1);
  // The text goes into the field as it stands, comma included, with no number conversion. It fills
  // the eight characters exactly, while "LONGER NAME" below is cut to six.
  PutRawField(2, "12,345.6");
  EXPECT_EQ(row.amount.Value(), 2.0);  // the buffer is not touched
  PutRawField(1, "LONGER NAME");
  EXPECT_EQ(RawField(2), "12,345.6");
  EXPECT_SIGNAL(PutRawField(5, "x"), 220,
                "Invalid field number = 5 (" + FullName("ROWS.DBF") + ")  [PutRawField]");
  // Past the end there is no current record to rewrite, so the error names record 4, the position
  // after the last of three.
  SKIP(5);
  EXPECT_SIGNAL(PutRawField(1, "x"), 212,
                "Invalid record number = 4 (" + FullName("ROWS.DBF") + ")  [PutRawField]");
  USE("", nullptr, 0);
  Bytes after = ReadBytes("ROWS.DBF");
  // The second record starts after the header and one whole record, 161 + 24 = 185.
  const std::size_t second = 32 * 5 + 1 + std::size_t(Three().RecordLength());
  EXPECT_EQ(std::string(after.begin() + long(second), after.begin() + long(second) + 24),
            " LONGER12,345.619930415T");
}

TEST(Numbers, WhichStoredTextsReadAsNumbers) {
  // A blank field counts as readable and leading spaces are accepted, since numbers are stored
  // right-justified. Trailing or inner spaces, commas and asterisks are not.
  for (const char* text : {"", "     ", "   12.35", "-0.5", "12"})
    EXPECT_TRUE(IsReadableNumber(text)) << text;
  for (const char* text : {"***********", "12,345.6", "12.35  ", "1 2", "abc"})
    EXPECT_FALSE(IsReadableNumber(text)) << text;
}

}  // namespace

namespace {

// The halting commands act only on the areas given to StartTableEngine:
// once those are gone (or before any), every command is refused as one
// without a table, instead of reaching through a dangling pointer.
TEST_F(TableTest, CommandsWithoutTheirAreasAreRefusedClearly) {
  {
    WorkAreas passing;
    // The commands now point at areas that end with this block, so the end of their lifetime must
    // withdraw them from the engine.
    StartTableEngine(passing);
  }
  Row buffer{};
  // Each command is wrapped in a function so that it runs inside EXPECT_SIGNAL and not while the
  // table is being built.
  struct Case {
    const char* operation;
    std::function<void()> command;
  } cases[] = {
      {"GoTop", [] { GoTop(); }},
      {"SKIP", [] { SKIP(); }},
      {"USE", [&buffer] { USE("A", &buffer, kRowSize); }},
      {"Append", [] { Append(); }},
      {"RecCount", [] { RecCount(); }},
      {"Eof", [] { Eof(); }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.operation);
    EXPECT_SIGNAL(t.command(), 215, std::string("No database in use [") + t.operation + "]");
  }
  // FieldType answers 0 here instead of signalling, so it is checked apart from the refused
  // commands.
  EXPECT_EQ(FieldType(1), 0);
  // The fixture's own areas are registered again, so the engine does not stay without any after
  // this test.
  StartTableEngine(areas_);
}

}  // namespace
