// Field registration: widths, pictures, ranges and the values shown.
#include <new>

#include "console/get_list.h"
#include "console/gets.h"
#include "console/screen.h"
#include "console_fixture.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"

namespace {

using Registration = ConsoleTest;

// The field registered most recently. There must be one, since back() on an empty list is
// undefined.
const console::GetField& Last() { return console::PendingGets().back(); }

TEST_F(Registration, ConverterMonthField) {
  std::int32_t month = 1;
  console::SayGet(2, 8, "Input your Starting Month Now (1 - 12): ", &month, 10, 2, 0);
  EXPECT_EQ(Text(8, 2, 40), "Input your Starting Month Now (1 - 12): ");
  EXPECT_EQ(Text(8, 42, 2), " 1");
  // Columns 2 to 43 cover the prompt and the value. Registration draws both in the prompt colour;
  // the field colour appears once ReadGets runs.
  for (int column = 2; column <= 43; ++column) EXPECT_EQ(Attr(8, column), 0x07) << column;
  // The field ends in column 43, and the cursor is left two columns past that.
  EXPECT_EQ(crt::WhereX(), 45);
  EXPECT_EQ(crt::WhereY(), 8);
  EXPECT_EQ(Last().field_column, 42);
  EXPECT_EQ(Last().last_column, 43);
  // Two columns cannot hold a number outside a signed 32-bit variable, so no range is set.
  EXPECT_FALSE(Last().range_on);
}

TEST_F(Registration, WidthsPicturesAndRanges) {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::int16_t s16 = 0;
  std::int8_t s8 = 0;
  std::int32_t s32 = 0;
  double real = 0;
  std::string text = "abcd";
  std::uint8_t logical = 0;
  char character = 'c';
  // Width 0 selects a width for the type: 3, 5, 6, 3 and 11 for the numbers, and the current
  // length for a string, 4 for "abcd". A range comes with the width: 32767 needs five columns and
  // -32768 six, so width 4 has no range, width 5 starts at -9999 and width 6 has the full limits.
  // The picture of a real splits the width: 8 with 2 decimals is five places, the separator and
  // two places.
  const struct {
    void* variable;
    std::uint8_t type, width, decimals;
    int shown_width;
    const char* picture;
    const char* min;  // null: no range
    const char* max;
  } cases[] = {
      {&logical, 0, 9, 0, 1, "", nullptr, nullptr},
      {&u8, 1, 0, 0, 3, "", "0", "255"},
      {&u8, 1, 1, 0, 1, "", nullptr, nullptr},
      {&u8, 1, 2, 0, 2, "", "0", "99"},
      {&u8, 1, 7, 0, 7, "", "0", "255"},
      {&character, 2, 5, 0, 1, "", nullptr, nullptr},
      {&text, 3, 0, 0, 8, "99/99/99", nullptr, nullptr},
      {&text, 4, 5, 3, 5, "99:99", nullptr, nullptr},
      {&text, 4, 0, 0, 8, "99:99:99", nullptr, nullptr},
      {&text, 4, 6, 0, 8, "99:99:99", nullptr, nullptr},
      {&real, 5, 8, 2, 8, "#####.##", nullptr, nullptr},
      {&real, 5, 6, 0, 6, "######", nullptr, nullptr},
      {&text, 6, 0, 0, 4, "", nullptr, nullptr},
      {&text, 6, 10, 0, 10, "", nullptr, nullptr},
      {&u16, 7, 0, 0, 5, "", "0", "65535"},
      {&u16, 7, 1, 0, 1, "", nullptr, nullptr},
      {&u16, 7, 3, 0, 3, "", "0", "999"},
      {&u16, 7, 4, 0, 4, "", "0", "9999"},
      {&s16, 8, 0, 0, 6, "", "-32768", "32767"},
      {&s16, 8, 4, 0, 4, "", nullptr, nullptr},
      {&s16, 8, 5, 0, 5, "", "-9999", "32767"},
      {&s8, 9, 0, 0, 3, "", "-99", "127"},
      {&s8, 9, 2, 0, 2, "", nullptr, nullptr},
      {&s8, 9, 4, 0, 4, "", "-128", "127"},
      {&s32, 10, 0, 0, 11, "", "-2147483648", "2147483647"},
      {&s32, 10, 9, 0, 9, "", nullptr, nullptr},
      {&s32, 10, 10, 0, 10, "", "-999999999", "2147483647"},
      {&s32, 11, 7, 0, 1, "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Nothing is edited here, so ReadGets does not empty the list; it has to be done by hand.
    console::ClearGets();
    console::SayGet(1, 3, "P: ", c.variable, c.type, c.width, c.decimals);
    const console::GetField& f = Last();
    const std::string label =
        "type " + std::to_string(c.type) + " width " + std::to_string(c.width);
    EXPECT_EQ(f.width, c.shown_width) << label;
    // The prompt takes columns 1 to 3 and the field starts in column 4, so a width of 3 ends in
    // column 6.
    EXPECT_EQ(f.last_column, 4 + c.shown_width - 1) << label;
    EXPECT_EQ(f.picture, c.picture) << label;
    // A null minimum in the table stands for no range, and the limits are compared only where
    // there is one.
    EXPECT_EQ(f.range_on, c.min != nullptr) << label;
    if (c.min != nullptr) {
      EXPECT_EQ(f.range_min, c.min) << label;
      EXPECT_EQ(f.range_max, c.max) << label;
    }
  }
  EXPECT_EQ(Last().decimals, 0);
}

TEST_F(Registration, PicturesFollowTheCountry) {
  double real = 0;
  std::string date;
  // The date separator and the decimal separator vary independently: countries 4, 5 and 6 share
  // the dotted date, but of these only 5 has the decimal comma.
  const struct {
    int country;
    const char* date_picture;
    const char* real_picture;
  } cases[] = {{0, "99/99/99", "#####.##"}, {2, "99/99/99", "#####.##"},
               {3, "99-99-99", "#####,##"}, {4, "99.99.99", "#####.##"},
               {5, "99.99.99", "#####,##"}, {6, "99.99.99", "#####.##"}};
  for (const auto& c : cases) {
    // The country is set before the fields are registered, because the picture is fixed at
    // registration.
    Country(c.country);
    console::SayGet(1, 1, "", &date, 3, 0, 0);
    EXPECT_EQ(Last().picture, c.date_picture) << c.country;
    console::SayGet(1, 2, "", &real, 5, 8, 2);
    EXPECT_EQ(Last().picture, c.real_picture) << c.country;
  }
}

TEST_F(Registration, ValueTexts) {
  std::uint8_t logical_true = 1, logical_false = 0, u8 = 7;
  std::int8_t minus_five = -5;
  std::int16_t big = 1000, s16 = -32768;
  std::uint16_t u16 = 65535;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
  // not be a plain int constant.
  std::int32_t s32 = -2147483647 - 1;
  double zero = 0, real = -3.14159, huge = 123456.7;
  char character = 'Q';
  std::string date = "12/31/89", short_date = "1231", time = "1230", name = "Smith";
  // A number too wide for its field becomes asterisks, but decimals are rounded: 123456.7 fails
  // with 2 decimals and shows as 123457 with none. Dates and times are laid over the picture
  // position by position, and a character that falls on a separator is lost: "1231" gives "12/1 /
  // ", without its 3. A string is padded or cut to the width, and type 12 gives an empty text.
  const struct {
    int country;
    void* variable;
    std::uint8_t type, width, decimals;
    const char* text;
  } cases[] = {
      {0, &logical_true, 0, 0, 0, "Y"},
      {0, &logical_false, 0, 0, 0, "N"},
      {3, &logical_true, 0, 0, 0, "S"},
      {3, &logical_false, 0, 0, 0, "N"},
      {4, &logical_true, 0, 0, 0, "O"},
      {5, &logical_true, 0, 0, 0, "J"},
      {0, &u8, 1, 0, 0, "  7"},
      {0, &minus_five, 9, 3, 0, " -5"},
      {0, &big, 8, 3, 0, "***"},
      {0, &s16, 8, 0, 0, "-32768"},
      {0, &u16, 7, 0, 0, "65535"},
      {0, &u16, 7, 4, 0, "****"},
      {0, &s32, 10, 0, 0, "-2147483648"},
      {0, &zero, 5, 8, 2, "    0.00"},
      {3, &zero, 5, 8, 2, "    0,00"},
      {0, &real, 5, 8, 3, "  -3.142"},
      {0, &huge, 5, 8, 2, "********"},
      {0, &huge, 5, 8, 0, "  123457"},
      {0, &character, 2, 0, 0, "Q"},
      {0, &date, 3, 0, 0, "12/31/89"},
      {0, &short_date, 3, 0, 0, "12/1 /  "},
      {0, &time, 4, 5, 0, "12:0 "},
      {0, &name, 6, 8, 0, "Smith   "},
      {0, &name, 6, 3, 0, "Smi"},
      {0, &name, 12, 5, 0, ""},
  };
  for (const auto& c : cases) {
    Country(c.country);
    console::SayGet(1, 1, "", c.variable, c.type, c.width, c.decimals);
    EXPECT_EQ(console::ValueText(Last()), c.text)
        << "type " << int{c.type} << " country " << c.country;
  }
}

TEST_F(Registration, AFieldPastTheLastCellIsDrawnOnlyOnThePage) {
  std::string text = "ABCDEFGHIJ";
  console::SayGet(75, 25, "Name: ", &text, 6, 10, 0);
  EXPECT_EQ(Text(25, 75, 6), "Name: ");
  // The prompt takes columns 75 to 80 of the last row, so the field lies wholly beyond the page,
  // in columns 81 to 90.
  EXPECT_EQ(Last().field_column, 81);
  EXPECT_EQ(Last().last_column, 90);
  // Index 80 * 25 is the first cell behind the page. It must still be a blank in colour 07h, which
  // shows that the value was not written there.
  EXPECT_EQ(bios::TextPage()[80 * 25], 0x0720);

  // A field column past 255 is kept as it is, not reduced to eight bits.
  console::SayGet(200, 1, std::string(100, 'p'), &text, 6, 4, 0);
  // The prompt of 100 characters from column 200 puts the field at 300; reduced to eight bits that
  // would be 44.
  EXPECT_EQ(Last().field_column, 300);
  EXPECT_EQ(Text(4, 60, 4), "ABCD");  // column 300 of row 1 is row 4, column 60
}

TEST_F(Registration, TooManyGets) {
  std::int32_t value = 0;
  // Fills the list to its limit of 128 fields. One variable serves them all, since none is edited.
  for (int i = 0; i < 128; ++i) console::SayGet(1, 2, "", &value, 10, 3, 0);
  // A full row in another colour, so that the message can be told from what stood there before.
  console::WriteAt(console::Replicate('x', 80), 20, 1, 0x1E);
  console::SayGet(5, 20, "Over: ", &value, 10, 3, 0);
  // The field past the limit is not added: the list keeps its 128 entries, and the message stands
  // at the position given for the prompt.
  EXPECT_EQ(console::PendingGets().size(), 128u);
  EXPECT_EQ(Text(20, 5, 13), "Too many GETs");
  EXPECT_EQ(Text(20, 1, 4), "xxxx");
  EXPECT_EQ(crt::WhereY(), 21);  // a whole line was written
  console::ClearGets();
  // Once the list has been cleared, registration works again and counts from the start.
  console::SayGet(5, 20, "Again: ", &value, 10, 3, 0);
  EXPECT_EQ(console::PendingGets().size(), 1u);
}

}  // namespace
