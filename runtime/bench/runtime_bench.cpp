// Throughput of the run time through its real socket: COPY TO SDF and
// APPEND FROM SDF over a table of 1,000,000 records, and the round trip of
// one call (the median of 100,000 TestCondition calls). Baselines measured
// in the same run: a plain buffered copy of the same bytes, and a bare
// round trip over a socket pair.
//
//   xbase_runtime_bench path/to/xbase-runtime [records]
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/int53/int53_wire.h"
#include "runtime/tests/program_image.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_image::Constants;
using test_image::Program;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs a program to its end and returns its exit status, or -1 if it could not start or was killed
// by a signal. The first argument is used as a path; PATH is not searched. Starting the run time
// this way returns once it serves, because its starting process waits for the background one.
int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A table of NAME C(20), AMOUNT N(10,2), GIVEN D, ACTIVE L: 40-byte records.
void WriteTable(const fs::path& path, long records) {
  const char* fields[][4] = {{"NAME", "C", "\x14", "\0"},
                             {"AMOUNT", "N", "\x0A", "\x02"},
                             {"GIVEN", "D", "\x08", "\0"},
                             {"ACTIVE", "L", "\x01", "\0"}};
  std::string header(32, '\0');
  header[0] = 3;
  // The record count, lowest byte first: 1,000,000 is 0x0F4240, stored as 40 42 0F 00.
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(records >> (8 * i));
  // The header's length: 32 bytes, four field descriptors of 32 and the closing carriage return
  // make 161, which fits the low byte.
  header[8] = static_cast<char>(32 * 5 + 1);
  // The record's length: the deletion mark and the fields, 1 + 20 + 10 + 8 + 1 = 40.
  header[10] = 40;
  for (auto& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f[0], std::strlen(f[0]));
    d[11] = f[1][0];
    d[16] = f[2][0];
    d[17] = f[3][0];
    header += d;
  }
  header += '\r';
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  char record[41];
  for (long i = 0; i < records; ++i) {
    // The widths must add up to exactly 40, with the 41st byte for the terminating zero, which is
    // not written to the file. Every tenth record is marked deleted, amounts stay below 25,000 and
    // dates run from 19950101 to 19950128.
    std::snprintf(record, sizeof record, "%c%-20.20s%10.2f%08ld%c", i % 10 == 0 ? '*' : ' ',
                  ("Member " + std::to_string(i)).c_str(), static_cast<double>(i % 100000) / 4,
                  19950101 + i % 28, i % 2 ? 'T' : 'F');
    std::fwrite(record, 1, 40, out);
  }
  std::fputc(0x1A, out);
  std::fclose(out);
}

// An empty table of the same fields: the first header block of the other.
void WriteEmptyTable(const fs::path& from, const fs::path& to) {
  std::string bytes(32 * 5 + 1, '\0');
  FILE* in = std::fopen(from.c_str(), "rb");
  if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) std::abort();
  std::fclose(in);
  // Bytes 4 to 7 hold the record count; the rest of the header stays the same, so that the table
  // filled from it can be compared by size.
  std::memset(bytes.data() + 4, 0, 4);
  bytes += '\x1A';
  FILE* out = std::fopen(to.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// The time covers opening and closing both files, as the table commands are timed with theirs.
// Nothing forces the data to disk.
double PlainCopy(const fs::path& from, const fs::path& to) {
  const auto start = Clock::now();
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> buffer(1 << 20);
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
    std::fwrite(buffer.data(), 1, n, out);
  std::fclose(in);
  std::fclose(out);
  return Seconds(start);
}

// The values are captured by copy, so the returned function may outlive this call.
auto Operands(std::uint8_t al, std::uint16_t si) {
  return [=](int53::Registers& r) {
    r.SetAL(al);
    r.si = si;
  };
}

// Takes its own copy because nth_element reorders the values. They must not be empty; for an even
// number it gives the upper of the two middle ones, index 50,000 of 100,000.
double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

// A bare request and reply over a socket pair, served by a thread.
double BareRoundTrip(int calls) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
  std::thread echo([&] {
    std::uint8_t message[32];
    for (int i = 0; i < calls; ++i) {
      if (recv(pair[1], message, sizeof message, 0) <= 0) return;
      send(pair[1], message, int53::wire::kReplySize, 0);
    }
  });
  std::vector<double> times;
  std::uint8_t message[32] = {};
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    send(pair[0], message, int53::wire::kRequestSize, 0);
    recv(pair[0], message, sizeof message, 0);
    times.push_back(Seconds(start));
  }
  echo.join();
  close(pair[0]);
  close(pair[1]);
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/xbase-runtime [records]\n", argv[0]);
    return 2;
  }
  const long records = argc > 2 ? std::atol(argv[2]) : 1000000;
  // Made absolute before the working directory changes below, or a relative path would no longer
  // lead to the program.
  const std::string runtime = fs::absolute(argv[1]).string();
  char pattern[] = "/tmp/xbase_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  // Set before the run time is spawned, since the child gets this environment. A socket in the
  // fresh directory keeps the benchmark apart from a run time the user already has.
  setenv(int53::wire::kSocketVariable, (dir / "socket").c_str(), 1);
  fs::current_path(dir);
  if (Spawn({runtime}) != 0) return 1;

  WriteTable(dir / "BIG.DBF", records);
  WriteEmptyTable(dir / "BIG.DBF", dir / "BACK.DBF");
  const double plain = PlainCopy(dir / "BIG.DBF", dir / "PLAIN.BIN");
  // In millions of bytes: 1,000,000 records give 161 + 40,000,000 + 1 bytes, printed as 40.0 MB.
  const double table_mb = static_cast<double>(fs::file_size(dir / "BIG.DBF")) / 1e6;

  Constants c;
  const std::uint16_t big = c.Character("BIG");
  const std::uint16_t back = c.Character("BACK");
  const std::uint16_t work = c.Character("ME.XYZ");
  const std::uint16_t truth = c.Logical('T');
  const std::uint16_t name = c.Character("MEMBRSHP.DBF");
  // TRIM(UPPER(A)) = "MEMBRSHP.DBF", as the stewardship program tests a name.
  const std::uint16_t test =
      c.Expression({0x02, 0x42, 0x46, 0x06, 0x00, 0x00, 0x00,  //
                    0x02, 0x40, 0x46, 0x00, 0x00, 0x02, 0x00,  //
                    0x00, 0x07, 0x46, 0x02, 0x00, 0x43, static_cast<std::uint8_t>(name),
                    0x00, 0x04, 0x00, 0xFF});
  // Lower case with trailing blanks, so that the name test holds only after both UPPER and TRIM
  // have done their work.
  const std::uint16_t typed = c.Character("membrshp.dbf  ");
  Program p(c, {{"T0"}, {"T1"}, {"T2"}, {"A"}});
  // Standard input and output are /dev/null just while the program attaches; the saved copies then
  // bring back the real ones, which the report needs.
  const int null = open("/dev/null", O_RDWR);
  const int saved_in = dup(0), saved_out = dup(1);
  dup2(null, 0);
  dup2(null, 1);
  p.Attach();
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  if (p.attach_dx != int53::kAttachAnswer) return 1;
  p.Call(int53::Function::kSetSafety, Operands(0, 0));  // SAFETY off

  // The clock runs from opening the table to closing it, so work put off until the close is
  // counted as well.
  auto start = Clock::now();
  p.Call(int53::Function::kUseTable, Operands(0x43, big));
  p.Call(int53::Function::kSetConditions);
  p.Call(int53::Function::kCopyBegin, [](int53::Registers& r) { r.SetCH(3); });
  p.Call(int53::Function::kSetScope, [](int53::Registers& r) { r.SetAH(4); });
  p.Call(int53::Function::kCopyTarget, Operands(0x43, work));
  // Both counts begin at 1 to include the last step, the one whose answer ends the loop.
  long copy_steps = 1, append_steps = 1;
  while (p.Call(int53::Function::kCopyStep).resume == int53::Resume::kNext) ++copy_steps;
  p.Call(int53::Function::kCopyEnd);
  p.Call(int53::Function::kCloseDatabases);
  const double copy = Seconds(start);

  start = Clock::now();
  p.Call(int53::Function::kUseTable, Operands(0x43, back));
  p.Call(int53::Function::kSetConditions);
  p.Call(int53::Function::kAppendBegin, [&](int53::Registers& r) {
    r.SetAL(0x43);
    r.si = work;
    r.SetCH(3);
  });
  while (p.Call(int53::Function::kAppendStep).resume == int53::Resume::kNext) ++append_steps;
  p.Call(int53::Function::kAppendEnd);
  // The outcome is kept because the size is compared only after a close that succeeded; before it,
  // the file might not be complete.
  const int53::CallOutcome closed = p.Call(int53::Function::kCloseDatabases);
  const double append = Seconds(start);
  const bool same_size = closed.resume == int53::Resume::kNext &&
                         fs::file_size(dir / "BACK.DBF") == fs::file_size(dir / "BIG.DBF");

  constexpr int kCalls = 100000;
  std::vector<double> simple, expression;
  // Gives the name test its value, so this must precede the second loop; the first tests a
  // constant and does not depend on it.
  p.Call(int53::Function::kStoreValue, [&](int53::Registers& r) {
    r.SetAL(0x43);
    r.si = typed;
    r.SetAH(0x46);
    r.di = 6;
  });
  // Each call is timed by itself, as in BareRoundTrip, so the clock's own cost is in both medians
  // alike.
  for (int i = 0; i < kCalls; ++i) {
    auto t = Clock::now();
    p.Call(int53::Function::kTestCondition, Operands(0x43, truth));
    simple.push_back(Seconds(t));
  }
  for (int i = 0; i < kCalls; ++i) {
    auto t = Clock::now();
    p.Call(int53::Function::kTestCondition, Operands(0x58, test));
    expression.push_back(Seconds(t));
  }
  // Looks at the answer of the last name test alone, and must do so before Detach.
  const bool answered = p.regs.AL() == 1;
  p.Detach();
  const double bare = BareRoundTrip(kCalls);
  // The stop returns when the run time has ended or its wait has run out; only then is the
  // directory with its socket removed.
  Spawn({runtime, "--stop"});
  fs::remove_all(dir);

  std::printf("table: %ld records, %.1f MB; plain buffered copy of it: %.3f s (%.0f MB/s)\n",
              records, table_mb, plain, table_mb / plain);
  std::printf("COPY TO SDF:     %.3f s  %.2f million records/s  (%.1f x the plain copy's time)\n",
              copy, static_cast<double>(records) / copy / 1e6, copy / plain);
  std::printf("APPEND FROM SDF: %.3f s  %.2f million records/s  (%.1f x the plain copy's time)%s\n",
              append, static_cast<double>(records) / append / 1e6, append / plain,
              same_size ? "" : "  TABLE SIZE DIFFERS");
  std::printf("step calls: %ld for COPY TO, %ld for APPEND FROM\n", copy_steps, append_steps);
  std::printf(
      "round trip, median of %d calls: TestCondition of a constant %.1f us, of the name "
      "test %.1f us%s; bare socket pair %.1f us\n",
      kCalls, Median(simple) * 1e6, Median(expression) * 1e6, answered ? "" : " (WRONG ANSWER)",
      bare * 1e6);
  // Success depends on the results, not on the speed: the refilled table must match in size and
  // the name test must have answered 1.
  return same_size && answered ? 0 : 1;
}
