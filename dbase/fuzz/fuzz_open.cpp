// libFuzzer target: any byte sequence as a table file. Opens it, walks every
// record (buffer and raw fields), moves back, appends and copies. Every
// input must end in a usable table or a signalled error; the harness
// catches the signal (see engine_testing.h) and goes on with the next input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/dbf_handle.h"
#include "dbase/engine_testing.h"
#include "support/country.h"
#include "support/errors.h"

using namespace dbase;
using namespace dbase::halting;

namespace {

struct FuzzSignal {};
void Throw(std::uint16_t, const std::string&) { throw FuzzSignal{}; }

char scratch[] = "/tmp/dbase_fuzz_XXXXXX";

void RemoveScratch() {
  std::remove((std::string(scratch) + "/FUZZ.DBF").c_str());
  std::remove((std::string(scratch) + "/FUZZCOPY.DBF").c_str());
  rmdir(scratch);
}

bool Start() {
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) std::abort();
  std::atexit(RemoveScratch);
  support::StartErrorState();
  static WorkAreas areas;  // for every input
  SetDateOrder(areas, support::DateOrder::kItalian);
  StartTableEngine(areas);
  SetEngineSignalHook(Throw);
  return true;
}

void Run() {
  DbfHandle probe;
  probe.name = "FUZZ.DBF";
  OpenDbf(probe);
  std::uint16_t size = BufferSize(probe.fields.data(), probe.field_count);
  int fields = probe.field_count;
  CloseDbf(probe);
  std::vector<std::uint8_t> buffer(size);
  USE("fuzz", buffer.data(), size);
  for (int steps = 0; !Eof() && steps < 10000; ++steps) {
    for (int i = 1; i <= fields; ++i) RawField(i);
    SKIP(1);
  }
  SKIP(-3);
  SKIP(0);
  GoTop();
  if (RecCount() < 100000) {
    ClearRecord();
    buffer[0] = 1;
    Append();
    SKIP(0);
  }
  CopyTo("FUZZCOPY");
  USE("", nullptr, 0);
  Select(1);
  USE("fuzzcopy", buffer.data(), size);
  USE("", nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = Start();
  (void)started;
  std::FILE* file = std::fopen("FUZZ.DBF", "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  try {
    Run();
  } catch (const FuzzSignal&) { AbandonTables(); }
  return 0;
}
