// The field editor: keys, cursor shapes, checks and what is stored.
#include <cstring>

#include "console/get_list.h"
#include "console/gets.h"
#include "console/screen.h"
#include "console_fixture.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"

namespace {

using namespace key;

// Month runs a whole form with one field and returns what was stored. It takes the screen, the key
// queue and the recorded waits as it finds them, so a test that calls it in a loop runs SetUp
// first.
class Editor : public ConsoleTest {
 protected:
  // The converter's field: signed 32-bit, width 2, on columns 42 and 43 of row 8.
  std::int32_t Month(const std::string& keys, std::int32_t start = 1) {
    std::int32_t month = start;
    // The prompt is 40 characters long and starts in column 2, so the field begins at 2 + 40 = 42.
    console::SayGet(2, 8, "Input your Starting Month Now (1 - 12): ", &month, 10, 2, 0);
    Keys(keys);
    console::ReadGets();
    return month;
  }
};

TEST_F(Editor, MonthFieldWaitsInFieldColourWithTheOverwriteCursor) {
  // Set before the form is registered, so that the last shape check proves ReadGets puts back what
  // it found and not some default.
  bios::Data().cursor_shape = 0x0B0C;  // the shape before the form
  EXPECT_EQ(Month(std::string(1, kEnter)), 1);
  // One key was queued, so there is one wait, taken before Enter acts: the snapshot shows the
  // field still open.
  ASSERT_EQ(key_waits.size(), 1u);
  const KeyWait& wait = key_waits[0];
  EXPECT_EQ(wait.Text(8, 42, 2), " 1");
  EXPECT_EQ(wait.Attr(8, 42), 0x70);
  EXPECT_EQ(wait.Attr(8, 43), 0x70);
  // Column 41 is the blank that ends the prompt; the field colour must not spill over to it.
  EXPECT_EQ(wait.Attr(8, 41), 0x07);
  EXPECT_EQ(wait.x, 42);
  EXPECT_EQ(wait.y, 8);
  EXPECT_EQ(wait.shape, console::Settings().normal_cursor);
  // Afterwards the value stands in the prompt colour and the shape is back.
  EXPECT_EQ(Text(8, 42, 2), " 1");
  EXPECT_EQ(Attr(8, 42), 0x07);
  EXPECT_EQ(Attr(8, 43), 0x07);
  EXPECT_EQ(bios::Data().cursor_shape, 0x0B0C);
  // ReadGets empties the list of registered fields, so the next form starts with none.
  EXPECT_TRUE(console::PendingGets().empty());
}

TEST_F(Editor, MonthFieldEntries) {
  // The field opens as " 1" with the cursor on its first column, in overwrite mode. Typing 7
  // replaces the blank and gives "71" with the cursor on the 1. Enter then cuts the text at the
  // cursor and stores 7, while Tab or Down stores 71. Two accepted characters fill the field and
  // end the form without another key. No range applies at this width, so 0, 13 and -5 are stored
  // as typed.
  const struct {
    std::string keys;
    std::int32_t stored;
    const char* shown;
  } cases[] = {
      {"\r", 1, " 1"},
      {"7\r", 7, " 7"},  // "71" cut at the cursor, then right-aligned
      {"12", 12, "12"},  // the full field is left without Enter
      {"0\r", 0, " 0"},
      {"13", 13, "13"},
      {"-5", -5, "-5"},
      {"99", 99, "99"},
      {"-9", -9, "-9"},
      {"7\t", 71, "71"},  // only Enter cuts at the cursor
      {"7" + kDown, 71, "71"},
      {"a7\r", 7, " 7"},  // letters are refused
      {"x.+/7\r", 7, " 7"},
      {Ctrl('Y') + "\r", 0, " 0"},
      {"\x1b\x1b"
       "3\r",
       3, " 3"},  // Esc does nothing
      {" 4", 4, " 4"},
      {kRight + "5", 5, " 5"},
      {"7\n", 7, " 7"},
      {"7" + kLeft + "\r", 71, "71"},  // Enter after a cursor move keeps the whole text
      {"8" + kHome + "\r", 81, "81"},
      {"8" + kEnd + "\r", 81, "81"},
      {kDel + "\r", 1, " 1"},  // "1 ", untyped, is stored as it stands
  };
  for (const auto& c : cases) {
    // The framework runs SetUp once per test, not per case. Without this call the waits, keys and
    // screen of the previous case would be mixed with those of the next.
    SetUp();
    const std::int32_t stored = Month(c.keys);
    const std::string label = "keys \"" + c.keys + "\"";
    EXPECT_EQ(stored, c.stored) << label;
    EXPECT_EQ(Text(8, 42, 2), c.shown) << label;
    // Nothing left in the queue shows that the form ended on the last scripted key and not before
    // it.
    EXPECT_EQ(keys_left, 0) << label;
  }
}

TEST_F(Editor, KeysThatEndTheMonthFormAfterStoring) {
  // After the 9 the text is "91" and the cursor is on the second column. Right therefore leaves
  // the field at once, while Left has to be pressed twice: once to reach the first column and once
  // to step out of it.
  const std::string enders[] = {kUp,      kShiftTab, kLeft + kLeft, kDown,     std::string(1, kTab),
                                kPgUp,    kPgDn,     Ctrl('R'),     Ctrl('C'), Ctrl('W'),
                                kCtrlEnd, Ctrl('Q'), kRight,        Ctrl('E'), Ctrl('X')};
  for (const auto& keys : enders) {
    SetUp();
    // The stored 91 shows that none of these keys cuts the text at the cursor, as Enter would. The
    // label gives the length of the script because the keys themselves do not print.
    EXPECT_EQ(Month("9" + keys), 91) << "after 9, keys of length " << keys.size();
    EXPECT_EQ(keys_left, 0);
  }
}

TEST_F(Editor, IgnoredKeysKeepTheFieldOpen) {
  // The two-byte strings need an explicit length: they begin with a zero byte, at which a plain
  // literal would end.
  for (const auto& keys : {kF1, kAltF10, kCtrlLeft, kCtrlRight, std::string("\0\x99", 2),
                           std::string(1, kEsc), Ctrl('B'), Ctrl('Z')}) {
    SetUp();
    EXPECT_EQ(Month(keys + "2\r"), 2);
    // A wait is recorded for each key byte, so a two-byte key such as F1 counts twice: 2 + 2 = 4
    // waits with the digit and Enter, against 3 for a one-byte key such as Esc.
    EXPECT_EQ(key_waits.size(), keys.size() + 2);
  }
}

TEST_F(Editor, TypedLineDrawingCodesAreCharactersNotCommands) {
  // F0h to F2h typed as characters are refused by a number field; they do
  // not act as End, PgDn or PgUp.
  EXPECT_EQ(Month("\xF1\xF2\xF0"
                  "4\r"),
            4);
  // Three refused characters, the 4 and Enter make five waits. Had one of the codes acted as PgDn
  // or PgUp, the form would have ended earlier.
  EXPECT_EQ(key_waits.size(), 5u);
}

TEST_F(Editor, AfterStoringTheFieldShowsTheStoredValue) {
  std::int32_t month = 1;
  console::SayGet(2, 8, "M: ", &month, 10, 2, 0);
  Keys("-\r");  // "-1" cut to "-", read as 0
  console::ReadGets();
  EXPECT_EQ(month, 0);
  // The prompt takes columns 2 to 4, so the field starts in column 5. It shows the number read
  // back from the variable, right-aligned, and not the "-" that was typed.
  EXPECT_EQ(Text(8, 5, 2), " 0");
}

// Several fields: which field the editor waits in at each key.
class Form : public ConsoleTest {
 protected:
  // Different start values, so that a value stored in the wrong field would show.
  std::int32_t a = 1, b = 2, c = 3;
  void Register() {
    console::SayGet(1, 1, "A ", &a, 10, 2, 0);
    console::SayGet(1, 2, "B ", &b, 10, 2, 0);
    console::SayGet(1, 3, "C ", &c, 10, 2, 0);
  }
  std::vector<int> Rows() const {
    std::vector<int> rows;
    // The fields stand on rows 1 to 3, so the cursor row of a wait names the field being edited.
    for (const auto& wait : key_waits) rows.push_back(wait.y);
    return rows;
  }
};

TEST_F(Form, ChoosingTheNextField) {
  // In the last case the first Ctrl-D moves to the second column of row 1 and the second one steps
  // out to row 2. Ctrl-S on the first column there goes back to row 1, and the last Ctrl-S leaves
  // the first field backwards, which ends the form: waits on rows 1, 1, 2, 1.
  const struct {
    std::string keys;
    std::vector<int> rows;
  } cases[] = {
      // One wait per key byte, so the keys here are the one-byte forms:
      // Ctrl-E is Up and Shift-Tab, Ctrl-X Down, Ctrl-D Right, Ctrl-S Left.
      {"\r\r\r", {1, 2, 3}},
      {"\t" + Ctrl('E') + Ctrl('X') + Ctrl('X') + Ctrl('X'), {1, 2, 1, 2, 3}},
      {Ctrl('X') + Ctrl('E') + Ctrl('E'), {1, 2, 1}},  // backwards from the first ends it
      {Ctrl('X') + Ctrl('X') + Ctrl('R') + Ctrl('C') + "\r", {1, 2, 3, 1, 3}},
      {Ctrl('X') + Ctrl('W'), {1, 2}},
      {Ctrl('Q'), {1}},
      {"123456", {1, 1, 2, 2, 3, 3}},  // full fields move on by themselves
      {Ctrl('D') + Ctrl('D') + Ctrl('S') + Ctrl('S'), {1, 1, 2, 1}},
  };
  for (const auto& cs : cases) {
    SetUp();
    // Earlier cases store into these members, for example 12, 34 and 56, and SetUp does not reset
    // them.
    a = 1, b = 2, c = 3;
    Register();
    Keys(cs.keys);
    console::ReadGets();
    EXPECT_EQ(Rows(), cs.rows) << cs.keys.size();
    EXPECT_EQ(keys_left, 0);
  }
}

TEST_F(Form, EveryFieldIsStoredAndShownInThePromptColour) {
  Register();
  Keys(
      "12"
      "34"
      "56");
  console::ReadGets();
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_EQ(c, 56);
  // Each prompt is two characters wide from column 1, so column 3 is the first column of the
  // field.
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(Attr(row, 3), 0x07) << row;
  // While the first field is edited the others wait in the field colour.
  EXPECT_EQ(key_waits[0].Attr(3, 3), 0x70);
  // The third wait is the first one in field B. Field A has been left by then but still has the
  // field colour, so the prompt colour seen at the end comes back when the form is finished, not
  // when a field is left.
  EXPECT_EQ(key_waits[2].Attr(1, 3), 0x70);
}

class Dates : public ConsoleTest {
 protected:
  // Returns whether the field let itself be left with Enter.
  bool Leaves(const std::string& value, int country = 0) {
    Country(country);
    date = value;
    console::SayGet(1, 5, "Date: ", &date, 3, 0, 0);
    // Ctrl-Q is a way out for the case where Enter is refused; without it the editor would go on
    // asking for keys after the script ran out.
    Keys("\r" + Ctrl('Q'));
    console::ReadGets();
    // If Enter is accepted the one-field form ends and Ctrl-Q stays unread, which leaves one key.
    // If it is refused, Ctrl-Q is used to end the form and none is left.
    const bool left = keys_left == 1;
    // A Ctrl-Q left over from an accepted date would otherwise be the first key of the next form.
    DropUnreadKeys();
    return left;
  }
  std::string date;
};

TEST_F(Dates, Checks) {
  // A wholly blank date passes but a partly filled one does not, not even with a single digit
  // missing. Year 00 counts as a leap year. The country decides which part is the month: 12/31/89
  // is valid under country 0 and refused under country 2, where the day comes first and 31 would
  // be the month.
  const struct {
    const char* text;
    int country;
    bool valid;
  } cases[] = {
      {"02/30/89", 0, false}, {"02/29/88", 0, true},  {"02/29/00", 0, true},
      {"02/29/89", 0, false}, {"02/28/89", 0, true},  {"  /  /  ", 0, true},
      {"13/01/89", 0, false}, {"00/10/89", 0, false}, {"04/31/89", 0, false},
      {"05/31/89", 0, true},  {"11/31/89", 0, false}, {"12/00/89", 0, false},
      {"12/32/89", 0, false}, {"12/31/  ", 0, false}, {"  /31/89", 0, false},
      {"1 /05/89", 0, false}, {"12/3 /89", 0, false}, {"12/31/8 ", 0, false},
      {"31/12/89", 2, true},  {"31/04/89", 2, false}, {"29-02-88", 3, true},
      {"29.02.89", 5, false}, {"  .  .  ", 5, true},  {"12/31/89", 2, false},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(Leaves(c.text, c.country), c.valid) << c.text << " country " << c.country;
  }
}

TEST_F(Dates, RefusedDateKeepsTheFieldOpenOnItsFirstColumn) {
  date = "02/30/89";
  console::SayGet(1, 5, "Date: ", &date, 3, 0, 0);
  Keys("\r" + Ctrl('Q'));
  console::ReadGets();
  ASSERT_EQ(key_waits.size(), 2u);
  // The six characters of the prompt put the first column of the field at 1 + 6 = 7, and the
  // cursor returns there after the refusal.
  EXPECT_EQ(key_waits[1].x, 7);
  EXPECT_EQ(date, "02/30/89");  // Ctrl-Q stores without a check
}

TEST_F(Dates, BlankDateIsStoredUnchanged) {
  date = "";
  console::SayGet(1, 5, "Date: ", &date, 3, 0, 0);
  Keys("\r");
  console::ReadGets();
  // The variable started empty, yet what comes back is the picture with its separators: the stored
  // text has the full eight characters.
  EXPECT_EQ(date, "  /  /  ");
}

TEST_F(Dates, TypingSkipsTheSlashes) {
  date = "";
  console::SayGet(1, 5, "Date: ", &date, 3, 0, 0);
  Keys("123189");
  console::ReadGets();
  EXPECT_EQ(date, "12/31/89");
  // The digits go to offsets 0, 1, 3, 4, 6 and 7. The sixth one is awaited on offset 7, column 14,
  // and typing it fills the field and ends the form.
  EXPECT_EQ(key_waits.back().x, 7 + 7);
}

TEST_F(Dates, InsertModeMovesOnlyTheDigitsOfThePart) {
  date = "12/31/89";
  console::SayGet(1, 5, "Date: ", &date, 3, 0, 0);
  // The 0 goes in before "12" and pushes the 2 out of the month part, giving "01"; the slash and
  // the day stay where they are.
  Keys(kIns + "0" + Ctrl('Q'));
  console::ReadGets();
  EXPECT_EQ(date, "01/31/89");
  EXPECT_TRUE(console::Settings().insert_mode);
  // Ins is a two-byte key and takes waits 0 and 1, the 0 takes wait 2 and Ctrl-Q wait 3. The
  // insert cursor can thus be seen in the last wait.
  ASSERT_EQ(key_waits.size(), 4u);
  EXPECT_EQ(key_waits[0].shape, console::Settings().normal_cursor);
  EXPECT_EQ(key_waits[3].shape, console::Settings().insert_cursor);
  EXPECT_EQ(key_waits[3].Text(5, 7, 8), "01/31/89");
  EXPECT_EQ(bios::Data().cursor_shape,
            console::Settings().normal_cursor);  // 0607h reads as 0C0Dh on monochrome

  // The insert mode carries over to the next form.
  console::SayGet(1, 5, "Date: ", &date, 3, 0, 0);
  // SetUp is not called in between, so the waits go on counting and index 4 is the first wait of
  // this form. Right moves to the second digit of "01", and the inserted 2 pushes out the 1: "02".
  Keys(kRight + "2" + Ctrl('Q'));
  console::ReadGets();
  EXPECT_EQ(date, "02/31/89");
  EXPECT_EQ(key_waits[4].shape, console::Settings().insert_cursor);
}

TEST_F(Dates, DigitsOnlyInTheDigitPositions) {
  date = "12/31/89";
  console::SayGet(1, 5, "Date: ", &date, 3, 0, 0);
  // None of the three is a digit, not even the slash that the picture itself contains, so the text
  // stays as it was.
  Keys("a/-" + Ctrl('Q'));
  console::ReadGets();
  EXPECT_EQ(date, "12/31/89");
}

TEST_F(ConsoleTest, TimeFields) {
  // With width 5 both parts stop at 59, so 60:00 is refused. With width 8 the first part may reach
  // 99 and the other two stop at 59. Blanks are stored as zeros: "5 3 " becomes 50:30 and an empty
  // start becomes 00:00:00.
  const struct {
    const char* start;
    std::uint8_t width;
    std::string keys;
    const char* stored;
    bool left_with_the_keys;
  } cases[] = {
      {"12:60", 5, "\r", "12:60", false},       {"", 5, "5 3 ", "50:30", true},
      {"59:59", 5, "\r", "59:59", true},        {"60:00", 5, "\r", "60:00", false},
      {"23:59:60", 8, "\r", "23:59:60", false}, {"23:60:00", 8, "\r", "23:60:00", false},
      {"99:59:59", 8, "\r", "99:59:59", true},  {"", 8, "\r", "00:00:00", true},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string time = c.start;
    console::SayGet(1, 5, "Time: ", &time, 4, c.width, 0);
    Keys(c.keys + Ctrl('Q'));
    console::ReadGets();
    EXPECT_EQ(time, c.stored) << c.start << " + " << c.keys;
    // The added Ctrl-Q remains unread when the keys of the case were enough to leave the field,
    // and is used up when the check held it open.
    EXPECT_EQ(keys_left == 1, c.left_with_the_keys) << c.start << " + " << c.keys;
    DropUnreadKeys();
  }
}

class Ranges : public ConsoleTest {
 protected:
  void SetUp() override {
    // The base class has to go first: it sets up the blank page on which the marked row is then
    // written. The text and its colour 1Eh let a test see whether the row is restored.
    ConsoleTest::SetUp();
    console::WriteAt("the first row of the screen", 1, 1, 0x1E);
  }
};

TEST_F(Ranges, OutOfRangeShowsTheMessageOnRowOneAndKeepsTheField) {
  std::uint8_t u8 = 5;
  console::SayGet(10, 12, "Count: ", &u8, 1, 3, 0);
  // The third digit fills the field, so the check runs without Enter. Waits 0 to 2 are for the
  // digits, wait 3 is the message waiting for the x, and wait 4 is the reopened field waiting for
  // Ctrl-Q.
  Keys(
      "300"
      "x" +
      Ctrl('Q'));
  console::ReadGets();
  ASSERT_EQ(key_waits.size(), 5u);
  const KeyWait& message = key_waits[3];
  const std::string text = "Range = 0 to 255   Press any key...";
  // The message starts in column 19, but the whole row is cleared for it, so the marked text must
  // be gone from the columns on its left.
  EXPECT_EQ(message.Text(1, 1, 18), std::string(18, ' '));
  EXPECT_EQ(message.Text(1, 19, static_cast<int>(text.size())), text);
  EXPECT_EQ(message.Attr(1, 19), 0x07);
  EXPECT_EQ(message.Attr(1, 1), 0x07);
  // The cursor waits directly behind the message, in column 19 + 35 = 54.
  EXPECT_EQ(message.x, 19 + static_cast<int>(text.size()));
  EXPECT_EQ(message.y, 1);
  EXPECT_EQ(discards, 1);
  // The row is back, the field open on its first column with the text typed.
  const KeyWait& after = key_waits[4];
  EXPECT_EQ(after.Text(1, 1, 27), "the first row of the screen");
  EXPECT_EQ(after.Attr(1, 1), 0x1E);
  EXPECT_EQ(after.Text(12, 17, 3), "300");
  // The prompt is seven characters long from column 10, so the first column of the field is 17.
  EXPECT_EQ(after.x, 17);
  EXPECT_EQ(u8, 255);  // Ctrl-Q stored "300" unchecked, limited to 0..255
}

TEST_F(Ranges, AutomaticRangesOfTheNumberTypes) {
  std::int16_t s16 = 0;
  std::uint16_t u16 = 0;
  std::int8_t s8 = 0;
  std::int32_t s32 = 0;
  // The limits depend on the width as well as on the type. A signed 16-bit field of width 5 has
  // room for -9999 at the lowest but for 32767 at the highest, so its range is -9999 to 32767; one
  // more column brings -32768 within reach.
  const struct {
    void* variable;
    std::uint8_t type, width;
    std::string keys;
    const char* message;  // null: accepted
  } cases[] = {
      {&s16, 8, 4, "9999", nullptr},
      {&s16, 8, 4, "-999", nullptr},
      {&s16, 8, 5, "-9999", nullptr},
      {&s16, 8, 5, "32767", nullptr},
      {&s16, 8, 5, "40000", "Range = -9999 to 32767   Press any key..."},
      {&s16, 8, 6, "-40000", "Range = -32768 to 32767   Press any key..."},
      {&s16, 8, 6, "-32768", nullptr},
      {&u16, 7, 3, "999", nullptr},
      {&u16, 7, 5, "65535", nullptr},
      {&u16, 7, 5,
       "7000"
       "0",
       "Range = 0 to 65535   Press any key..."},
      {&u16, 7, 5, "-1\r", nullptr},  // '-' is refused: "1" remains
      {&s8, 9, 3, "-99", nullptr},
      {&s8, 9, 3, "128", "Range = -99 to 127   Press any key..."},
      {&s8, 9, 4, "-129", "Range = -128 to 127   Press any key..."},
      {&s32, 10, 10, "-999999999", nullptr},
      {&s32, 10, 11, "-2147483649", "Range = -2147483648 to 2147483647   Press any key..."},
      {&s32, 10, 11, "2147483647", nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    console::SayGet(1, 12, "N: ", c.variable, c.type, c.width, 0);
    // The k answers the message if there is one, and Ctrl-Q then ends the form. For an accepted
    // value the form is over before both, and DropUnreadKeys clears them away.
    Keys(c.keys + "k" + Ctrl('Q'));
    console::ReadGets();
    const std::string label = c.keys + " width " + std::to_string(c.width);
    // An accepted entry records as many waits as it has keys, so the element at that index does
    // not exist and the size must be tested first. For "40000" the five digits use waits 0 to 4
    // and the message is wait 5.
    const bool shown =
        key_waits.size() > c.keys.size() && key_waits[c.keys.size()].Text(1, 19, 5) == "Range";
    EXPECT_EQ(shown, c.message != nullptr) << label;
    if (shown) {
      EXPECT_EQ(key_waits[c.keys.size()].Text(1, 19, static_cast<int>(std::strlen(c.message))),
                c.message)
          << label;
    }
    DropUnreadKeys();
  }
}

TEST_F(ConsoleTest, StoringByType) {
  std::uint8_t logical = 0, u8 = 0;
  std::uint16_t u16 = 0;
  std::int8_t s8 = 0;
  char character = 'a';
  std::string text = "old", trimmed = "      ";
  double real = 0;
  // The variables outlive the loop and are checked together after it. The entries without Enter
  // fill their field with the last character, which ends the form by itself.
  const struct {
    int country;
    void* variable;
    std::uint8_t type, width, decimals;
    std::string keys;
  } cases[] = {
      {0, &logical, 0, 0, 0, "y"},     {0, &u8, 1, 1, 0, "9"},        {0, &u16, 7, 5, 0, "65535"},
      {0, &s8, 9, 2, 0, "-7"},         {0, &character, 2, 0, 0, "%"}, {0, &text, 6, 5, 0, "ab\r"},
      {0, &trimmed, 6, 6, 1, " xy\r"}, {0, &real, 5, 8, 2, "-1.5\r"},
  };
  for (const auto& c : cases) {
    Country(c.country);
    console::SayGet(1, 5, "V: ", c.variable, c.type, c.width, c.decimals);
    Keys(c.keys);
    console::ReadGets();
  }
  EXPECT_EQ(logical, 1);
  EXPECT_EQ(u8, 9);
  EXPECT_EQ(u16, 65535);
  EXPECT_EQ(s8, -7);
  EXPECT_EQ(character, '%');
  // Enter does not cut a string at the cursor as it does a number: "ab" over "old" leaves the d,
  // and the text is padded to the width of 5.
  EXPECT_EQ(text, "abd  ");
  // This field was registered with 1 in the decimals argument, and its blanks are stripped on both
  // sides when it is stored; the field above had 0 and kept its padding.
  EXPECT_EQ(trimmed, "xy");
  EXPECT_DOUBLE_EQ(real, -1.5);
}

// Numbers too wide for their fields are drawn as asterisks. Leaving such a field with Enter or Tab
// must not read the asterisks back as a number; 1000 and 123456.7 have to survive.
TEST_F(ConsoleTest, ValuesShownAsAsterisksKeepTheirValueUntilEdited) {
  std::int32_t wide = 1000, edited = 1000;
  double real = 123456.7;
  console::SayGet(1, 5, "A: ", &wide, 10, 3, 0);
  console::SayGet(1, 6, "B: ", &real, 5, 8, 2);
  console::SayGet(1, 7, "C: ", &edited, 10, 3, 0);
  // Enter leaves the first field, Tab the second, and 42 with Enter replaces the value of the
  // third.
  Keys(std::string("\r\t") + "42\r");
  console::ReadGets();
  EXPECT_EQ(Text(5, 4, 3), "***");
  EXPECT_EQ(wide, 1000);
  EXPECT_DOUBLE_EQ(real, 123456.7);
  EXPECT_EQ(edited, 42);
}

TEST_F(ConsoleTest, LogicalFieldsUnderTheCountries) {
  // The accepted letters follow the country, in either case: y is taken under country 0 but
  // refused under country 3, where s and v mean yes and i means no. An accepted letter fills the
  // one-column field and ends the form, so the cases with a refused letter or a blank need Enter,
  // and they keep the start value.
  const struct {
    int country;
    std::uint8_t start;
    std::string keys;
    std::uint8_t stored;
  } cases[] = {
      {0, 0, "y", 1},   {0, 0, "T", 1},   {0, 1, "n", 0},   {0, 1, "f", 0},
      {0, 1, " \r", 1}, {0, 1, "x\r", 1}, {0, 0, "j\r", 0}, {3, 0, "s", 1},
      {3, 0, "v", 1},   {3, 1, "i", 0},   {4, 0, "o", 1},   {5, 0, "j", 1},
      {5, 0, "r", 1},   {5, 1, "f", 0},   {6, 0, "s", 1},   {3, 0, "y\r", 0},
  };
  for (const auto& c : cases) {
    Country(c.country);
    std::uint8_t value = c.start;
    console::SayGet(1, 5, "OK? ", &value, 0, 0, 0);
    Keys(c.keys);
    console::ReadGets();
    EXPECT_EQ(value, c.stored) << c.keys << " country " << c.country;
  }
}

class Reals : public ConsoleTest {
 protected:
  double value = 0;
  // The result is the field as it stood when the last key was awaited, before that key took
  // effect. The variable keeps what an earlier run stored, so callers that need a known start set
  // it to 0.
  std::string Run(const std::string& keys, int country = 0, std::uint8_t decimals = 2) {
    Country(country);
    console::SayGet(1, 5, "Amount: ", &value, 5, 8, decimals);
    Keys(keys);
    console::ReadGets();
    // back() on an empty vector is undefined, hence the test. The prompt is eight characters long,
    // so the field covers columns 9 to 16.
    return key_waits.empty() ? "" : key_waits.back().Text(5, 9, 8);
  }
};

TEST_F(Reals, SeparatorReformatsTheWholePart) {
  // The digits overwrite the first two blanks, giving "12  0.00". The separator then takes what
  // stands left of the cursor as the whole part and right-aligns it in its five columns: "
  // 12.00".
  Run("12." + Ctrl('Q'));
  ASSERT_EQ(key_waits.size(), 4u);
  EXPECT_EQ(key_waits[0].Text(5, 9, 8), "    0.00");
  EXPECT_EQ(key_waits[0].x, 9);
  EXPECT_EQ(key_waits[3].Text(5, 9, 8), "   12.00");
  EXPECT_EQ(key_waits[3].x, 9 + 6);  // the first decimal digit
  EXPECT_DOUBLE_EQ(value, 12);
}

TEST_F(Reals, Entries) {
  // "12.50" and "99999.99" reach the last column and need no Enter, while "12.5" does not. Under
  // country 3 the refused point leaves the digits 1, 2 and 5 side by side, which reads as 125.
  const struct {
    int country;
    std::string keys;
    double stored;
  } cases[] = {
      {0, "12.5\r", 12.5},
      {0, "12.50", 12.5},
      {0, "-3.25", -3.25},
      {0, "-.5\r", -0.5},
      {3, "12,5\r", 12.5},
      {3, "12.5\r", 125},  // '.' is no separator under country 3
      {0, "\r", 0},
      {0, "7\r", 7},  // "7   0.00" is read up to the first blank
      {0, "99999.99", 99999.99},
  };
  for (const auto& c : cases) {
    SetUp();
    value = 0;
    Run(c.keys, c.country);
    EXPECT_DOUBLE_EQ(value, c.stored) << c.keys << " country " << c.country;
  }
}

TEST_F(Reals, MinusAloneBeforeTheSeparatorStays) {
  // The minus is moved up to the separator like a digit would be, and no zero is put in after it.
  Run("-." + Ctrl('Q'));
  EXPECT_EQ(key_waits.back().Text(5, 9, 8), "    -.00");
}

TEST_F(Reals, RefusedSeparatorAndMinus) {
  // No separator without decimals; no second separator; no minus right of it.
  value = 0;
  // With 0 decimals the picture has no separator, so the point is ignored and the 5 is cut at the
  // cursor by Enter.
  Run("5.\r", 0, 0);
  EXPECT_DOUBLE_EQ(value, 5);
  SetUp();
  value = 0;
  Run("1."
      "5"
      "."
      "-"
      "\r");
  // Seen at the wait for Enter: the 5 replaced the first decimal, and the second point and the
  // minus changed nothing.
  EXPECT_EQ(key_waits.back().Text(5, 9, 8), "    1.50");
  // A minus in the middle of the number is refused unless one stands just left.
  SetUp();
  value = 0;
  Run("12-" + Ctrl('Q'));
  EXPECT_EQ(key_waits.back().Text(5, 9, 8), "12  0.00");
}

class Strings : public ConsoleTest {
 protected:
  std::string value;
  // The text and cursor column at the last key wait.
  std::pair<std::string, int> Edit(const std::string& start, const std::string& keys) {
    // Ctrl-Q is added to end the form, and its wait is the last one recorded, so the snapshot
    // shows the effect of the keys before it.
    value = start;
    console::SayGet(1, 5, "S: ", &value, 6, 12, 0);
    Keys(keys + Ctrl('Q'));
    console::ReadGets();
    const KeyWait& last = key_waits.back();
    return {last.Text(5, 4, 12), last.x - 4};
  }
};

TEST_F(Strings, EditingKeys) {
  // Ctrl-T on a word removes the word and leaves the blank behind it; on the blank it joins the
  // two words. Inserting into a full field pushes the last character out: Z before "abcdefghijkl"
  // loses the l. Ctrl-U brings back the text the field started with. Backspace on the first column
  // does nothing.
  const struct {
    const char* start;
    std::string keys;
    const char* text;
    int cursor;  // 0-based in the field
  } cases[] = {
      {"ab cd", Ctrl('F'), "ab cd       ", 3},
      {"ab cd", Ctrl('F') + Ctrl('F'), "ab cd       ", 5},
      {"ab cd", kEnd, "ab cd       ", 5},
      {"ab cd", kEnd + Ctrl('A'), "ab cd       ", 3},
      {"ab cd", kEnd + Ctrl('A') + Ctrl('A'), "ab cd       ", 0},
      {"ab cd", Ctrl('T'), " cd         ", 0},
      {"ab cd", kRight + kRight + Ctrl('T'), "abcd        ", 2},
      {"ab cd", kDel, "b cd        ", 0},
      {"ab cd", kRight + std::string(1, kBackspace), "b cd        ", 0},
      {"ab cd", std::string(1, kBackspace), "ab cd       ", 0},
      {"ab cd", kRight + kRight + Ctrl('Y'), "ab          ", 2},
      {"ab cd", "xy" + Ctrl('U'), "ab cd       ", 0},
      {"ab cd", kIns + "XY", "XYab cd     ", 2},
      {"abcdefghijkl", kIns + "Z", "Zabcdefghijk", 1},
      {"ab cd", "XY", "XY cd       ", 2},
      {"ab cd", kEnd + kHome, "ab cd       ", 0},
      {"", Ctrl('F'), "            ", 0},
  };
  for (const auto& c : cases) {
    SetUp();
    const auto [text, cursor] = Edit(c.start, c.keys);
    EXPECT_EQ(text, c.text) << c.start << " keys of length " << c.keys.size();
    EXPECT_EQ(cursor, c.cursor) << c.start << " keys of length " << c.keys.size();
  }
}

TEST_F(Strings, RestartingTheFieldForgetsWhatWasTyped) {
  std::int32_t month = 1;
  console::SayGet(2, 8, "M: ", &month, 10, 2, 0);
  // After Ctrl-U the cursor is on the first column. If the 7 still counted as typed, Enter would
  // cut the text there and store 0, as it does after Ctrl-Y; the 1 must survive.
  Keys("7" + Ctrl('U') + "\r");
  console::ReadGets();
  EXPECT_EQ(month, 1);
}

TEST_F(ConsoleTest, ColumnsPastEightyAreEditedOnTheRowsBelow) {
  std::string value = "abcdef";
  console::SayGet(70, 3, std::string(15, 'p'), &value, 6, 6, 0);  // field column 85
  Keys("X" + Ctrl('Q'));
  console::ReadGets();
  // The prompt ends in column 84, so the field starts in column 85, which is column 85 - 80 = 5
  // one row further down.
  EXPECT_EQ(key_waits[0].x, 5);
  EXPECT_EQ(key_waits[0].y, 4);
  EXPECT_EQ(Text(4, 5, 6), "Xbcdef");
  EXPECT_EQ(value, "Xbcdef");
}

TEST_F(ConsoleTest, ReadGetsWithoutFieldsReturnsAtOnce) {
  console::ReadGets();
  // No key may be asked for when there is no field, or a program would stop there with nothing to
  // edit.
  EXPECT_TRUE(key_waits.empty());
}

}  // namespace
