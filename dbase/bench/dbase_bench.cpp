// Table engine throughput on a ledger-shaped table (the old ledger's 69-byte
// buffer): appending, walking with GoTop/SKIP/Eof, and CopyTo, against a
// plain buffered copy of the same file measured in the same run.
//
//   dbase_bench [records...]    default: 100000 1000000
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/dbf_handle.h"
#include "support/country.h"
#include "support/errors.h"

using namespace dbase;
using namespace dbase::halting;

namespace {

#pragma pack(push, 1)
// USE gets this struct as a raw buffer with its size, so the members follow the order of the field
// list in Run behind the deletion flag, and packing keeps padding out.
struct Ledger {
  DeletionFlag deleted;
  TextSlot<6> account, reference, units;
  TextSlot<1> journal;
  TextSlot<20> description;
  Real48 amount;
  TextSlot<6> bank;
  DateSlot date;
};
#pragma pack(pop)
static_assert(sizeof(Ledger) == 69);

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this in KiB as the highest value of the whole process, so a small run after a
  // large one still shows the large one's peak.
  return usage.ru_maxrss;
}

// What cp does: 128 KiB reads and writes.
double PlainCopy(const char* from, const char* to) {
  auto start = Clock::now();
  int in = open(from, O_RDONLY);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) std::abort();
  std::vector<char> block(131072);
  ssize_t got;
  while ((got = read(in, block.data(), block.size())) > 0)
    if (write(out, block.data(), std::size_t(got)) != got) std::abort();
  close(in);
  close(out);
  // The time includes opening and closing but no sync, so the bytes may still be in the system's
  // cache when it is taken.
  return Seconds(start);
}

void Run(int records) {
  FieldDescriptor fields[] = {MakeField("ACCTNO", 'C', 6, 0),   MakeField("REFNUM", 'C', 6, 0),
                              MakeField("UNITS", 'C', 6, 0),    MakeField("CDJ", 'C', 1, 0),
                              MakeField("DESC", 'C', 20, 0),    MakeField("AMOUNT", 'N', 11, 2),
                              MakeField("BANKCODE", 'C', 6, 0), MakeField("DATE", 'D', 8, 0)};
  DbfHandle work;
  // The 8 must equal the number of entries in the list above.
  CreateDbf(work, "LEDGER.DBF", 8, fields);
  Ledger row;
  USE("ledger", &row, sizeof row);

  auto start = Clock::now();
  for (int i = 0; i < records; ++i) {
    row.deleted = 0;
    row.account.Set("100200");
    row.reference.Set("R1234");
    row.units.Set("A1");
    row.journal.Set("C");
    row.description.Set("Offering, morning");
    // Amounts run from 12.00 to 1011.99 and start over every 100000 records; record 250 gets
    // 14.50.
    row.amount = Real48::From(double(i % 100000) / 100.0 + 12.0);
    row.bank.Set("BANK01");
    row.date.Set("04/15/93");
    Append();
  }
  // Inside the timed span, so its cost counts as appending; the USE that reopens the table is not
  // timed.
  USE("", nullptr, 0);
  double append_s = Seconds(start);

  USE("ledger", &row, sizeof row);
  start = Clock::now();
  double checksum = 0;
  // Summing the amounts makes the walk use each record, and the printed total can be checked:
  // 100000 records give about 51199500.
  for (GoTop(); !Eof(); SKIP(1)) checksum += row.amount.Value();
  double walk_s = Seconds(start);

  start = Clock::now();
  CopyTo("COPY");
  double copy_s = Seconds(start);
  USE("", nullptr, 0);

  double plain_s = PlainCopy("LEDGER.DBF", "PLAIN.DBF");
  double plain_rate = records / plain_s;
  // The last column divides by the plain copy's time, so 0.5 s against 0.1 s prints 5.00; the
  // plain copy must therefore be timed before any line is printed.
  auto line = [&](const char* what, double s) {
    double rate = records / s;
    std::printf("%-8d %-8s %10.3f s %12.0f rec/s   %6.2f x the plain copy's time\n", records, what,
                s, rate, s / plain_s);
  };
  line("append", append_s);
  line("walk", walk_s);
  line("CopyTo", copy_s);
  std::printf("%-8d %-8s %10.3f s %12.0f rec/s   (baseline; %.1f MB)\n", records, "cp", plain_s,
              plain_rate, double(std::filesystem::file_size("LEDGER.DBF")) / 1e6);
  // The share of the date conversions of the support layer, which every
  // append (both ways) and every read (one way) of a D field pays.
  start = Clock::now();
  // Adds up the lengths of the results and is printed below, so the conversions cannot be dropped
  // as unused.
  std::size_t sink = 0;
  constexpr support::DateOrder kOrder = support::DateOrder::kAmerican;
  for (int i = 0; i < records; ++i)
    sink += support::TextToDate(kOrder, "04/15/93").size() +
            support::DateToText(kOrder, "19930415").size();
  double dates_s = Seconds(start);
  std::printf("%-8d dates    %10.3f s  (TextToDate + DateToText once per record, %.0f ns; %zu)\n",
              records, dates_s, dates_s * 1e9 / records, sink / records);
  std::printf("%-8d peak memory %ld KiB (checksum %.2f)\n", records, PeakKilobytes(), checksum);
  // The next size starts again without these files.
  for (const char* name : {"LEDGER.DBF", "COPY.DBF", "PLAIN.DBF"}) std::filesystem::remove(name);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100000, 1000000};
  // mkdtemp writes the real name over the X's, so this has to be a writable array; chdir and
  // remove_all then use that name. The table names are relative and so land in this directory.
  char pattern[] = "/tmp/dbase_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return 1;
  support::StartErrorState();
  // Must come before Country() is read for the date order, which is set on the work areas before
  // the engine starts on them.
  support::DetectCountry();
  static WorkAreas areas;  // until the program ends
  SetDateOrder(areas, support::Country().date_order);
  StartTableEngine(areas);
  for (int n : sizes) Run(n);
  std::filesystem::remove_all(pattern);
  return 0;
}
