// CreateDbf, CopyTo and EraseFile.
#include <algorithm>
#include <cstring>

#include "dbase/tests/fixture.h"
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "support/errors.h"

using namespace dbase;
using namespace dbase::halting;

namespace {

using CreateTest = EngineTest;

// The size of a new table follows from its field count: 32 bytes for the fixed part, 32 for each
// field, then 0Dh and the end mark. Three fields give 32 * 4 + 2 = 130.
TEST_F(CreateTest, SizesTerminatorAndEndMark) {
  struct {
    int fields;
    std::size_t size;
  } cases[] = {{3, 130}, {9, 322}, {1, 66}};
  for (const auto& c : cases) {
    std::vector<FieldDescriptor> f;
    for (int i = 0; i < c.fields; ++i) f.push_back(MakeField("F" + std::to_string(i), 'C', 5, 0));
    DbfHandle h;
    CreateDbf(h, "NEW.DBF", std::uint8_t(c.fields), f.data());
    Bytes b = ReadBytes("NEW.DBF");
    ASSERT_EQ(b.size(), c.size) << c.fields;
    EXPECT_EQ(b[0], 0x03);
    // The header length takes in the 0Dh but not the end mark, which stands where record 1 will
    // go, hence one less than the file: 129 for 3 fields. Both lengths are stored low byte first.
    EXPECT_EQ(b[8] | b[9] << 8, int(c.size - 1));
    EXPECT_EQ(b[10] | b[11] << 8, 1 + 5 * c.fields);
    EXPECT_EQ(b[c.size - 2], 0x0D);
    EXPECT_EQ(b[c.size - 1], 0x1A);
    EXPECT_EQ(b[4] | b[5] | b[6] | b[7], 0);
    EXPECT_EQ(b[1], dos::GetDate().year - 1900);
    EXPECT_EQ(h.state, kDbfClosed);
  }
}

// The list handed in comes back as it was written: names and types in capitals, the D, L and M
// fields set to lengths 8, 1 and 10 whatever was asked, and decimals cleared on the date and text
// fields.
TEST_F(CreateTest, DescriptorsAreNormalisedInPlace) {
  FieldDescriptor f[] = {MakeField("amount", 'n', 11, 2), MakeField("date", 'D', 10, 3),
                         MakeField("ok", 'l', 4, 1), MakeField("notes", 'm', 3, 0),
                         MakeField("name", 'c', 20, 5)};
  for (FieldDescriptor& d : f) d.offset = 777;
  DbfHandle h;
  CreateDbf(h, "norm.dbf", 5, f);
  for (const FieldDescriptor& d : f) EXPECT_EQ(d.offset, 777);  // not the caller's to be set
  EXPECT_EQ(std::string(f[0].name, f[0].name_length), "AMOUNT");
  EXPECT_EQ(f[0].type, 'N');
  EXPECT_EQ(f[0].decimals, 2);
  EXPECT_EQ(f[1].length, 8);
  EXPECT_EQ(f[1].decimals, 0);
  EXPECT_EQ(f[2].length, 1);
  EXPECT_EQ(f[3].length, 10);
  EXPECT_EQ(f[4].decimals, 0);
  Bytes b = ReadBytes("NORM.DBF");
  ASSERT_EQ(b.size(), 32u * 6 + 2);
  EXPECT_EQ(b[0], 0x83);  // a memo field
  // The name is filled up with zeros to 11 bytes and the type follows at byte 11. The second
  // descriptor starts at 64, with its length at byte 16 of it.
  EXPECT_EQ(0, std::memcmp(b.data() + 32, "AMOUNT\0\0\0\0\0N", 12));
  EXPECT_EQ(b[64 + 16], 8);
  EXPECT_EQ(b[10] | b[11] << 8, 1 + 11 + 8 + 1 + 10 + 20);
}

// Any old bytes left behind would make the file longer than the 66 of a one-field table.
TEST_F(CreateTest, ReplacesAnExistingFile) {
  WriteBytes("OLD.DBF", Bytes(5000, 'x'));
  FieldDescriptor f[] = {MakeField("A", 'C', 1, 0)};
  DbfHandle h;
  CreateDbf(h, "OLD.DBF", 1, f);
  EXPECT_EQ(ReadBytes("OLD.DBF").size(), 66u);
}

TEST_F(CreateTest, RefusesBadListsBeforeWriting) {
  FieldDescriptor f[] = {MakeField("GOOD", 'C', 1, 0), MakeField("BAD", 'X', 1, 0)};
  DbfHandle h;
  EXPECT_SIGNAL(CreateDbf(h, "BAD.DBF", 2, f), 211,
                "Field: BAD [X] in BAD.DBF is not a valid field type. [CreateDbf]");
  EXPECT_FALSE(std::filesystem::exists("BAD.DBF"));
  std::vector<FieldDescriptor> many(129, MakeField("F", 'C', 1, 0));
  EXPECT_SIGNAL(CreateDbf(h, "MANY.DBF", 129, many.data()), 220,
                "Too many fields (129) for MANY.DBF [CreateDbf]");
  EXPECT_FALSE(std::filesystem::exists("MANY.DBF"));
  // The largest list that is accepted: 32 * 129 + 2 = 4130 bytes. All 128 fields share the name F,
  // so equal names are no ground for refusal.
  std::vector<FieldDescriptor> most(128, MakeField("F", 'C', 1, 0));
  CreateDbf(h, "MOST.DBF", 128, most.data());
  EXPECT_EQ(ReadBytes("MOST.DBF").size(), 4130u);
  // `f` goes in with a count of 1 from here on, so its bad second entry is out of play and the
  // failure comes from the file.
  EXPECT_SIGNAL(CreateDbf(h, "NODIR\\X.DBF", 1, f), 3, "Error writing NODIR\\X.DBF. [CreateDbf]");
  {
    platform::host::FailingHostCall full(&platform::host::HostCalls::write, 1, ENOSPC);
    EXPECT_SIGNAL(CreateDbf(h, "FULL.DBF", 1, f), 101, "Error writing FULL.DBF. [CreateDbf]");
  }
}

#pragma pack(push, 1)
struct Row {
  DeletionFlag deleted;
  TextSlot<6> name;
  Int32Slot qty;
};
#pragma pack(pop)

// Makes a table with records of 1 + 6 + 4 = 11 bytes after a header of 97. A `deleted_every` of 2
// marks records 2, 4 and so on; 0 marks none, and is tested first so that the remainder is not
// taken by 0.
void MakeTable(const std::string& name, int records, int deleted_every) {
  FieldDescriptor f[] = {MakeField("NAME", 'C', 6, 0), MakeField("QTY", 'N', 4, 0)};
  DbfHandle h;
  CreateDbf(h, name, 2, f);
  Row row;
  USE(name, &row, sizeof row);
  for (int i = 1; i <= records; ++i) {
    row.deleted = deleted_every > 0 && i % deleted_every == 0;
    row.name.Set("R" + std::to_string(i));
    row.qty.Set(i);
    Append();
  }
  // USE was given the address of the local `row`, which must be given up before the function
  // returns.
  USE("", nullptr, 0);
}

TEST_F(CreateTest, CopyToKeepsRecordsByteForByte) {
  MakeTable("SRC.DBF", 5, 2);  // records 2 and 4 deleted
  Row row;
  USE("src", &row, sizeof row);
  CopyTo("copy  ");
  // Copying leaves the source past its last record, at 5 + 1, with the buffer blanked.
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecNo(), 6);
  EXPECT_EQ(row.name.View(), "      ");
  USE("", nullptr, 0);
  Bytes a = ReadBytes("SRC.DBF"), b = ReadBytes("COPY.DBF");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(b[4], 5);
  // Everything but the date of last update is equal.
  EXPECT_TRUE(std::equal(a.begin() + 4, a.end(), b.begin() + 4));
  // Record n starts at 97 + 11 * (n - 1), so these are the deletion bytes of records 2 and 4:
  // deleted records are copied and counted too.
  EXPECT_EQ(b[97 + 11], '*');
  EXPECT_EQ(b[97 + 11 * 3], '*');
  EXPECT_EQ(b.back(), 0x1A);
}

// The host copies the records' bytes; whatever it does not copy goes
// record by record, so the copy is the same however far the host got.
TEST_F(CreateTest, CopyToTheSameWhereverTheHostsCopyStops) {
  MakeTable("SRC.DBF", 40, 3);
  Row row;
  USE("src", &row, sizeof row);
  CopyTo("whole");
  USE("", nullptr, 0);
  const Bytes whole = ReadBytes("WHOLE.DBF");
  struct {
    const char* name;
    // With records of 11 bytes, 0 leaves the whole copy to the other path, 7 stops inside a record
    // and 12 * 11 stops exactly between two.
    std::size_t first_call;  // bytes the host copies on its first call
    int error;               // then every call fails with this
  } cases[] = {{"REFUSED", 0, EXDEV}, {"APART", 7, EXDEV}, {"FAILING", 12 * 11, EIO}};
  for (const auto& c : cases) {
    int calls = 0;
    platform::host::ScopedHostCall copy(
        &platform::host::HostCalls::copy_file_range,
        [&](int from, off_t* from_offset, int to, off_t* to_offset, size_t count) -> ssize_t {
          // The first call does real work up to the limit, so the file offsets have moved when the
          // second call fails; the copy must go on from there without a gap or a repeat.
          if (calls++ == 0 && c.first_call > 0)
            return platform::host::RealHost().copy_file_range(from, from_offset, to, to_offset,
                                                    std::min(count, c.first_call));
          errno = c.error;
          return -1;
        });
    USE("src", &row, sizeof row);
    CopyTo(c.name);
    USE("", nullptr, 0);
    EXPECT_EQ(ReadBytes(std::string(c.name) + ".DBF"), whole) << c.name;
  }
  // A disk that fills once the new table's header and end mark are written
  // is reported by the record-by-record path, as any failed write.
  platform::host::FailingHostCall full_copy(&platform::host::HostCalls::copy_file_range, 1, ENOSPC, true);
  platform::host::FailingHostCall full_write(&platform::host::HostCalls::write, 4, ENOSPC, true);
  USE("src", &row, sizeof row);
  EXPECT_SIGNAL(CopyTo("full"), 101, "File:  " + FullName("FULL.DBF") + " [PutDbfRecord]");
}

TEST_F(CreateTest, CopyToOfAnEmptyTableAndOntoAnOpenTable) {
  MakeTable("EMPTY.DBF", 0, 0);
  Row row;
  USE("empty", &row, sizeof row);
  CopyTo("TEPACCTS");
  EXPECT_EQ(ReadBytes("TEPACCTS.DBF").size(), 32u * 3 + 2);
  // The refusal has to come before the target is emptied, since here the target is the source
  // itself. The size check at the end shows that neither attempt touched the file.
  EXPECT_SIGNAL(CopyTo("empty"), 214,
                "File: " + FullName("EMPTY.DBF") + " is already in use. [CopyTo]");
  FieldDescriptor f[] = {MakeField("A", 'C', 1, 0)};
  DbfHandle h;
  EXPECT_SIGNAL(CreateDbf(h, "empty.dbf", 1, f), 214,
                "File: " + FullName("EMPTY.DBF") + " is already in use. [CreateDbf]");
  EXPECT_EQ(ReadBytes("EMPTY.DBF").size(), 32u * 3 + 2);
}

// A name without a dot gets .DBF, while one with a dot keeps what it has, even if nothing follows
// the dot. Each copy is 96 + 2 + 2 * 11 = 120 bytes.
TEST_F(CreateTest, CopyToNames) {
  std::filesystem::create_directory("SUB");
  struct {
    const char* name;
    const char* file;
  } cases[] = {{"plain   ", "PLAIN.DBF"},
               {"sub\\inner", "SUB/INNER.DBF"},
               {"x.tmp", "X.TMP"},
               {"dotted.", "DOTTED."}};
  MakeTable("SRC.DBF", 2, 0);
  Row row;
  for (const auto& c : cases) {
    USE("src", &row, sizeof row);
    CopyTo(c.name);
    EXPECT_TRUE(Eof()) << c.name;
    Bytes b = ReadBytes(c.file);
    ASSERT_EQ(b.size(), 32u * 3 + 2 + 2 * 11) << c.name;
    EXPECT_EQ(b[4], 2) << c.name;
  }
}

TEST_F(CreateTest, EraseFile) {
  WriteBytes("GONE.IND", Bytes(3, 1));
  EraseFile("GONE.IND");
  EXPECT_FALSE(std::filesystem::exists("GONE.IND"));
  EXPECT_SIGNAL(EraseFile("GONE.IND"), 2, "Error erasing GONE.IND");
}

}  // namespace
