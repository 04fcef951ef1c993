// The image's blocks against the bytes the run time expects, written out
// here by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "stewcheck/image.h"

namespace stewcheck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Splits on white space, so the double spaces in the tables only group fields. A literal continued
// on a second line must begin with a space there, or its first byte would join the last byte
// before it into one token.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// The record is 2 + n bytes: 40h, n, the text, then zeros. In these tables n counts at least one
// zero behind the text: "ME.XYZ" with n = 7 gives 40 07, six letters and one 00. n must be at
// least the text's length, as the whole text is copied.
Bytes Character(std::uint8_t n, const std::string& text) {
  Bytes out(2 + n, 0);
  out[0] = 0x40;
  out[1] = n;
  std::copy(text.begin(), text.end(), out.begin() + 2);
  return out;
}

// Blocks are compared as text so that a failure prints readable hex. Two digits, a space and the
// closing NUL fill the four bytes of the buffer.
std::string Dump(const Bytes& bytes) {
  std::string out;
  char hex[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", b);
    out += hex;
  }
  return out;
}

TEST(Image, ConstantBlockHoldsEveryRecordAtItsOffset) {
  const std::string refusal = "This is not a Stewardship File !!!";
  struct Record {
    std::size_t offset;
    Bytes bytes;
  };
  // These offsets are also the SI operands in program_test.cpp: the prompt at 013h is step 5's SI.
  // A record that changes its length moves those behind it, and both tables have to follow.
  const Record records[] = {
      {0x000, Character(7, "ME.XYZ")},
      {0x009, Character(8, "ME1.DBF")},
      {0x013, Character(19, "Enter File Name : ")},
      {0x028, Hex("80 01 00 00 00 00 00 00 00 00")},
      {0x032, Hex("40 13  02 22 46 40 00 00 00  00 07 46 00 00 43 28 00 02 00  FF 00")},
      {0x047, Character(13, "MEMBRSHP.DBF")},
      {0x056, Hex("40 1A  02 42 46 40 00 00 00  02 40 46 00 00 02 00"
                  "  00 07 46 02 00 43 47 00 04 00  FF 00")},
      {0x072, Character(35, refusal)},
      {0x097, Character(11, "SYSTEM.DBF")},
      {0x0A4, Hex("40 1A  02 42 46 40 00 00 00  02 40 46 00 00 02 00"
                  "  00 07 46 02 00 43 97 00 04 00  FF 00")},
      {0x0C0, Character(35, refusal)},
      {0x0E5, Character(10, "CODES.DBF")},
      {0x0F1, Hex("40 1A  02 42 46 40 00 00 00  02 40 46 00 00 02 00"
                  "  00 07 46 02 00 43 E5 00 04 00  FF 00")},
      {0x10D, Character(35, refusal)},
      {0x132, Character(12, "DEFAULT.HLP")},
      {0x140, Character(13, "DEL ME.XYZ\r")},
      {0x14F, Character(19, "DEL STW-WORK.DBF\r")},
      {0x164, Bytes(12, 0)},  // the fill up to 170h
  };
  const Bytes block = ConstantBlock();
  ASSERT_GE(block.size(), 0x170u);
  // The block laid behind this one is reached through a segment, which counts units of 16 bytes,
  // so the size must be a whole number of them.
  EXPECT_EQ(block.size() % 16, 0u);
  std::size_t expected_next = 0;
  for (const Record& r : records) {
    // Each offset must be the end of the record before: the one at 009h takes 2 + 8 = 10 bytes, so
    // the next starts at 013h.
    EXPECT_EQ(r.offset, expected_next) << "records must follow each other";
    const Bytes got(block.begin() + static_cast<long>(r.offset),
                    block.begin() + static_cast<long>(r.offset + r.bytes.size()));
    EXPECT_EQ(Dump(got), Dump(r.bytes)) << "record at " << std::hex << r.offset;
    expected_next = r.offset + r.bytes.size();
  }
  EXPECT_EQ(expected_next, 0x170u);
  // The memo refusal's records lie behind the fill.
  EXPECT_EQ(Dump(Bytes(block.begin() + 0x170, block.begin() + 0x182)),
            Dump(Hex("40 10  02 42 46 40 00 00 00  02 40 46 00 00 02 00  FF 00")));
  EXPECT_EQ(block[kMemoRefusal], 0x40);
}

TEST(Image, DirectoryHoldsThe33EntriesUnset) {
  const Bytes dir = VariableDirectory();
  ASSERT_EQ(dir.size(), 0x50u + 33 * 16);
  // Slot table: temporaries 0..29 in entries 0..29, WRKFILE's slot 30 in
  // entry 32, MEFILE's 31 in 31, FNAME's 32 in 30; filler up to 50h.
  Bytes slots;
  for (int slot = 0; slot < 30; ++slot) {
    // A slot is a word, low byte first, holding its entry's offset from the first entry: slot 17
    // gives 17 * 16 = 272 = 0110h, stored as 10 01.
    slots.push_back(static_cast<std::uint8_t>(slot * 16));
    slots.push_back(static_cast<std::uint8_t>(slot * 16 >> 8));
  }
  // The named slots run backwards: 30, 31 and 32 hold 200h, 1F0h and 1E0h. Calls name a variable
  // by its slot's offset, twice the slot number, so FNAME's slot 32 is the DI value 40h in
  // program_test.cpp.
  const Bytes named_slots = Hex("00 02  F0 01  E0 01");
  slots.insert(slots.end(), named_slots.begin(), named_slots.end());
  slots.resize(0x50, 0);
  EXPECT_EQ(Dump(Bytes(dir.begin(), dir.begin() + 0x50)), Dump(slots));

  struct Entry {
    int entry;
    std::string bytes;
  };
  // While no value is stored, bytes 10 and 11 repeat the offset of the entry's slot: entry 30 has
  // slot 32, hence 40 00. A temporary's last character is '0' plus the entry number, straight on
  // through the character codes: 10 gives ':' and 29 gives 'M'.
  const Entry entries[] = {
      {0, "05 54 45 4D 50 30 30 20 20 20  00 00  00  00 00  00"},   // TEMP00
      {2, "05 54 45 4D 50 30 32 20 20 20  04 00  00  00 00  00"},   // TEMP02
      {10, "05 54 45 4D 50 30 3A 20 20 20  14 00  00  00 00  00"},  // TEMP0:
      {29, "05 54 45 4D 50 30 4D 20 20 20  3A 00  00  00 00  00"},  // TEMP0M
      {30, "46 4E 41 4D 45 20 20 20 20 20  40 00  00  00 00  01"},  // FNAME
      {31, "4D 45 46 49 4C 45 20 20 20 20  3E 00  00  00 00  01"},  // MEFILE
      {32, "57 52 4B 46 49 4C 45 20 20 20  3C 00  00  00 00  01"},  // WRKFILE
  };
  for (const Entry& e : entries) {
    const auto at = dir.begin() + 0x50 + e.entry * 16;
    EXPECT_EQ(Dump(Bytes(at, at + 16)), Dump(Hex(e.bytes))) << "entry " << e.entry;
  }
  // The rows above are samples; this loop covers every entry, since a type or length other than
  // zero would make a variable look set before the program stores anything.
  for (int entry = 0; entry < 33; ++entry) {
    const std::uint8_t* e = &dir[0x50 + entry * 16];
    EXPECT_EQ(e[12], 0) << "type of entry " << entry;
    EXPECT_EQ(e[13] | e[14], 0) << "length of entry " << entry;
  }
}

TEST(Image, HeaderBlockAndSegmentsOnceLaid) {
  EXPECT_EQ(Dump(HeaderBlock()),
            Dump(Hex("00 00  00 00  50 00  34 00  21 00  14 00  00 00  01  00  00 00  00 00"
                     "  64 42 46 61 73 74 2F 44 4F 53 20 6E 6F 74 20 61 63 74 69 76 65 24"
                     "  00 00 00 00 00 00 00 00 00 00")));

  const char* const environment[] = {"COMSPEC=/bin/dos-command", "PATH=/bin", nullptr};
  const Bytes env = EnvironmentBlock(environment);
  // The length is given because the text holds NULs, at which a plain string would stop: 24 + 1
  // for the first variable, 9 + 1 for the second, and one more NUL to end the list.
  EXPECT_EQ(std::string(env.begin(), env.end()),
            std::string("COMSPEC=/bin/dos-command\0PATH=/bin\0\0", 36));

  const Layout layout = LayoutFor(env.size());
  Bytes image(layout.size, 0);
  LayImage(image, layout, env);
  for (std::size_t at : {layout.stack, layout.constants, layout.directory, layout.header,
                         layout.environment, layout.size}) {
    EXPECT_EQ(at % 16, 0u);
  }
  EXPECT_EQ(layout.constants - layout.stack, 32u);
  EXPECT_EQ(layout.environment - layout.header, 0x10000u);  // the value area's whole segment
  // Words are stored low byte first. The three read below are zero in HeaderBlock and filled in by
  // LayImage, as segments counted from the start of the image.
  const auto word = [&](std::size_t at) { return image[at] | image[at + 1] << 8; };
  EXPECT_EQ(word(layout.header + 0), layout.constants / 16);
  EXPECT_EQ(word(layout.header + 2), layout.directory / 16);
  EXPECT_EQ(word(layout.header + 12), layout.environment / 16);
  EXPECT_EQ(image[layout.environment], 'C');
  EXPECT_EQ(AbsenceMessage(image, layout), "dBFast/DOS not active");
}

TEST(Image, CharacterValueReadsOnlyWhatLiesInTheValueArea) {
  const Bytes env = EnvironmentBlock(nullptr);
  const Layout layout = LayoutFor(env.size());
  Bytes image(layout.size, 0);
  LayImage(image, layout, env);
  EXPECT_FALSE(CharacterValue(image, layout, kFName));  // no value yet

  // As the run time stores "codes.dbf" for FNAME (entry 30) at 0034h.
  std::uint8_t* entry = &image[layout.directory + 0x50 + 30 * 16];
  const std::string typed = "codes.dbf";
  std::copy(typed.begin(), typed.end(), &image[layout.header + 0x34]);
  // Offset 34h, type 40h, length 10: the nine letters and one byte behind them, which the returned
  // text leaves out.
  entry[10] = 0x34, entry[11] = 0, entry[12] = 0x40, entry[13] = 10, entry[14] = 0;
  EXPECT_EQ(CharacterValue(image, layout, kFName), typed);
  // FFFCh + 10 = 10006h, beyond the 10000h bytes of the segment.
  entry[10] = 0xFC, entry[11] = 0xFF;  // would run past the segment
  EXPECT_FALSE(CharacterValue(image, layout, kFName));
  // The offset is in range again, so only the type can make the value unreadable.
  entry[10] = 0x34, entry[11] = 0, entry[12] = 0x80;  // a number
  EXPECT_FALSE(CharacterValue(image, layout, kFName));
}

}  // namespace
}  // namespace stewcheck
