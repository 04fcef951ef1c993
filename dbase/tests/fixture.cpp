// The engine tests' fixture: a scratch directory, table images, signals as exceptions.
#include "dbase/tests/fixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/dos/dos.h"
#include "support/country.h"
#include "support/errors.h"

using namespace dbase;
using namespace dbase::halting;

namespace {
// Throwing unwinds out of the halting call that signalled, so the test goes on in the catch of
// EXPECT_SIGNAL.
void ThrowSignal(std::uint16_t number, const std::string& text) { throw Signalled{number, text}; }
}  // namespace

// A file that cannot be opened gives an empty result, not a failure.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int TableImage::RecordLength() const {
  int length = 1;
  for (const Field& f : fields) length += f.length;
  return length;
}

// Lays the image out as told, without checking it: a record whose text does not match
// RecordLength() goes in as it is, so damaged tables can be built. Two fields give a header of 32
// * 3 + 1 = 97.
Bytes TableImage::Build() const {
  int header_length = 32 * (int(fields.size()) + 1) + 1 + extra_header;
  int record_length = RecordLength();
  int n = count < 0 ? int(records.size()) : count;
  Bytes b(std::size_t(header_length), 0);
  b[0] = version;
  b[1] = 93;
  b[2] = 4;
  b[3] = 15;
  // Low byte first; going through an unsigned value keeps the shifts plain.
  for (int i = 0; i < 4; ++i) b[4 + i] = std::uint8_t(std::uint32_t(n) >> (8 * i));
  b[8] = std::uint8_t(header_length);
  b[9] = std::uint8_t(header_length >> 8);
  b[10] = std::uint8_t(record_length);
  b[11] = std::uint8_t(record_length >> 8);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::uint8_t* d = b.data() + 32 * (i + 1);
    for (std::size_t k = 0; k < fields[i].name.size() && k < 11; ++k)
      d[k] = std::uint8_t(fields[i].name[k]);
    d[11] = std::uint8_t(fields[i].type);
    d[16] = std::uint8_t(fields[i].length);
    d[17] = std::uint8_t(fields[i].decimals);
  }
  // The mark follows the last descriptor directly; bytes from `extra_header` come after it and
  // stay zero.
  b[32 * (fields.size() + 1)] = 0x0D;
  for (const std::string& r : records) b.insert(b.end(), r.begin(), r.end());
  if (end_mark) b.push_back(0x1A);
  return b;
}

void EngineTest::SetUp() {
  previous_ = std::filesystem::current_path();
  // mkdtemp writes the name it made into this array, so it cannot be a constant.
  char pattern[] = "/tmp/dbase_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  std::filesystem::current_path(dir_);
  // The DOS layer keeps its own current directory (C: is the host root).
  std::string dos_dir = "C:" + dir_.string();
  // Host paths and DOS names must lead to the same directory, so the path is respelled with
  // backslashes for the DOS layer.
  for (char& c : dos_dir)
    if (c == '/') c = '\\';
  ASSERT_EQ(dos::ChangeDir(dos_dir), dos::kOk);
  support::StartErrorState();
  StartTableEngine(areas_);
  SetEngineSignalHook(ThrowSignal);
}

void EngineTest::TearDown() {
  // Tables are dropped while their directory still exists, and the directory is left before it is
  // removed.
  AbandonTables();
  SetEngineSignalHook(nullptr);
  std::filesystem::current_path(previous_);
  dos::ChangeDir("C:\\");
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FullName(const std::string& file) {
  std::string full;
  // An ASSERT cannot be used here, because it returns without a value.
  EXPECT_EQ(dos::ExpandName(file, &full), dos::kOk);
  return full;
}
