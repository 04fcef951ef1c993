// The typed SayGet calls register the same field as the call with the
// type code, and the editor stores into the typed variable.
#include <string>

#include "console/get_list.h"
#include "console/gets.h"
#include "console_fixture.h"

namespace {

using TypedRegistration = ConsoleTest;

// Registers each field twice, once by type code and once through the typed overload, and compares
// what PendingGets holds. A second test types keys into typed fields and checks the variables
// themselves. ClearGets between registrations keeps each comparison to its own field.
TEST_F(TypedRegistration, TheTypeFollowsFromTheVariable) {
  bool flag = true;
  char letter = 'Q';
  std::uint8_t u8 = 200;
  std::uint16_t u16 = 65000;
  std::int8_t i8 = -100;
  std::int16_t i16 = -30000;
  std::int32_t i32 = 7;
  double real = 12.5;
  std::string date = "04/15/93", time = "12:30", text = "abc";
  struct Case {
    console::GetType type;
    // The untyped pointer serves the coded call; the lambda in the same row must cast it back to
    // the variable's real type, since that cast selects the overload.
    void* variable;
    std::uint8_t width, decimals;
    // The lambdas capture nothing, so they convert to plain function pointers and get their data
    // through the Case argument.
    void (*typed)(Case&);
  } cases[] = {
      {console::GetType::kLogical, &flag, 0, 0,
       [](Case& c) { console::SayGet(1, 1, "P: ", static_cast<bool*>(c.variable)); }},
      {console::GetType::kChar, &letter, 0, 0,
       [](Case& c) { console::SayGet(1, 1, "P: ", static_cast<char*>(c.variable)); }},
      {console::GetType::kByte, &u8, 2, 0,
       [](Case& c) {
         console::SayGet(1, 1, "P: ", static_cast<std::uint8_t*>(c.variable), c.width);
       }},
      {console::GetType::kWord, &u16, 0, 0,
       [](Case& c) { console::SayGet(1, 1, "P: ", static_cast<std::uint16_t*>(c.variable)); }},
      {console::GetType::kShortInt, &i8, 4, 0,
       [](Case& c) {
         console::SayGet(1, 1, "P: ", static_cast<std::int8_t*>(c.variable), c.width);
       }},
      {console::GetType::kInteger, &i16, 0, 0,
       [](Case& c) { console::SayGet(1, 1, "P: ", static_cast<std::int16_t*>(c.variable)); }},
      {console::GetType::kLongInt, &i32, 2, 0,
       [](Case& c) {
         console::SayGet(1, 1, "P: ", static_cast<std::int32_t*>(c.variable), c.width);
       }},
      {console::GetType::kReal, &real, 8, 2,
       [](Case& c) {
         console::SayGet(1, 1, "P: ", static_cast<double*>(c.variable), c.width, c.decimals);
       }},
      {console::GetType::kDate, &date, 0, 0,
       [](Case& c) {
         // A std::string pointer cannot tell date, time and plain text apart, so these overloads
         // still take the type.
         console::SayGet(1, 1, "P: ", static_cast<std::string*>(c.variable), c.type);
       }},
      {console::GetType::kTime, &time, 5, 0,
       [](Case& c) {
         console::SayGet(1, 1, "P: ", static_cast<std::string*>(c.variable), c.type, c.width);
       }},
      {console::GetType::kString, &text, 0, 0,
       [](Case& c) {
         console::SayGet(1, 1, "P: ", static_cast<std::string*>(c.variable), c.type);
       }},
  };
  for (Case& c : cases) {
    // Rows whose typed call omits width or decimals hold 0 here, so the overload's defaults must
    // give the same field as explicit zeros.
    console::SayGet(1, 1, "P: ", c.variable, static_cast<std::uint8_t>(c.type), c.width,
                    c.decimals);
    // This has to be a copy, because ClearGets empties the list before the comparison; the typed
    // field can be a reference, as it is cleared only after the checks.
    const console::GetField coded = console::PendingGets().back();
    console::ClearGets();
    c.typed(c);
    const console::GetField& typed = console::PendingGets().back();
    const int code = static_cast<int>(c.type);
    // The type is checked against the table rather than the coded field, so a wrong type shared by
    // both calls would still show.
    EXPECT_EQ(typed.type, c.type) << code;
    EXPECT_EQ(typed.width, coded.width) << code;
    EXPECT_EQ(typed.picture, coded.picture) << code;
    EXPECT_EQ(typed.range_min, coded.range_min) << code;
    EXPECT_EQ(console::ValueText(typed), console::ValueText(coded)) << code;
    console::ClearGets();
  }
}

TEST_F(TypedRegistration, EditsAreStoredInTheTypedVariable) {
  bool flag = true;
  std::int16_t number = 5;
  console::SayGet(1, 1, "Paid: ", &flag);
  console::SayGet(1, 2, "Count: ", &number, 4);
  // The keys are queued before ReadGets consumes them. N alone completes the logical field, while
  // "-12" fills three of four positions and needs Enter.
  Keys("N" + std::string("-12") + key::kEnter);
  console::ReadGets();
  EXPECT_FALSE(flag);
  EXPECT_EQ(number, -12);
}

}  // namespace
