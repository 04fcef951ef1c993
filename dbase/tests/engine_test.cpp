// The engine's value-returning calls (engine.h): failures come back, the
// process goes on, and the areas serve the next caller.
#include "dbase/engine.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "dbase/tests/fixture.h"
#include "platform/host/host.h"

using namespace dbase;
using namespace dbase::halting;

namespace {

using EngineCallTest = EngineTest;

// Runs the engine's calls on small table files and checks both the returned Status and the bytes
// left on disk. The builder below gives the usual starting table: two ten-byte records, the second
// marked deleted, which a test may alter before writing it out. A test opens the table in a work
// area, in a set of areas of its own or through a Table handle, then reads and appends. It closes
// the table before reading the file back, because the header count and the end mark are checked in
// their final state.
TableImage People() {
  TableImage t;
  t.fields = {{"NAME", 'C', 6, 0}, {"AGE", 'N', 3, 0}};
  t.records = {" ALICE  42", "*BOB    17"};
  return t;
}

TEST_F(EngineCallTest, OpensReadsAndAppendsRawRecords) {
  WriteBytes("PEOPLE.DBF", People().Build());
  ASSERT_TRUE(Open(areas_, 3, "people").ok());
  TableView view;
  ASSERT_TRUE(Describe(areas_, 3, &view).ok());
  EXPECT_EQ(view.name, FullName("PEOPLE.DBF"));
  EXPECT_EQ(view.version, 0x03);
  EXPECT_EQ(view.record_count, 2);
  // One deletion byte, six for NAME and three for AGE: 1 + 6 + 3 = 10. AGE therefore starts at
  // offset 7.
  EXPECT_EQ(view.record_length, 10);
  ASSERT_EQ(view.fields.size(), 2u);
  EXPECT_EQ(view.fields[1].offset, 7);

  RawRecord record;
  // Record numbers start at 1. Reading 2 and then 1 into the same RawRecord shows that a read sets
  // the deleted flag afresh: true for the '*' record, then false.
  ASSERT_TRUE(ReadRecord(areas_, 3, 2, &record).ok());
  EXPECT_EQ(std::string(record.bytes.begin(), record.bytes.end()), "*BOB    17");
  EXPECT_TRUE(record.deleted);
  ASSERT_TRUE(ReadRecord(areas_, 3, 1, &record).ok());
  EXPECT_FALSE(record.deleted);

  std::string added = " CAROL  99";
  ASSERT_TRUE(
      AppendRecord(areas_, 3, {reinterpret_cast<const std::uint8_t*>(added.data()), added.size()})
          .ok());
  ASSERT_TRUE(Close(areas_, 3).ok());
  Bytes b = ReadBytes("PEOPLE.DBF");
  EXPECT_EQ(b[4], 3);  // the header counts the new record
  // The last byte is the end mark, so the ten bytes from end - 11 up to end - 1 are the last
  // record.
  EXPECT_EQ(std::string(b.end() - 11, b.end() - 1), added);
  EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(EngineCallTest, ReadsAndAppendsRecordsInBatches) {
  WriteBytes("PEOPLE.DBF", People().Build());
  ASSERT_TRUE(Open(areas_, 3, "people").ok());
  // No record holds a '?', so a position the engine left unwritten would show in the comparisons.
  std::string batch(30, '?');
  auto* bytes = reinterpret_cast<std::uint8_t*>(batch.data());
  std::int32_t done = -1;
  // The span is exactly two records of ten bytes; the last ten bytes of the batch lie outside it.
  ASSERT_TRUE(ReadRecords(areas_, 3, 1, 2, {bytes, 20}, &done).ok());
  EXPECT_EQ(done, 2);
  EXPECT_EQ(batch.substr(0, 20), " ALICE  42*BOB    17");
  // One past the end: the record before it is read whole, then 212.
  Status beyond = ReadRecords(areas_, 3, 2, 2, {bytes, 20}, &done);
  EXPECT_EQ(beyond.number, 212);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(batch.substr(0, 10), "*BOB    17");

  const std::string added = " CAROL  99 DAVE   30";
  ASSERT_TRUE(
      AppendRecords(areas_, 3, {reinterpret_cast<const std::uint8_t*>(added.data()), added.size()})
          .ok());
  // Fifteen bytes are a record and a half. The call must refuse them as a whole: the header then
  // counts 2 + 2 = 4 records and the file still ends with the batch appended before.
  EXPECT_EQ(
      AppendRecords(areas_, 3, {reinterpret_cast<const std::uint8_t*>(added.data()), 15}).number,
      216);  // not a whole number of records
  ASSERT_TRUE(Close(areas_, 3).ok());
  Bytes b = ReadBytes("PEOPLE.DBF");
  EXPECT_EQ(b[4], 4);
  EXPECT_EQ(std::string(b.end() - 21, b.end() - 1), added);
}

TEST_F(EngineCallTest, BatchesCutShortByTheFileKeepOnlyWholeRecords) {
  // A header that counts three records over a file that holds two and a half.
  Bytes image = People().Build();
  image[4] = 3;
  image.pop_back();  // the end mark
  for (char c : std::string(" EVE  ")) image.push_back(static_cast<std::uint8_t>(c));
  WriteBytes("PEOPLE.DBF", image);
  std::uint8_t buffer[12];  // NAME C(6) and AGE N(3)
  ASSERT_TRUE(Select(areas_, 3).ok());
  ASSERT_TRUE(Use(areas_, "people NOUPDATE", buffer, sizeof buffer).ok());
  std::string batch(30, '?');
  auto* bytes = reinterpret_cast<std::uint8_t*>(batch.data());
  // Read through the table, and from its file without moving it.
  using Reader = Status (*)(WorkAreas&, int, std::int32_t, std::int32_t, std::span<std::uint8_t>,
                           std::int32_t*);
  const Reader readers[] = {
      ReadRecords, [](WorkAreas& areas, int area, std::int32_t first, std::int32_t count,
                      std::span<std::uint8_t> out, std::int32_t* read) {
        return ReadRecordsAt(areas, area, first, count, out, read);
      }};
  for (Reader read : readers) {
    batch.assign(30, '?');
    std::int32_t done = -1;
    Status cut = read(areas_, 3, 1, 3, {bytes, 30}, &done);
    EXPECT_EQ(cut.number, 213);
    EXPECT_EQ(cut.text, "File:  " + FullName("PEOPLE.DBF") + "  [GetDbfRecord]");
    EXPECT_EQ(done, 2);
    EXPECT_EQ(batch.substr(0, 20), " ALICE  42*BOB    17");
  }
  std::int32_t done = -1;
  EXPECT_EQ(ReadRecordsAt(areas_, 3, 4, 1, {bytes, 30}, &done).number, 212);  // past the count
  EXPECT_EQ(done, 0);
  ASSERT_TRUE(Close(areas_, 3).ok());
  // Only a table opened NOUPDATE is read from its file alone.
  ASSERT_TRUE(Open(areas_, 3, "people").ok());
  EXPECT_EQ(ReadRecordsAt(areas_, 3, 1, 1, {bytes, 30}, &done).number, 5);
  ASSERT_TRUE(Close(areas_, 3).ok());

  // The disk takes a record and a half of a batch, then is full: the
  // header counts the record written whole and the end mark follows it.
  WriteBytes("PEOPLE.DBF", People().Build());
  ASSERT_TRUE(Open(areas_, 3, "people").ok());
  const std::string added = " CAROL  99 DAVE   30";
  {
    std::size_t room = 15;
    platform::host::ScopedHostCall full(&platform::host::HostCalls::write,
                              [&room](int fd, const void* data, size_t count) -> ssize_t {
                                if (room == 0) {
                                  errno = ENOSPC;
                                  return -1;
                                }
                                count = std::min(count, room);
                                room -= count;
                                return platform::host::RealHost().write(fd, data, count);
                              });
    Status status = AppendRecords(
        areas_, 3, {reinterpret_cast<const std::uint8_t*>(added.data()), added.size()});
    EXPECT_EQ(status.number, 101);
    EXPECT_EQ(status.text, "File:  " + FullName("PEOPLE.DBF") + " [PutDbfRecord]");
  }
  ASSERT_TRUE(Close(areas_, 3).ok());
  Bytes b = ReadBytes("PEOPLE.DBF");
  EXPECT_EQ(b[4], 3);
  const std::size_t end = b.size() - 5;  // the mark, then four bytes of the half record
  EXPECT_EQ(std::string(b.begin() + std::ptrdiff_t(end) - 10, b.begin() + std::ptrdiff_t(end)),
            " CAROL  99");
  EXPECT_EQ(b[end], 0x1A);
}

// Area 1 holds PEOPLE.DBF open throughout, which the "already in use" cases and the record cases
// depend on.
TEST_F(EngineCallTest, FailuresComeBackAsValues) {
  WriteBytes("PEOPLE.DBF", People().Build());
  TableImage old = People();
  old.version = 0x02;
  WriteBytes("OLD.DBF", old.Build());
  TableImage memo = People();
  memo.version = 0x83;
  WriteBytes("MEMO.DBF", memo.Build());
  ASSERT_TRUE(Open(areas_, 1, "PEOPLE").ok());
  RawRecord record;
  std::string short_record = " X";
  // The calls run while the array is being built, in the order of its rows; the loop afterwards
  // compares their results. A row may therefore rely on the state the rows above it left, such as
  // area 2 still being free after a refused Open.
  struct Case {
    const char* what;
    Status error;
    std::uint16_t number;
    std::string text;
  } cases[] = {
      {"missing file", Open(areas_, 2, "missing"), 2,
       "Failure to open " + FullName("MISSING.DBF") + " [OpenDbf]"},
      {"dBASE II refused", Open(areas_, 2, "old"), 210,
       FullName("OLD.DBF") + " is not a dBASE database."},
      {"memo table without its memo file", Open(areas_, 2, "memo"), 210,
       FullName("MEMO.DBF") + " is not a dBASE database."},
      {"open in another area", Open(areas_, 2, "people"), 214,
       "File: " + FullName("PEOPLE.DBF") + " is already in use. [USE]"},
      {"area out of range", Open(areas_, 11, "people"), 220, "Invalid workarea selected = 11"},
      {"free area", ReadRecord(areas_, 5, 1, &record), 215, "No database in use [5]"},
      {"record beyond the table", ReadRecord(areas_, 1, 3, &record), 212,
       "Invalid record number = 3 (" + FullName("PEOPLE.DBF") + ")  [GetDbfRecord]"},
      {"record of the wrong length",
       AppendRecord(areas_, 1, {reinterpret_cast<const std::uint8_t*>(short_record.data()), 2}),
       216,
       "Database record/buffer size mismatch: " + FullName("PEOPLE.DBF") +
           " [AppendRecord]\n\rRecord Size=10, Buffer Size=2"},
      {"creating an open table", Create(areas_, "PEOPLE.DBF", {}), 214,
       "File: " + FullName("PEOPLE.DBF") + " is already in use. [CreateDbf]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.number, c.number) << c.what;
    EXPECT_EQ(c.error.text, c.text) << c.what;
  }
  // With a 512-byte memo file beside it, the table refused above now opens, in the same area 2
  // that the failed calls used.
  WriteBytes("MEMO.DBT", Bytes(512, 0));
  EXPECT_TRUE(Open(areas_, 2, "memo").ok());
}

TEST_F(EngineCallTest, CreatedTableOpensAndResetFreesEveryArea) {
  // The lower-case names, the lower-case type and the wrong date length are deliberate: Create has
  // to accept them. With the date made 8 long the record is 1 + 8 + 1 = 10 bytes.
  FieldDescriptor fields[] = {MakeField("when", 'd', 3, 0), MakeField("paid", 'L', 1, 0)};
  ASSERT_TRUE(Create(areas_, "NEW.DBF", fields).ok());
  ASSERT_TRUE(Open(areas_, 1, "new").ok());
  TableView view;
  ASSERT_TRUE(Describe(areas_, 1, &view).ok());
  EXPECT_EQ(view.record_count, 0);
  EXPECT_EQ(view.record_length, 10);  // the D field made 8 long
  EXPECT_EQ(fields[0].length, 3);     // the caller's list stays as it was

  // Reset gives back no Status, so its effect is checked through Describe: 215 means the area has
  // no table. The same area must then take the table again.
  Reset(areas_);
  EXPECT_EQ(Describe(areas_, 1, &view).number, 215);
  ASSERT_TRUE(Open(areas_, 1, "new").ok());  // free again for the next caller
  EXPECT_TRUE(CloseAll(areas_).ok());
  EXPECT_EQ(Describe(areas_, 1, &view).number, 215);
}

// The record-buffer steps behind the commands, on a set of areas of the
// test's own: their failures come back too, and the commands' areas are
// not touched.
TEST_F(EngineCallTest, BufferStepsGiveTheirFailuresBack) {
  WriteBytes("PEOPLE.DBF", People().Build());
  WorkAreas own;
#pragma pack(push, 1)
  // Packed so that the slots follow one another without gaps, in the order of the table's fields:
  // 1 + 7 + 4 = 12 bytes, the record size named in the mismatch text below.
  struct Buffer {
    DeletionFlag deleted;
    TextSlot<6> name;
    Int32Slot age;
  } buffer{};
#pragma pack(pop)
  // Starts at -1 so that the check after the loop can tell that the failing RecCount set it to 0.
  std::int32_t count = -1;
  std::string stored;
  struct Case {
    const char* what;
    Status status;
    std::uint16_t number;
    std::string text;
  } cases[] = {
      {"no table for GoTop", GoTop(own), 215, "No database in use [GoTop]"},
      {"no table for Skip", Skip(own, 1), 215, "No database in use [SKIP()]"},
      {"no table for RecCount", RecCount(own, &count), 215, "No database in use [RecCount]"},
      {"area out of range", Select(own, 11), 220, "Invalid workarea selected = 11"},
      {"missing table", Use(own, "missing", &buffer, sizeof buffer), 2,
       "Failure to open " + FullName("MISSING.DBF") + " [OpenDbf]"},
      {"buffer too small", Use(own, "people", &buffer, sizeof buffer - 1), 216,
       "Database record/buffer size mismatch: " + FullName("PEOPLE.DBF") +
           " [USE]\n\rRecord Size=12, Buffer Size=11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.number, c.number) << c.what;
    EXPECT_EQ(c.status.text, c.text) << c.what;
  }
  EXPECT_EQ(count, 0);

  // The two refused Use calls above must leave the area usable. This one also loads record 1 into
  // the buffer, and the name slot keeps the stored trailing blank.
  ASSERT_TRUE(Use(own, "people", &buffer, sizeof buffer).ok());
  EXPECT_EQ(buffer.name.View(), "ALICE ");
  EXPECT_EQ(buffer.age.Value(), 42);
  // Five steps from record 1 of 2 run past the end. That is no failure: Skip succeeds and Eof
  // turns true.
  ASSERT_TRUE(Skip(own, 5).ok());
  EXPECT_TRUE(Eof(own));
  // The table has two fields, so field 3 is out of range.
  EXPECT_EQ(RawField(own, 3, &stored).number, 220);
  // Append takes the new record from the bound buffer, so the slots are filled first. The appended
  // record then becomes the current one: field 2 reads "  7", right-aligned in its three
  // characters.
  buffer.name.Set("CAROL");
  buffer.age.Set(7);
  ASSERT_TRUE(Append(own).ok());
  ASSERT_TRUE(RecCount(own, &count).ok());
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(RawField(own, 2, &stored).ok());
  EXPECT_EQ(stored, "  7");
  EXPECT_SIGNAL(RecCount(), 215, "No database in use [RecCount]");  // the commands' areas
  ASSERT_TRUE(CloseAll(own).ok());
  Bytes b = ReadBytes("PEOPLE.DBF");
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(std::string(b.end() - 11, b.end() - 1), " CAROL   7");
}

// Each set of work areas converts dates in its own order, whatever another
// set, used in between, converts in: the same stored record reads, blanks
// and is written back in each set's form.
TEST_F(EngineCallTest, AreasOfDifferentDateOrdersConvertTheSameRecordEachInItsOwn) {
  TableImage dated;
  dated.fields = {{"NAME", 'C', 4, 0}, {"WHEN", 'D', 8, 0}};
  dated.records = {" ANNA19930415"};
  WriteBytes("US.DBF", dated.Build());
  WriteBytes("DE.DBF", dated.Build());
#pragma pack(push, 1)
  struct Buffer {
    DeletionFlag deleted;
    TextSlot<4> name;
    DateSlot when;
  };
#pragma pack(pop)
  struct Set {
    const char* table;
    support::DateOrder order;
    const char* read;   // the stored 19930415 as the buffer holds it
    const char* blank;  // past the end
    const char* typed;  // 24 December 1993 as a program puts it
    WorkAreas areas;
    Buffer buffer{};
  } sets[] = {
      {"us", support::DateOrder::kAmerican, "04/15/93", "  /  /  ", "12/24/1993", {}, {}},
      {"de", support::DateOrder::kGerman, "15.04.93", "  .  .  ", "24.12.1993", {}, {}},
  };
  // Each step is taken in both sets before the next, so each set's
  // conversion follows one in the other order.
  for (Set& set : sets) {
    SetDateOrder(set.areas, set.order);
    EXPECT_EQ(DateOrderOf(set.areas), set.order);
    ASSERT_TRUE(Use(set.areas, set.table, &set.buffer, sizeof set.buffer).ok());
  }
  for (Set& set : sets) EXPECT_EQ(set.buffer.when.View(), set.read) << set.table;
  for (Set& set : sets) ASSERT_TRUE(Skip(set.areas, 1).ok());
  for (Set& set : sets) EXPECT_EQ(set.buffer.when.View(), set.blank) << set.table;
  for (Set& set : sets) {
    ASSERT_TRUE(ClearRecord(set.areas).ok());
    set.buffer.name.Set("BERT");
    set.buffer.when.Set(set.typed);
  }
  for (Set& set : sets) ASSERT_TRUE(Append(set.areas).ok());
  std::string stored;
  for (Set& set : sets) {
    EXPECT_EQ(set.buffer.when.View(), std::string(set.typed).substr(0, 6) + "93") << set.table;
    ASSERT_TRUE(RawField(set.areas, 2, &stored).ok());
    EXPECT_EQ(stored, "19931224") << set.table;
    ASSERT_TRUE(CloseAll(set.areas).ok());
  }
  EXPECT_EQ(ReadBytes("US.DBF"), ReadBytes("DE.DBF"));
}

// A table of the caller's own beside the work areas: one opaque handle.
TEST_F(EngineCallTest, OwnTablesOpenReadAppendAndClose) {
  WriteBytes("PEOPLE.DBF", People().Build());
  TableImage old = People();
  old.version = 0x02;
  WriteBytes("OLD.DBF", old.Build());
  // The handle goes through three states here: never opened, refused by OpenTable, then opened.
  // After the refusal it must be free, because the same handle is used for the good table.
  Table table;
  TableView view;
  RawRecord record;
  EXPECT_FALSE(table.IsOpen());
  EXPECT_EQ(Describe(table, &view).number, 215);
  EXPECT_EQ(ReadRecord(table, 1, &record).number, 215);
  EXPECT_TRUE(CloseTable(table).ok());  // not open: nothing to do
  Status refused = OpenTable("OLD.DBF", &table);
  EXPECT_EQ(refused.number, 210) << refused.text;
  EXPECT_FALSE(table.IsOpen());

  ASSERT_TRUE(OpenTable("PEOPLE", &table).ok());
  ASSERT_TRUE(Describe(table, &view).ok());
  EXPECT_EQ(view.record_count, 2);
  ASSERT_TRUE(ReadRecord(table, 2, &record).ok());
  EXPECT_TRUE(record.deleted);
  std::string added = " DAVE   55";
  ASSERT_TRUE(
      AppendRecord(table, {reinterpret_cast<const std::uint8_t*>(added.data()), added.size()}).ok());
  {
    Table moved = std::move(table);  // the handle moves; the one left is free
    EXPECT_FALSE(table.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
  }  // dropped open: closed, its header written
  // Read after the block, since it is the end of the moved handle that closes the file and brings
  // the header count to 3.
  Bytes b = ReadBytes("PEOPLE.DBF");
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(std::string(b.end() - 11, b.end() - 1), added);
}

}  // namespace
