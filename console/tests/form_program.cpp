// A test-only form: a framed screen and fields of several types, edited with
// ReadGets; the stored values are written below the form when it ends.
//   console_form [report]
// With "report" the program signals error 217 once the form is done, so the
// end through the halting report can be seen on a terminal.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/gets.h"
#include "console/screen.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "support/country.h"
#include "support/errors.h"

int main(int argc, char** argv) {
  const bool report = argc > 1 && std::string_view(argv[1]) == "report";
  crt::Start();
  support::StartErrorState();
  support::DetectCountry();
  console::StartConsoleLayer(support::Country());

  crt::ClrScr();
  console::Box(1, 1, 80, 10, 1, "");
  console::Say(2, 2, "Church form test");
  console::Say(2, 4, "Tab and Enter move on, Shift-Tab back, PgDn finishes.");
  console::Box(46, 12, 76, 18, 0x82, " Help ");
  console::Say(48, 14, "Dates are month/day/year.");

  std::string name = "Smith";
  std::int32_t month = 1;
  std::string date = "12/31/89";
  std::string time = "12:30";
  double amount = 0;
  std::uint8_t member = 1;
  std::uint8_t count = 5;
  console::SayGet(2, 12, "Name:   ", &name, 6, 20, 0);
  console::SayGet(2, 13, "Month:  ", &month, 10, 2, 0);
  console::SayGet(2, 14, "Date:   ", &date, 3, 0, 0);
  console::SayGet(2, 15, "Time:   ", &time, 4, 5, 0);
  console::SayGet(2, 16, "Amount: ", &amount, 5, 8, 2);
  console::SayGet(2, 17, "Member? ", &member, 0, 0, 0);
  console::SayGet(2, 18, "Count:  ", &count, 1, 3, 0);
  console::ReadGets();

  char amount_text[32];
  std::snprintf(amount_text, sizeof amount_text, "%.2f", amount);
  crt::GotoXY(1, 21);
  crt::WriteLn("Name=[" + name + "] Month=" + std::to_string(month) + " Date=[" + date +
               "] Time=[" + time + "]");
  crt::WriteLn("Amount=" + std::string(amount_text) + " Member=" + std::to_string(member) +
               " Count=" + std::to_string(count));
  if (report) support::SignalError(217, "[SayGet]");
  dos::Terminate(0);
}
