// Shared test fixture: a fresh temporary current directory, a started
// engine and a signal hook that turns every signalled error into an
// exception, so failure paths can be checked without ending the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/dbf_handle.h"
#include "dbase/engine.h"
#include "dbase/engine_testing.h"

using namespace dbase;

struct Signalled {
  std::uint16_t number;
  std::string text;
};

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// A dBASE III file image: fields as (name, type, length, decimals), records
// as the raw text after the deletion byte (the deletion byte is given
// separately, ' ' when omitted).
struct TableImage {
  struct Field {
    std::string name;
    char type;
    int length;
    int decimals;
  };
  std::vector<Field> fields;
  std::vector<std::string> records;  // whole raw records, deletion byte first
  std::uint8_t version = 0x03;
  int count = -1;        // header count; -1 = records.size()
  int extra_header = 0;  // bytes between 0Dh and record 1
  bool end_mark = true;

  int RecordLength() const;
  Bytes Build() const;
};

inline std::ostream& operator<<(std::ostream& out, const Signalled& s) {
  return out << s.number << ": " << s.text;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  WorkAreas areas_;  // the commands' work areas
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Runs the statement and checks the signalled number and context text.
#define EXPECT_SIGNAL(statement, number_, text_)     \
  do {                                               \
    try {                                            \
      statement;                                     \
      ADD_FAILURE() << "no signal from " #statement; \
    } catch (const Signalled& s) {                   \
      EXPECT_EQ(s.number, number_) << s.text;        \
      EXPECT_EQ(s.text, std::string(text_));         \
    }                                                \
  } while (0)

// The full DOS name of a file in the test directory, as the engine names it.
std::string FullName(const std::string& file);
