// Test tool for the cross-checks with other dBASE readers and writers, and
// for the end-of-program paths (which end the process, so they run here
// rather than inside a test binary).
//
//   oracle_tool make            writes ORACLE.DBF and OVERFLOW.DBF (CreateDbf, Append)
//                               and COPY.DBF (CopyTo)
//   oracle_tool dump NAME       prints every record of a table, one field per line
//   oracle_tool report          appends 3 records to REPORT.DBF, then fails (220)
//   oracle_tool signal          appends 2 records to SIGNAL.DBF, then gets SIGTERM
//   oracle_tool copyfail        CopyTo that fails on a damaged source record
//   oracle_tool raw NAME        the table check's verdict, then, when the engine
//                               opens it, its fields and every raw record in hex
//
// Runs in the current directory.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbase/dbase.h"
#include "dbase/dbf_handle.h"
#include "platform/screen/crt.h"
#include "platform/dos/dos.h"
#include "support/country.h"
#include "support/errors.h"

using namespace dbase;
using namespace dbase::halting;

namespace {

#pragma pack(push, 1)
struct OracleRow {
  DeletionFlag deleted;
  TextSlot<10> name;
  Real48 amount;    // N(11,2)
  Int32Slot count;  // N(4,0)
  DateSlot date;
  LogicalSlot paid;
};
#pragma pack(pop)

struct Value {
  const char* name;
  double amount;
  int count;
  const char* date;  // date text, order 0
  bool paid;
  bool deleted;
};
// The last row does not fit its number fields.
const Value kValues[] = {
    {"ALPHA", 1234.5, 12, "04/15/93", true, false},
    {"beta x", -0.25, -7, "12/31/1899", false, true},
    {"", 0.0, 0, "  /  /  ", false, false},
    {"ROUND", 2.675, 1, "02/29/2024", true, false},
    {"OVERFLOW", 123456789012.0, 99999, "01/01/2000", true, false},
};

void WriteRows(const char* name, const Value* values, int rows) {
  FieldDescriptor fields[] = {MakeField("NAME", 'C', 10, 0), MakeField("AMOUNT", 'N', 11, 2),
                              MakeField("COUNT", 'N', 4, 0), MakeField("DATE", 'D', 8, 0),
                              MakeField("PAID", 'L', 1, 0)};
  DbfHandle work;
  CreateDbf(work, name, 5, fields);
  static OracleRow row;  // stays bound to the area after this returns
  USE(name, &row, sizeof row);
  for (int i = 0; i < rows; ++i) {
    const Value& v = values[i];
    ClearRecord();
    row.deleted = v.deleted;
    row.name.Set(v.name);
    row.amount = Real48::From(v.amount);
    row.count.Set(v.count);
    row.date.Set(v.date);
    row.paid = v.paid;
    Append();
  }
}

void Make() {
  WriteRows("ORACLE.DBF", kValues, 4);
  CopyTo("copy");
  USE("", nullptr, 0);
  WriteRows("OVERFLOW.DBF", kValues + 4, 1);
  USE("", nullptr, 0);
}

void Dump(const char* name) {
  DbfHandle probe;
  probe.name = name;
  OpenDbf(probe);
  std::vector<FieldDescriptor> fields = probe.fields;
  std::uint16_t size = BufferSize(fields.data(), int(fields.size()));
  CloseDbf(probe);
  std::vector<std::uint8_t> buffer(size);
  USE(name, buffer.data(), size);
  std::printf("count %d\n", RecCount());
  for (const FieldDescriptor& f : fields)
    std::printf("field %.*s %c %d %d\n", f.name_length, f.name, f.type, f.length, f.decimals);
  while (!Eof()) {
    std::printf("record %d deleted %d\n", RecNo(), buffer[0]);
    std::size_t at = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const FieldDescriptor& f = fields[i];
      const std::uint8_t* slot = buffer.data() + at;
      switch (f.type) {
        case 'C': {
          std::string text(reinterpret_cast<const char*>(slot + 1), slot[0]);
          while (!text.empty() && text.back() == ' ') text.pop_back();
          std::printf("C [%s]\n", text.c_str());
          at += f.length + 1u;
          break;
        }
        case 'D':
          std::printf("D [%s]\n", RawField(int(i + 1)).c_str());
          at += 11;
          break;
        case 'L':
          std::printf("L %d\n", slot[0]);
          at += 1;
          break;
        case 'N':
          if (f.decimals > 0) {
            Real48 r;
            std::memcpy(r.bytes, slot, 6);
            std::printf("N %.*f\n", f.decimals, r.Value());
            at += 6;
            break;
          }
          [[fallthrough]];
        case 'M': {
          Int32Slot n;
          std::memcpy(n.bytes, slot, 4);
          std::printf("I %d\n", n.Value());
          at += 4;
          break;
        }
      }
    }
    SKIP(1);
  }
  USE("", nullptr, 0);
}

void AppendRows(const char* name, int rows) {
  FieldDescriptor fields[] = {MakeField("NAME", 'C', 10, 0)};
  DbfHandle work;
  CreateDbf(work, name, 1, fields);
#pragma pack(push, 1)
  static struct {
    DeletionFlag deleted;
    TextSlot<10> name;
  } row;  // stays bound to the area after this returns
#pragma pack(pop)
  USE(name, &row, sizeof row);
  for (int i = 1; i <= rows; ++i) {
    row.name.Set("ROW" + std::to_string(i));
    Append();
  }
}

}  // namespace

// What the table check and the engine make of a table file someone else
// wrote: one line of verdict ("sound", "damaged: WHAT", "foreign",
// "unreadable", "missing"), then "open: STATUS" or the fields ("field NAME
// TYPE LENGTH DECIMALS OFFSET"), "records N" and a hex line per record.
void Raw(const char* name) {
  const TableFileCheck check = CheckTableFile(name);
  using Verdict = TableFileCheck::Verdict;
  switch (check.verdict) {
    case Verdict::kSound: std::printf("sound\n"); break;
    case Verdict::kMissing: std::printf("missing\n"); break;
    case Verdict::kUnreadable: std::printf("unreadable\n"); break;
    case Verdict::kForeign: std::printf("foreign\n"); break;
    case Verdict::kDamaged: std::printf("damaged: %s\n", check.problem.c_str()); break;
  }
  Table table;
  const Status opened = OpenTable(name, &table);
  if (opened.failed()) {
    std::printf("open: %d\n", opened.number);
    return;
  }
  TableView view;
  if (Describe(table, &view).failed()) return;
  for (const FieldDescriptor& field : view.fields)
    std::printf("field %.*s %c %u %u %u\n", field.name_length, field.name, field.type,
                unsigned{field.length}, unsigned{field.decimals}, unsigned{field.offset});
  std::printf("records %d\n", view.record_count);
  for (std::int32_t n = 1; n <= view.record_count; ++n) {
    RawRecord record;
    const Status read = ReadRecord(table, n, &record);
    if (read.failed()) {
      std::printf("read %d: %d\n", n, read.number);
      break;
    }
    for (std::uint8_t byte : record.bytes) std::printf("%02x", byte);
    std::printf("\n");
  }
  (void)CloseTable(table);
}

int main(int argc, char** argv) {
  crt::Start();  // the report goes to the console's text stream
  support::StartErrorState();
  support::DetectCountry();
  static WorkAreas areas;  // until the program ends
  StartTableEngine(areas);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make") {
    Make();
  } else if (mode == "dump" && argc > 2) {
    Dump(argv[2]);
  } else if (mode == "raw" && argc > 2) {
    Raw(argv[2]);
  } else if (mode == "report") {
    AppendRows("REPORT.DBF", 3);
    Select(11);  // reported: the end step must still close REPORT.DBF
  } else if (mode == "signal") {
    AppendRows("SIGNAL.DBF", 2);
    std::raise(SIGTERM);
    Append();  // the pending signal ends the program before this record
  } else if (mode == "copyfail") {
    AppendRows("SOURCE.DBF", 3000);
    USE("", nullptr, 0);
    // The header now claims one record more than the file holds.
    DbfHandle h;
    h.name = "SOURCE.DBF";
    OpenDbf(h);
    h.record_count += 1;
    h.state = kDbfChanged;
    CloseDbf(h);
    std::uint8_t buffer[12];
    USE("source", buffer, sizeof buffer);
    CopyTo("target");  // 213 on the missing record
  } else {
    std::fprintf(stderr, "usage: oracle_tool make|dump NAME|raw NAME|report|signal|copyfail\n");
    return 2;
  }
  dos::Terminate(0);
}
