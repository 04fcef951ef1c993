// The console tests' fixture: a fresh layer, scripted keys, the page at every key wait.
#include "console_fixture.h"

#include "console/editor_key.h"
#include "console/gets.h"
#include "console/screen.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "support/country.h"

std::vector<KeyWait> key_waits;
int keys_left = 0;
int discards = 0;

namespace {

// The tests' key input: it notes the page at every wait and reads the
// queued script; a script that runs out fails the test and finishes the form
// with Ctrl-Q instead of waiting for a real key.
std::uint8_t ScriptedKey() {
  KeyWait wait;
  const std::uint16_t* page = bios::TextPage();
  wait.cells.assign(page, page + bios::TextPageCells());
  wait.x = crt::WhereX();
  wait.y = crt::WhereY();
  wait.shape = bios::Data().cursor_shape;
  key_waits.push_back(std::move(wait));
  if (keys_left <= 0) {
    ADD_FAILURE() << "the editor wanted more keys than the script has";
    return 17;
  }
  --keys_left;
  return crt::ReadKey();
}

// Every queued key is type-ahead to the editor; the tests count the discards
// and keep their script.
void CountDiscard() { ++discards; }

}  // namespace

std::string KeyWait::Text(int row, int column, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text +=
        static_cast<char>(cells[static_cast<std::size_t>((row - 1) * 80 + column - 1 + i)] & 0xFF);
  }
  return text;
}

void ConsoleTest::SetUp() {
  bios::Data().rows_minus_one = 24;
  bios::Data().cursor_shape = 0x0607;
  std::uint16_t* page = bios::TextPage();
  std::fill(page, page + bios::kColumns * bios::kMaxRows, std::uint16_t{0x0720});
  console::StartConsoleLayer(support::CountrySettings{});
  console::SetEditorKeySource({ScriptedKey, CountDiscard});
  crt::Window(1, 1, 80, 25);
  crt::GotoXY(1, 1);
  key_waits.clear();
  keys_left = 0;
  discards = 0;
}

void ConsoleTest::TearDown() {
  console::ClearGets();
  EXPECT_EQ(keys_left, 0) << "keys of the script were left unread";
  DropUnreadKeys();
  console::SetEditorKeySource({});
}

// Reads exactly the keys still queued: asking crt whether a key waits would
// look at standard input once the queue is empty.
void ConsoleTest::DropUnreadKeys() {
  for (; keys_left > 0; --keys_left) crt::ReadKey();
}

void ConsoleTest::Keys(const std::string& keys) {
  crt::QueueKeys(keys);
  keys_left += static_cast<int>(keys.size());
}

std::string ConsoleTest::Text(int row, int column, int length) {
  std::string text;
  const std::uint16_t* page = bios::TextPage();
  for (int i = 0; i < length; ++i) {
    text += static_cast<char>(page[(row - 1) * 80 + column - 1 + i] & 0xFF);
  }
  return text;
}

std::uint8_t ConsoleTest::Attr(int row, int column) {
  return static_cast<std::uint8_t>(bios::TextPage()[(row - 1) * 80 + column - 1] >> 8);
}

char ConsoleTest::Char(int row, int column) { return Text(row, column, 1)[0]; }

void ConsoleTest::Country(int index) {
  support::CountrySettings country;
  country.index = static_cast<std::uint8_t>(index);
  country.date_order = support::DateOrder(index);
  console::StartConsoleLayer(country);
}
