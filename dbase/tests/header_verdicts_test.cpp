// Opening a table and the table check read the same header: a table of
// crafted headers with what each makes of it. The open is lenient where the
// check is strict (figures that disagree with the file size, a field of
// length 0) and strict where the check does not look (an unknown field
// type), so both verdicts are kept per case.
#include <cstring>
#include <functional>

#include "dbase/dbf_handle.h"
#include "dbase/engine.h"
#include "dbase/tests/fixture.h"

using namespace dbase;

namespace {

using Verdict = TableFileCheck::Verdict;

// NAME C(6), AMOUNT N(8,2): header 97 bytes, records of 15.
Bytes Two() {
  // Each record is 1 + 6 + 8 = 15 bytes, so the file is 97 + 3 * 15 + 1 = 143 long; the cases
  // below count on these figures.
  TableImage t;
  t.fields = {{"NAME", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}};
  for (int i = 0; i < 3; ++i) t.records.push_back(" ENTRY     1.00");
  return t.Build();
}

// NAME C(6) in the dBASE II form, one record.
Bytes Old2() {
  // The dBASE II header has a fixed size: 8 bytes, room for 32 descriptors of 16, and one byte
  // more make 521. The count is the word at 1 and the record length, 1 + 6 = 7, the word at 6.
  Bytes b(521, 0);
  b[0] = 0x02;
  b[1] = 1;
  b[6] = 7;
  std::memcpy(b.data() + 8, "NAME", 4);
  b[8 + 11] = 'C';
  b[8 + 12] = 6;
  // 24 is 8 + 16, where a second descriptor would begin, so the mark ends the list after NAME.
  b[24] = 0x0D;
  for (char c : std::string(" APPLE")) b.push_back(std::uint8_t(c));
  b.push_back(0x1A);
  return b;
}

void SetWord(Bytes& b, std::size_t at, unsigned value) {
  b[at] = std::uint8_t(value);
  b[at + 1] = std::uint8_t(value >> 8);
}

class HeaderVerdicts : public EngineTest {};

TEST_F(HeaderVerdicts, OpenAndCheckEachKeepTheirVerdict) {
  // The four figures are compared when `failure` is 0; for a refused table they are fillers.
  struct Opened {
    std::uint16_t failure;  // 0: opened
    int fields, header_length, record_length, records;
  };
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    Verdict check;
    std::string problem;
    Opened open;
  };
  // Turns a change to the bytes into a maker of images. Each call starts from a fresh Two(), so no
  // damage carries over between cases, and `damage` is captured by value because the parameter is
  // gone by the time the maker runs.
  const auto two = [](std::function<void(Bytes&)> damage) {
    return [damage] {
      Bytes b = Two();
      damage(b);
      return b;
    };
  };
  const auto old2 = [](std::function<void(Bytes&)> damage) {
    return [damage] {
      Bytes b = Old2();
      damage(b);
      return b;
    };
  };
  const Opened sound{0, 2, 97, 15, 3};
  const Opened refused{210, 0, 0, 0, 0};
  // The open takes as many descriptors as the header length has room for: 96 still holds both, 33
  // holds none. It accepts a record length above the 15 its fields need but not 14. The count with
  // its top byte set to 80h is 80000003h, or -2147483645; in dBASE II the word 8001h is read
  // unsigned, as 32769. In the last case the X turns the end mark into a second descriptor with
  // zero type and length: the check complains of the length, the open of the type (211).
  const Case cases[] = {
      {"sound", two([](Bytes&) {}), Verdict::kSound, "", sound},
      {"count larger than the records", two([](Bytes& b) { b[4] = 5; }), Verdict::kDamaged,
       "its header counts 5 records, the file holds 3 records", {0, 2, 97, 15, 5}},
      {"header length one more", two([](Bytes& b) { SetWord(b, 8, 98); }), Verdict::kDamaged,
       "header length 98, its 2 fields need 97", {0, 2, 98, 15, 3}},
      {"header length one less", two([](Bytes& b) { SetWord(b, 8, 96); }), Verdict::kDamaged,
       "header length 96, its 2 fields need 97", {0, 2, 96, 15, 3}},
      {"header length 32", two([](Bytes& b) { SetWord(b, 8, 32); }), Verdict::kDamaged,
       "header length 32, its 2 fields need 97", refused},
      {"header length 33", two([](Bytes& b) { SetWord(b, 8, 33); }), Verdict::kDamaged,
       "header length 33, its 2 fields need 97", {0, 0, 33, 15, 3}},
      {"header longer than the file", two([](Bytes& b) { SetWord(b, 8, 200); }),
       Verdict::kDamaged, "header length 200, its 2 fields need 97", refused},
      {"record length one more", two([](Bytes& b) { SetWord(b, 10, 16); }), Verdict::kDamaged,
       "record length 16, its fields need 15", {0, 2, 97, 16, 3}},
      {"record length one less", two([](Bytes& b) { SetWord(b, 10, 14); }), Verdict::kDamaged,
       "record length 14, its fields need 15", refused},
      {"a field of length 0", two([](Bytes& b) { b[64 + 16] = 0; }), Verdict::kDamaged,
       "field AMOUNT has length 0", {0, 2, 97, 15, 3}},
      {"more decimals than room", two([](Bytes& b) { b[64 + 17] = 8; }), Verdict::kDamaged,
       "field AMOUNT has length 8 and 8 decimals", sound},
      {"an unknown field type", two([](Bytes& b) { b[64 + 11] = 'X'; }), Verdict::kSound, "",
       {211, 0, 0, 0, 0}},
      {"the field list ended by 0Ah", two([](Bytes& b) { b[96] = 0x0A; }), Verdict::kSound, "",
       sound},
      {"no end of the field list", two([](Bytes& b) { b.resize(96); }), Verdict::kDamaged,
       "its field list has no end mark (0Dh) within 96 bytes", refused},
      {"a negative count", two([](Bytes& b) { b[7] = 0x80; }), Verdict::kDamaged,
       "its header counts -2147483645 records", refused},
      {"an empty file", two([](Bytes& b) { b.clear(); }), Verdict::kDamaged,
       "the file is empty", refused},
      {"a header cut short", two([](Bytes& b) { b.resize(20); }), Verdict::kDamaged,
       "the header is cut short: 20 bytes", refused},
      {"not a dBASE file", two([](Bytes& b) { b[0] = 0x30; }), Verdict::kForeign, "", refused},
      {"memo version", two([](Bytes& b) { b[0] = 0x83; }), Verdict::kSound, "", sound},
      {"dBASE II, sound", old2([](Bytes&) {}), Verdict::kSound, "", {0, 1, 521, 7, 1}},
      {"dBASE II, record length one more", old2([](Bytes& b) { b[6] = 8; }), Verdict::kDamaged,
       "record length 8, its fields need 7", {0, 1, 521, 8, 1}},
      {"dBASE II, count past 32767", old2([](Bytes& b) { b[2] = 0x80; }), Verdict::kDamaged,
       "its header counts 32769 records", refused},
      {"dBASE II, cut inside the header", old2([](Bytes& b) { b.resize(100); }),
       Verdict::kDamaged, "its header counts 1 record, the file ends inside its header", refused},
      {"dBASE II, a blank descriptor for the end mark", old2([](Bytes& b) { b[24] = 'X'; }),
       Verdict::kDamaged, "field X has length 0", {211, 0, 0, 0, 0}},
  };
  // The same file is rewritten for each case, and the check and the open both read it before the
  // next one replaces it.
  for (const Case& c : cases) {
    const Bytes b = c.image();
    WriteBytes("LEDGER.DBF", b);
    TableFileCheck check = CheckTableFile("LEDGER.DBF");
    EXPECT_EQ(check.verdict, c.check) << c.what << ": " << check.problem;
    EXPECT_EQ(check.problem, c.problem) << c.what;
    DbfHandle h;
    h.name = "LEDGER.DBF";
    // Opened for reading, so that closing has no header to write back; the comparison at the end
    // of the loop would show any change.
    h.read_only = true;
    Status status = dbf::Open(h);
    EXPECT_EQ(status.number, c.open.failure) << c.what << ": " << status.text;
    if (!status.failed()) {
      EXPECT_EQ(h.fields.size(), std::size_t(c.open.fields)) << c.what;
      EXPECT_EQ(h.header_length, c.open.header_length) << c.what;
      EXPECT_EQ(h.record_length, c.open.record_length) << c.what;
      EXPECT_EQ(h.record_count, c.open.records) << c.what;
      // No LEDGER.DBT is ever written, so at this level a table of version 83h opens without its
      // memo file; the work areas' Open refuses such a table with 210.
      EXPECT_EQ(h.memo, b[0] == 0x83) << c.what;
      EXPECT_EQ(h.dbase2, b[0] == 0x02) << c.what;
      (void)dbf::Close(h);
    }
    // Checked for refused tables as well: neither the check nor a failed open may alter the file.
    EXPECT_EQ(ReadBytes("LEDGER.DBF"), b) << c.what;
  }
}

}  // namespace
