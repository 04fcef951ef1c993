// Registration when memory runs out. This binary replaces the global
// allocation functions so that a test can make the next allocation fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "console/gets.h"
#include "console/screen.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "support/country.h"
#include "support/errors.h"

namespace {
// One-shot switch: Allocate clears it before throwing, so one allocation fails and those that
// follow, including the ones made while the failure is reported, succeed again.
bool fail_next_allocation = false;

void* Allocate(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  // malloc may answer a request for zero bytes with null, which would look like exhausted memory
  // here, while operator new must return a usable pointer; hence the one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// Rows 5 to 8 of the page, where the report lands, on standard error.
void ShowReportRows() {
  std::string rows;
  const std::uint16_t* page = bios::TextPage();
  for (int row = 5; row <= 8; ++row) {
    // Each row keeps its trailing blanks and ends in a bar, which is what the " +\\|" parts of the
    // expected pattern match.
    for (int column = 1; column <= 80; ++column)
      rows += static_cast<char>(page[(row - 1) * 80 + column - 1] & 0xFF);
    rows += '|';
  }
  std::fprintf(stderr, "%s\n", rows.c_str());
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Memory comes from malloc in Allocate, so the replaced deletes must hand it back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(SayGetMemory, NoMemoryForTheRecordEndsWithError217AtTheFieldsPosition) {
  // The threadsafe style runs the statement in a freshly started child process, so the armed
  // failure cannot reach this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        support::StartErrorState();
        console::StartConsoleLayer(support::CountrySettings{});
        crt::ClrScr();
        dos::AddExitStep(ShowReportRows);
        std::int32_t value = 0;
        fail_next_allocation = true;
        console::SayGet(4, 5, "Value: ", &value, 10, 3, 0);
        std::fprintf(stderr, "SayGet returned\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(217),
      "Program halted\\. +\\|Error # 217 \\(Insufficient memory\\) +\\|\\[SayGet\\] +\\|");
}

}  // namespace
