// Raw record <-> record buffer conversions and the blank buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbase/dbf_handle.h"
#include "support/country.h"
#include "support/errors.h"

using namespace dbase;

namespace {

#pragma pack(push, 1)
// Packed image of the bound record buffer, 34 bytes: deletion byte 1, text 7 (a length byte and 6
// characters), whole 4, amount 6, flag 1, date 11, memo 4. The members must stay in the order and
// sizes of the field list in SetUp, since the conversions reach them only through a byte pointer.
struct Buffer {
  DeletionFlag deleted;
  TextSlot<6> text;
  Int32Slot whole;   // N(5,0)
  Real48 amount;     // N(15,2)
  LogicalSlot flag;  // L
  DateSlot date;     // D
  Int32Slot memo;    // M
};
#pragma pack(pop)

// One table of the six field types over a raw record and a bound buffer.
class RecordTest : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture, so the handle and buffer carry nothing over from one
  // test to the next.
  void SetUp() override {
    support::StartErrorState();
    FieldDescriptor list[] = {MakeField("TEXT", 'C', 6, 0),    MakeField("WHOLE", 'N', 5, 0),
                              MakeField("AMOUNT", 'N', 15, 2), MakeField("FLAG", 'L', 1, 0),
                              MakeField("DATE", 'D', 8, 0),    MakeField("MEMO", 'M', 10, 0)};
    // Offset 0 of a raw record is the deletion mark, so the fields start at 1. Adding up the
    // lengths gives offsets 1, 7, 12, 27, 28 and 36, and a record length of 46.
    int offset = 1;
    for (FieldDescriptor& f : list) {
      f.offset = std::uint16_t(offset);
      offset += f.length;
      handle.fields.push_back(f);
    }
    handle.field_count = 6;
    handle.record_length = std::uint16_t(offset);
    handle.raw_record.assign(std::size_t(offset), ' ');
    // The handle points into the fixture itself: what a test sets in buffer is what BufferToRecord
    // reads, and RecordToBuffer writes straight back into it.
    handle.record_buffer = reinterpret_cast<std::uint8_t*>(&buffer);
    // Ties the struct to the engine's own size calculation. If a field or a slot type changes on
    // one side only, this stops the test before a conversion can run past the buffer.
    ASSERT_EQ(BufferSize(handle.fields.data(), 6), sizeof(Buffer));
  }
  // Sets the raw record from its fields' texts (each padded to its length).
  void Raw(char deletion, const std::string& text, const std::string& whole,
           const std::string& amount, char flag, const std::string& date, const std::string& memo) {
    std::string r(1, deletion);
    // Padding first and cutting second makes the piece exactly as long as its field, so a short
    // text is left-aligned and an empty one becomes blanks. A number that should be right-aligned
    // must bring its own leading blanks.
    r += (text + std::string(6, ' ')).substr(0, 6);
    r += (whole + std::string(5, ' ')).substr(0, 5);
    r += (amount + std::string(15, ' ')).substr(0, 15);
    r += flag;
    r += (date + std::string(8, ' ')).substr(0, 8);
    r += (memo + std::string(10, ' ')).substr(0, 10);
    std::memcpy(handle.raw_record.data(), r.data(), r.size());
  }
  // Field numbers count from 1 in the order of the list in SetUp: 1 is TEXT, 2 WHOLE, 3 AMOUNT, 4
  // FLAG, 5 DATE, 6 MEMO.
  std::string Field(int n) const {
    const FieldDescriptor& f = handle.fields[std::size_t(n - 1)];
    return std::string(reinterpret_cast<const char*>(handle.raw_record.data()) + f.offset,
                       f.length);
  }
  DbfHandle handle;
  Buffer buffer{};
  support::DateOrder order = support::DateOrder::kAmerican;  // of the date texts
};

// Leading blanks are accepted, but a trailing blank, a NUL inside or a fraction in a field without
// decimals makes the whole text read as 0 rather than as its leading digits.
TEST_F(RecordTest, NumberTextsReadAsWholeNumbersOnly) {
  struct {
    const char* whole;
    std::int32_t expect;
  } cases[] = {{"   12", 12},
               {"12   ", 0},
               {"     ", 0},
               {"  -12", -12},
               {"1\0"
                "2  ",
                0},
               {"  1.5", 0}};
  for (const auto& c : cases) {
    // The explicit length of 5 carries the NUL case over whole, where a plain C string would end
    // after the "1". It also means that every text in the table needs at least five characters.
    Raw(' ', "", std::string(c.whole, 5), "", 'F', "", "");
    RecordToBuffer(handle, order);
    EXPECT_EQ(buffer.whole.Value(), c.expect) << '"' << c.whole << '"';
  }
  Raw(' ', "", "", "         234.50", 'F', "", "     42");
  RecordToBuffer(handle, order);
  EXPECT_DOUBLE_EQ(buffer.amount.Value(), 234.5);
  EXPECT_EQ(buffer.memo.Value(), 0);  // "42" followed by three blanks
  Raw(' ', "", "", "  234.50       ", 'F', "", "        42");
  RecordToBuffer(handle, order);
  EXPECT_EQ(buffer.amount.Value(), 0.0);  // trailing blanks: not a number
  EXPECT_EQ(buffer.memo.Value(), 42);
}

TEST_F(RecordTest, LogicalsTextsAndDeletion) {
  const char truths[] = {'T', 't', 'Y', 'y'};
  for (char c : truths) {
    Raw('*', "AB", "", "", c, "", "");
    RecordToBuffer(handle, order);
    EXPECT_EQ(buffer.flag, 1) << c;
    EXPECT_EQ(buffer.deleted, 1);
  }
  // Anything but the four true letters reads as false, including a blank, the unknown mark '?' and
  // a NUL.
  for (char c : {'F', 'N', ' ', '?', '\0'}) {
    Raw(' ', "AB", "", "", c, "", "");
    RecordToBuffer(handle, order);
    EXPECT_EQ(buffer.flag, 0) << int(c);
    EXPECT_EQ(buffer.deleted, 0);
  }
  EXPECT_EQ(buffer.text.length, 6);
  EXPECT_EQ(buffer.text.View(), "AB    ");  // trailing blanks kept
  buffer.flag = 1;
  buffer.text.Set("XY");
  // The flag byte reads back as 0 or 1, but on writing a nonzero value such as 7 also has to give
  // '*'.
  buffer.deleted = 7;
  BufferToRecord(handle, order);
  EXPECT_EQ(Field(4), "T");
  EXPECT_EQ(Field(1), "XY    ");
  EXPECT_EQ(handle.raw_record[0], '*');
  // Eleven characters offered to a slot of six: only the first six may reach the record, and the
  // neighbouring WHOLE field starts right behind them.
  buffer.text.Set("TOOLONGTEXT");
  BufferToRecord(handle, order);
  EXPECT_EQ(Field(1), "TOOLON");
}

// The stored form is year, month, day in every order; only the slot's text changes. 19930415 shows
// as 04/15/93 in order 0 and with the day first in the others, with slash, dash or dot between the
// parts.
TEST_F(RecordTest, DatesUnderEveryOrder) {
  struct {
    std::uint8_t order;
    const char* text;
    const char* empty;
  } cases[] = {{0, "04/15/93", "  /  /  "}, {2, "15/04/93", "  /  /  "},
               {3, "15-04-93", "  -  -  "}, {4, "15.04.93", "  .  .  "},
               {5, "15.04.93", "  .  .  "}, {6, "15.04.93", "  .  .  "}};
  for (const auto& c : cases) {
    order = support::DateOrder(c.order);
    Raw(' ', "", "", "", 'F', "19930415", "");
    RecordToBuffer(handle, order);
    EXPECT_EQ(buffer.date.View(), c.text) << int(c.order);
    Raw(' ', "", "", "", 'F', "        ", "");
    RecordToBuffer(handle, order);
    EXPECT_EQ(buffer.date.View(), c.empty) << int(c.order);
    // A blank buffer must show the same empty date as a record whose date field holds eight
    // blanks, separators included.
    BlankBuffer(handle, order);
    EXPECT_EQ(buffer.date.View(), c.empty) << int(c.order);
    // Written back with today's century.
    buffer.date.Set(c.text);
    BufferToRecord(handle, order);
    EXPECT_EQ(Field(5), support::CenturyPrefix() + "930415") << int(c.order);
  }
}

TEST_F(RecordTest, BlankAndDamagedDates) {
  for (const char* blank : {"", "        ", "          ", "  /  /  ", "  /  /    ", "  -  -  ",
                            "  -  -    ", "  .  .  ", "  .  .    "}) {
    // The order stays American throughout, so blanks with dashes or dots must count as empty too,
    // in the 8 and the 10 character form. An empty date is stored as eight blanks, without a
    // century in front.
    buffer.date.Set(blank);
    BufferToRecord(handle, order);
    EXPECT_EQ(Field(5), "        ") << '"' << blank << '"';
  }
  // NULs instead of a date hold no date.
  Raw(' ', "", "", "", 'F', std::string(8, '\0'), "");
  RecordToBuffer(handle, order);
  EXPECT_EQ(buffer.date.View(), "  /  /  ");
  // Zero and impossible dates pass through unchanged in their digits.
  Raw(' ', "", "", "", 'F', "19931345", "");
  RecordToBuffer(handle, order);
  // Month 13 and day 45 are only moved into place; the conversion to text does not check them
  // against a calendar.
  EXPECT_EQ(buffer.date.View(), "13/45/93");
}

// With a four-digit year in the text the century comes from the text, so 1893 stays 1893 instead
// of getting today's prefix as a two-digit year does.
TEST_F(RecordTest, TenCharacterDateTextKeepsItsCentury) {
  buffer.date.Set("04/15/1893");
  BufferToRecord(handle, order);
  EXPECT_EQ(Field(5), "18930415");
  order = support::DateOrder::kFrench;
  buffer.date.Set("15.04.1993");
  BufferToRecord(handle, order);
  EXPECT_EQ(Field(5), "19930415");
}

TEST_F(RecordTest, NumbersAreWrittenRightAlignedOrAsAsterisks) {
  buffer.whole.Set(7);
  buffer.amount = Real48::From(234.5);
  buffer.memo.Set(12);
  BufferToRecord(handle, order);
  EXPECT_EQ(Field(2), "    7");
  EXPECT_EQ(Field(3), "         234.50");
  EXPECT_EQ(Field(6), "        12");
  buffer.whole.Set(123456);
  // With two decimals 1e13 needs 14 digits, a point and 2 more, 17 characters in a field of 15, so
  // the field fills with asterisks.
  buffer.amount = Real48::From(1e13);
  BufferToRecord(handle, order);
  EXPECT_EQ(Field(2), "*****");
  EXPECT_EQ(Field(3), "***************");
  // What is written reads back as itself.
  buffer.amount = Real48::From(-1234.56);
  BufferToRecord(handle, order);
  RecordToBuffer(handle, order);
  // The expected value goes through Real48 as well, because six bytes hold fewer digits than a
  // double and -1234.56 is already rounded when it enters the buffer.
  EXPECT_DOUBLE_EQ(buffer.amount.Value(), Real48::From(-1234.56).Value());
}

TEST_F(RecordTest, BlankBufferGivesEveryFieldsEmptyValue) {
  // A pattern that is no field's empty value, so a slot that BlankBuffer skipped would show up in
  // the checks below.
  std::memset(&buffer, 0x55, sizeof buffer);
  BlankBuffer(handle, order);
  EXPECT_EQ(buffer.deleted, 0);
  EXPECT_EQ(buffer.text.View(), "      ");
  EXPECT_EQ(buffer.whole.Value(), 0);
  EXPECT_EQ(buffer.amount.Value(), 0.0);
  for (std::uint8_t b : buffer.amount.bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(buffer.flag, 0);
  EXPECT_EQ(buffer.date.View(), "  /  /  ");
  EXPECT_EQ(buffer.memo.Value(), 0);
}

// Texts are moved in words of several sizes: every field length and every
// shorter slot text must come out exact and blank-padded, the bytes around
// untouched.
TEST(RecordTextLengths, EveryLengthCopiesAndPadsExactly) {
  support::StartErrorState();
  for (int length = 0; length <= 254; ++length) {
    DbfHandle handle;
    FieldDescriptor f = MakeField("T", 'C', std::uint8_t(length), 0);
    f.offset = 1;
    handle.fields = {f};
    handle.field_count = 1;
    handle.raw_record.assign(std::size_t(length) + 2, '#');  // one guard byte after the field
    // Deletion byte, length byte, the text and the guard: the guard is at length + 2, one further
    // than in the raw record, which has no length byte.
    std::vector<std::uint8_t> buffer(std::size_t(length) + 3,
                                     0xEE);  // one guard byte after the slot
    handle.record_buffer = buffer.data();
    std::string text;
    for (int i = 0; i < length; ++i) text += char('a' + i % 26);
    std::memcpy(handle.raw_record.data() + 1, text.data(), text.size());
    RecordToBuffer(handle, support::DateOrder::kAmerican);
    EXPECT_EQ(buffer[1], length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()) + 2, std::size_t(length)),
              text)
        << length;
    EXPECT_EQ(buffer[std::size_t(length) + 2], 0xEE) << length;
    // Slot lengths on and next to 4, 8, 16 and 32, where a copy in words changes its step, plus
    // one short of the full field. For a field of length 0 the last entry is -1 and is skipped.
    for (int k : {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, length - 1}) {
      if (k < 0 || k > length) continue;
      // Only the length byte and the first k characters are replaced. The slot still holds older
      // letters behind them, so the blanks expected in the record must come from the length and
      // not from the slot.
      buffer[1] = std::uint8_t(k);
      std::memset(buffer.data() + 2, 'Z', std::size_t(k));
      BufferToRecord(handle, support::DateOrder::kAmerican);
      std::string expect =
          std::string(std::size_t(k), 'Z') + std::string(std::size_t(length - k), ' ');
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(handle.raw_record.data()) + 1,
                            std::size_t(length)),
                expect)
          << length << " " << k;
      EXPECT_EQ(handle.raw_record[std::size_t(length) + 1], '#') << length << " " << k;
    }
  }
}

// A D field of a foreign file that is not 8 long: its slot is the field
// length + 3, as for every D field.
TEST(RecordDateSlot, SizeFollowsTheFieldLength) {
  support::StartErrorState();
  const struct {
    int length;
    const char* stored;   // the field as it stands in the file
    const char* text;     // the slot's text
    const char* written;  // the field after the text is written back
  } cases[] = {
      {4, "1993", "  /  /", "    "},
      {6, "199304", "04/  /93", nullptr},
      {8, "19930415", "04/15/93", nullptr},
      {10, "19930415xy", "04/15/93", nullptr},
  };
  for (const auto& c : cases) {
    FieldDescriptor f = MakeField("D", 'D', std::uint8_t(c.length), 0);
    f.offset = 1;
    // One deletion byte plus the slot: a length byte and room for length + 2 characters.
    EXPECT_EQ(BufferSize(&f, 1), 1 + c.length + 3) << c.length;
    DbfHandle handle;
    handle.fields = {f};
    handle.field_count = 1;
    handle.raw_record.assign(std::size_t(c.length + 1), ' ');
    std::memcpy(handle.raw_record.data() + 1, c.stored, std::size_t(c.length));
    std::vector<std::uint8_t> buffer(std::size_t(c.length + 4) + 1, 0xEE);  // one guard byte
    handle.record_buffer = buffer.data();
    RecordToBuffer(handle, support::DateOrder::kAmerican);
    const std::string text(reinterpret_cast<const char*>(buffer.data() + 2), buffer[1]);
    // Both texts are cut to the slot's room. A field of 4 has room for 6 characters, so the
    // expected text ends before the year, and since only separators are left, writing it back
    // gives blanks.
    EXPECT_EQ(text.substr(0, std::size_t(c.length + 2)),
              std::string(c.text).substr(0, std::size_t(c.length + 2)))
        << c.length;
    EXPECT_EQ(buffer.back(), 0xEE) << c.length;
    BufferToRecord(handle, support::DateOrder::kAmerican);
    // A null entry means the written field is not compared; the guard byte below is still checked.
    if (c.written != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(handle.raw_record.data() + 1),
                            std::size_t(c.length)),
                c.written)
          << c.length;
    }
    EXPECT_EQ(buffer.back(), 0xEE) << c.length;
  }
}

// 255 is the largest length that fits the one-byte field length and the slot's length byte. The
// raw record then takes 256 bytes and the buffer 257, so neither size fits in a byte any more.
TEST(RecordLongText, CharacterFieldOf255) {
  support::StartErrorState();
  DbfHandle handle;
  FieldDescriptor f = MakeField("LONG", 'C', 255, 0);
  f.offset = 1;
  handle.fields = {f};
  handle.field_count = 1;
  handle.raw_record.assign(256, 'x');
  handle.raw_record[0] = ' ';
  // Marks the field's last character, which shows that the read reaches the end of the field and,
  // after the short text is written, that the blank padding does too.
  handle.raw_record[255] = 'E';
#pragma pack(push, 1)
  struct {
    DeletionFlag deleted;
    TextSlot<255> text;
  } buffer;
#pragma pack(pop)
  static_assert(sizeof buffer == 257);
  EXPECT_EQ(BufferSize(handle.fields.data(), 1), 257);
  handle.record_buffer = reinterpret_cast<std::uint8_t*>(&buffer);
  RecordToBuffer(handle, support::DateOrder::kAmerican);
  EXPECT_EQ(buffer.text.length, 255);
  EXPECT_EQ(buffer.text.View().back(), 'E');
  buffer.text.Set("short");
  BufferToRecord(handle, support::DateOrder::kAmerican);
  EXPECT_EQ(handle.raw_record[255], ' ');
  EXPECT_EQ(handle.raw_record[1], 's');
}

}  // namespace
