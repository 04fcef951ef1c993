// The table engine's one public face: dBASE table files (dBASE III written;
// dBASE III and II read and updated), their field types, the record buffers
// callers declare for them, the ten work areas and the tables a host keeps
// beside them.
//
// Every call here gives its failure back as a Status (number and context
// text, the numbers and texts of the error report) and never ends the
// process; a host that must go on after a failure, such as a resident run
// time, shows it in its own form. The converter's commands of dbase.h are
// thin wrappers over the same engine that turn a failed Status into the
// halting report.
//
// The work areas are an object the caller owns (WorkAreas). Records travel
// two ways: raw, by area number (the record as it is stored, deletion mark
// ('*' or ' ') first, then the fields' texts at their descriptors' offsets),
// or through a record buffer bound to the current area (Use, GoTop, Skip,
// Append: the steps behind the converter's commands). A table of the
// caller's own beside the areas (a copy's target, an import's source) is a
// Table: one opaque handle, opened, read, appended to and closed raw.
//
// The engine writes a table's header (count and date) and end mark when it
// is closed; records appended in between are in the file once it is closed
// or the block holding them is written.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/country.h"

namespace dbase {

// --- Status ------------------------------------------------------------------

// The outcome of one call: the DOS or engine error number and the context
// text of the report, for example 2 and "Failure to open
// C:\DATA\LEDGER.DBF [OpenDbf]". A default Status is success.
struct [[nodiscard]] Status {
  std::uint16_t number = 0;  // 0: the call did its job
  std::string text;

  bool ok() const { return number == 0; }
  bool failed() const { return number != 0; }
};

// --- Fields ------------------------------------------------------------------

// One field as the caller hands it to CreateDbf and as the engine keeps it
// for an open table (16 bytes).
struct FieldDescriptor {
  std::uint8_t name_length = 0;  // 0..10
  char name[10] = {};
  char type = 'C';  // a letter of kFieldTypes
  std::uint8_t length = 0;
  std::uint8_t decimals = 0;
  std::uint16_t offset = 0;  // in the raw record; 1 for the first field
};
static_assert(sizeof(FieldDescriptor) == 16);

// Fills a descriptor from its parts (name cut to 10 characters).
FieldDescriptor MakeField(std::string_view name, char type, std::uint8_t length,
                          std::uint8_t decimals);

// How a field's value is held in a record buffer, and so how its stored text
// is read and written: a text (C), a date text (D), a truth value (L), a
// 48-bit real (N with decimals) or a signed 32-bit integer (N without, and
// M's block number). kNone: a type the engine does not know, no slot.
enum class FieldKind : std::uint8_t { kText, kDate, kLogical, kReal, kWhole, kNone };

// How a field of a type is held without decimals and with them: its kind
// and its slot bytes in a record buffer, slot_base + slot_per_char * length.
struct FieldStorage {
  FieldKind kind;
  std::uint8_t slot_base;
  std::uint8_t slot_per_char;
};

// What a field's value is to a program, whatever holds it: a text, a
// number (right-aligned in its field, with decimals), a date, a truth
// value, or a memo (kept in the memo file, its field only the block
// number; copies and exports leave it out). Every layer that treats a
// field by its type decides by this, never by the letter.
enum class ValueKind : std::uint8_t { kText, kNumber, kDate, kLogical, kMemo };

// One row per field type: everything open, create, the record conversions,
// the buffer layout and the hosts' values know about a type. Adding a type
// is adding a row (and, for a new value kind, its conversions).
struct FieldTypeRow {
  char letter;
  ValueKind value;
  std::uint8_t fixed_length;   // the length CreateDbf gives it; 0: as declared
  FieldStorage plain;          // without decimals
  FieldStorage with_decimals;  // the same as plain: the type has none (CreateDbf sets 0)
};
inline constexpr FieldTypeRow kFieldTypes[] = {
    // length byte + text
    {'C', ValueKind::kText, 0, {FieldKind::kText, 1, 1}, {FieldKind::kText, 1, 1}},
    // length byte + date text
    {'D', ValueKind::kDate, 8, {FieldKind::kDate, 3, 1}, {FieldKind::kDate, 3, 1}},
    // LogicalSlot
    {'L', ValueKind::kLogical, 1, {FieldKind::kLogical, 1, 0}, {FieldKind::kLogical, 1, 0}},
    // memo block number
    {'M', ValueKind::kMemo, 10, {FieldKind::kWhole, 4, 0}, {FieldKind::kWhole, 4, 0}},
    // Int32Slot, Real48
    {'N', ValueKind::kNumber, 0, {FieldKind::kWhole, 4, 0}, {FieldKind::kReal, 6, 0}},
};

// The row of a type letter: its index in kFieldTypes, -1 for a letter the
// engine does not know (an index, so that the constexpr uses below stay
// constant under every compiler's checks); FindFieldType gives the row, or
// nullptr.
constexpr int FieldTypeIndex(char letter) {
  for (int i = 0; i < int(std::size(kFieldTypes)); ++i)
    if (kFieldTypes[i].letter == letter) return i;
  return -1;
}
constexpr const FieldTypeRow* FindFieldType(char letter) {
  const int i = FieldTypeIndex(letter);
  return i < 0 ? nullptr : &kFieldTypes[i];
}
// The value kind of a type letter; a letter the engine does not know (it
// refuses such a table) is a text.
constexpr ValueKind ValueKindOf(char type) {
  const int i = FieldTypeIndex(type);
  return i < 0 ? ValueKind::kText : kFieldTypes[i].value;
}
constexpr FieldKind KindOf(char type, int decimals) {
  const int i = FieldTypeIndex(type);
  if (i < 0) return FieldKind::kNone;
  return (decimals > 0 ? kFieldTypes[i].with_decimals : kFieldTypes[i].plain).kind;
}
// The bytes of a field's slot in a record buffer: C of length n n + 1, D
// length + 3 (11 for the usual 8), L 1, N with decimals 6, N without
// decimals and M 4, any other type none. constexpr, so a caller's packed
// buffer can be checked against its field list when built.
constexpr int SlotBytes(char type, int length, int decimals) {
  const int i = FieldTypeIndex(type);
  if (i < 0) return 0;
  const FieldStorage& held = decimals > 0 ? kFieldTypes[i].with_decimals : kFieldTypes[i].plain;
  return held.slot_base + held.slot_per_char * length;
}
// 1 + the slot sizes of the fields.
std::uint16_t BufferSize(const FieldDescriptor* fields, int count);

// A field's stored text read as the engine reads it into a record buffer:
// an N or M field's number (leading blanks skipped; text that is not a
// number of the field's kind as a whole gives 0), an L field's truth ("T",
// "t", "Y", "y"). Hosts that work on raw records read values through these.
double StoredNumber(const FieldDescriptor& field, std::string_view stored);
bool StoredLogical(std::string_view stored);
// True when the engine reads the stored text of an N field as a number:
// blanks (the empty number, 0) or a number after leading blanks.
bool IsReadableNumber(std::string_view stored);

// --- Carrying stored values from table to table -----------------------------
//
// For conversions that move records from one table into another without
// record buffers: each writes exactly the text a record buffer would carry
// from a field of one table into a field of the other (read into the
// field's slot, written from it into the other field), without the slot.

// An N field's stored text into the N field `to` with decimals (`out`:
// to.length characters). `before` is the value the buffer reads from
// `stored`, `after` the value it reads back from the new text. Amounts of
// up to 18 digits move as exact scaled integers where that gives the 48-bit
// real's own characters, the rest through the real. False when `stored`
// does not read as a number (a buffer would hold 0); `out` is then left
// as it was.
bool CarryNumber(std::string_view stored, const FieldDescriptor& to, char* out, double* before,
                 double* after);
// A D field's stored date (8 characters) into a D field of 8 through the
// date text with its century: the date as it was stored.
void CarryDate(std::string_view stored, char* out);
// An integer into the N field `to` without decimals (`out`: to.length
// characters).
void StoreWhole(std::int32_t value, const FieldDescriptor& to, char* out);

// --- Record buffers ----------------------------------------------------------
//
// Callers declare a table's buffer as a packed struct of these, in field
// order, after one deletion-flag byte. Each type has exactly the size
// SlotBytes gives its field, and all are trivial (zero them with `Buffer b{}`
// or memset).

#pragma pack(push, 1)

// C field of length N (N + 1 bytes): a length byte and N characters.
template <int N>
struct TextSlot {
  static_assert(N >= 0 && N <= 255);
  std::uint8_t length;
  char text[N == 0 ? 1 : N];

  std::string_view View() const {
    std::size_t k = length < N ? length : N;
    return std::string_view(text, k);
  }
  // Stores at most N characters.
  void Set(std::string_view value) {
    std::size_t k = value.size() < std::size_t(N) ? value.size() : std::size_t(N);
    if (k > 0) std::memcpy(text, value.data(), k);
    length = static_cast<std::uint8_t>(k);
  }
};
template <>
struct TextSlot<0> {
  std::uint8_t length;
  std::string_view View() const { return {}; }
  void Set(std::string_view) { length = 0; }
};

// D field (11 bytes): a date text of up to 10 characters.
using DateSlot = TextSlot<10>;

// N field with decimals (6 bytes): the 48-bit real. Byte 0 is the exponent
// biased by 129 (0 means zero), bytes 1..5 a 39-bit fraction, least
// significant byte first, with the sign in the top bit of byte 5.
struct Real48 {
  std::uint8_t bytes[6];

  // Exact: 39 fraction bits fit a double's 52.
  double Value() const {
    if (bytes[0] == 0) return 0.0;
    std::uint64_t fraction = std::uint64_t(bytes[1]) | std::uint64_t(bytes[2]) << 8 |
                             std::uint64_t(bytes[3]) << 16 | std::uint64_t(bytes[4]) << 24 |
                             std::uint64_t(bytes[5] & 0x7F) << 32;
    std::uint64_t bits =
        std::uint64_t(bytes[5] & 0x80) << 56 | std::uint64_t(bytes[0] + 894) << 52 | fraction << 13;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Rounds to the nearest real (ties to even). Values too small for the
  // layout, NaN and zero give zero; values too large give the largest real
  // of their sign.
  static Real48 From(double value) {
    Real48 r{};
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint64_t sign = bits >> 63;
    int exponent = int(bits >> 52 & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    if (exponent == 0) return r;                       // zero or subnormal
    if (exponent == 0x7FF && mantissa != 0) return r;  // NaN
    std::uint64_t fraction = mantissa >> 13;
    std::uint64_t rest = mantissa & 0x1FFF;
    if (exponent != 0x7FF && (rest > 0x1000 || (rest == 0x1000 && (fraction & 1)))) {
      if (++fraction == std::uint64_t(1) << 39) {
        fraction = 0;
        ++exponent;
      }
    }
    int e = exponent - 894;
    if (e < 1) return r;
    if (e > 255 || exponent == 0x7FF) {
      e = 255;
      fraction = (std::uint64_t(1) << 39) - 1;
    }
    r.bytes[0] = static_cast<std::uint8_t>(e);
    for (int i = 0; i < 5; ++i) r.bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    r.bytes[5] = static_cast<std::uint8_t>((r.bytes[5] & 0x7F) | (sign << 7));
    return r;
  }
};

// The value Real48::From(value).Value() gives, worked out on the double's
// bits alone: the conversions carry every amount through it twice.
inline double RoundedToReal48(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint64_t sign = bits & (std::uint64_t(1) << 63);
  int exponent = int(bits >> 52 & 0x7FF);
  const std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
  if (exponent == 0 || (exponent == 0x7FF && mantissa != 0)) return 0.0;
  std::uint64_t fraction = mantissa >> 13;
  const std::uint64_t rest = mantissa & 0x1FFF;
  if (exponent != 0x7FF && (rest > 0x1000 || (rest == 0x1000 && (fraction & 1)))) {
    if (++fraction == std::uint64_t(1) << 39) {
      fraction = 0;
      ++exponent;
    }
  }
  int e = exponent - 894;
  if (e < 1) return 0.0;
  if (e > 255 || exponent == 0x7FF) {
    e = 255;
    fraction = (std::uint64_t(1) << 39) - 1;
  }
  const std::uint64_t rounded = sign | std::uint64_t(e + 894) << 52 | fraction << 13;
  double result;
  std::memcpy(&result, &rounded, sizeof result);
  return result;
}

// N field without decimals and M field (4 bytes): signed 32-bit, little-endian.
struct Int32Slot {
  std::uint8_t bytes[4];

  std::int32_t Value() const {
    std::uint32_t u = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                      std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<std::int32_t>(u);
  }
  void Set(std::int32_t value) {
    std::uint32_t u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
};

// L field (1 byte): 1 true, 0 false.
using LogicalSlot = std::uint8_t;

// The deletion flag that opens every buffer: 1 deleted, 0 live.
using DeletionFlag = std::uint8_t;

#pragma pack(pop)

static_assert(sizeof(TextSlot<6>) == 7 && sizeof(TextSlot<255>) == 256);
static_assert(std::is_trivial_v<TextSlot<6>> && std::is_trivial_v<Real48> &&
              std::is_trivial_v<Int32Slot>);
static_assert(sizeof(DateSlot) == 11 && sizeof(Real48) == 6 && sizeof(Int32Slot) == 4);
static_assert(SlotBytes('C', 6, 0) == sizeof(TextSlot<6>) && SlotBytes('D', 8, 0) == sizeof(DateSlot) &&
              SlotBytes('L', 1, 0) == sizeof(LogicalSlot) && SlotBytes('N', 15, 2) == sizeof(Real48) &&
              SlotBytes('N', 5, 0) == sizeof(Int32Slot) && SlotBytes('M', 10, 0) == sizeof(Int32Slot));

// --- Handles -----------------------------------------------------------------

struct DbfHandle;  // the control block of one open table; the engine's own

// A table of the caller's own beside the work areas: one opaque handle,
// free until OpenTable. Dropping an open one closes it as CloseTable does,
// its failure unreported.
class Table {
 public:
  Table();
  ~Table();
  Table(Table&&) noexcept;
  Table& operator=(Table&&) noexcept;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  bool IsOpen() const;
  DbfHandle& Handle() { return *handle_; }  // for the engine's own steps
  const DbfHandle& Handle() const { return *handle_; }

 private:
  std::unique_ptr<DbfHandle> handle_;
};

// The ten work areas (1..10), the current one, the date order of their
// record buffers and what CopyTo writes: one object, owned by whoever runs
// programs on it (the converter's run, a run time's session). Dropping it
// drops every table without writing; close them first (CloseAll).
class WorkAreas {
 public:
  static constexpr int kCount = 10;
  struct State;  // the engine's own

  WorkAreas();
  ~WorkAreas();
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  State& state() { return *state_; }
  const State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// --- Work areas --------------------------------------------------------------

// Every table dropped without writing, every area free, area 1 current.
void Reset(WorkAreas& areas);
// The order of the date texts in the record buffers of the areas' tables
// (a D field's slot, its blank): that of the country of whoever runs
// programs on them, set by them; the American order until then. Areas of
// different orders convert the same stored date each in its own.
void SetDateOrder(WorkAreas& areas, support::DateOrder order);
support::DateOrder DateOrderOf(const WorkAreas& areas);
// Every area closed (pending records, header and end mark written), area 1
// current; a failing table does not keep the others open. The first
// failure.
Status CloseAll(WorkAreas& areas);

// Opens the table `name` (a DOS name; ".DBF" added when it has no
// extension) into `area`, closing what the area held first. Accepts a
// version byte 03h, and 83h when the memo file (the same name with ".DBT")
// is there; refuses other files with 210. A table open in another area is
// refused with 214.
Status Open(WorkAreas& areas, int area, std::string_view name);
// Closes the table in `area` (written as above); a free area is no failure.
Status Close(WorkAreas& areas, int area);

// What an open table is.
struct TableView {
  std::string_view name;  // full DOS name, "C:\DIR\NAME.DBF"
  std::uint8_t version = 0;
  std::int32_t record_count = 0;
  std::uint16_t record_length = 0;          // deletion mark included
  std::span<const FieldDescriptor> fields;  // offsets into the raw record
};
// 215 when the area holds no table. The view lasts until the area changes.
Status Describe(const WorkAreas& areas, int area, TableView* view);

// One stored record.
struct RawRecord {
  std::span<const std::uint8_t> bytes;  // record_length bytes, mark first
  bool deleted = false;                 // the mark is '*'
};
// Record n (1..record count) of the table in `area`; 212 outside that
// range. The bytes last until the next call on the area.
Status ReadRecord(WorkAreas& areas, int area, std::int32_t n, RawRecord* record);
// `bytes` (exactly record_length of them, 216 otherwise) as a new last
// record.
Status AppendRecord(WorkAreas& areas, int area, std::span<const std::uint8_t> bytes);
// Records first..first + count - 1 one after another into `out` (count
// times record_length bytes), each read as ReadRecord reads it; `*done`
// tells how many were read whole, also when one fails.
Status ReadRecords(WorkAreas& areas, int area, std::int32_t first, std::int32_t count,
                   std::span<std::uint8_t> out, std::int32_t* done);
// The same as ReadRecords, read from the file without moving the table:
// for a table opened NOUPDATE (5 otherwise), which any thread may read so
// while nothing opens or closes it.
Status ReadRecordsAt(const WorkAreas& areas, int area, std::int32_t first, std::int32_t count,
                     std::span<std::uint8_t> out, std::int32_t* done);
// Whole records one after another, each appended as AppendRecord appends
// it, up to the first that fails.
Status AppendRecords(WorkAreas& areas, int area, std::span<const std::uint8_t> bytes);

// An empty dBASE III table of `fields` (at most 128; types of kFieldTypes;
// fixed lengths set) written under `name` as given. 214 when a work area
// of `areas` holds that table.
Status Create(const WorkAreas& areas, std::string_view name,
              std::span<const FieldDescriptor> fields);

// --- Record buffers --------------------------------------------------------
//
// The steps behind the converter's commands of dbase.h, on the current area
// of `areas`; each gives its failure back. A table opened with Use is bound
// to the caller's record buffer (a packed struct of the slot types above,
// exactly BufferSize bytes), which the engine fills on every move and reads
// on every append until the area is closed. The operations' names in the
// failure texts are the commands' ("No database in use [GoTop]").

// 1..10; 0 makes the first free area current.
Status Select(WorkAreas& areas, std::uint8_t area);
// Closes the current area, then opens the named table into it bound to
// `buffer`: "NAME [ALIAS A] [EXCLUSIVE] [NOUPDATE]"; an empty name, a null
// buffer or size 0 only closes. Leaves the buffer on record 1 (blank for an
// empty table).
Status Use(WorkAreas& areas, std::string_view name, void* buffer, std::uint16_t size);
Status GoTop(WorkAreas& areas);
Status Skip(WorkAreas& areas, std::int32_t count);
bool Eof(const WorkAreas& areas);
bool Bof(const WorkAreas& areas);
Status RecCount(const WorkAreas& areas, std::int32_t* count);
Status RecNo(const WorkAreas& areas, std::int32_t* number);
Status Append(WorkAreas& areas);       // the buffer as a new last record
Status ClearRecord(WorkAreas& areas);  // blank values into the buffer
// The stored text of field `field` (1-based) of the current record; blanks
// past the end and in an empty table.
Status RawField(WorkAreas& areas, int field, std::string* stored);
// Replaces the stored text of field `field` of the current record (cut or
// blank-padded) and writes the record back; the buffer is not touched.
Status PutRawField(WorkAreas& areas, int field, std::string_view stored);
// The type letter of field `field` of the current area's table; 0 when
// there is no such field or no table.
char FieldType(const WorkAreas& areas, int field);
// Writes an empty dBASE III table of the first `count` descriptors (at most
// 128), normalising them in place, in the work space `space`; the name is
// used as given. 214 when an area of `areas` holds that table.
Status CreateDbf(const WorkAreas& areas, Table& space, std::string_view name, std::uint8_t count,
                 FieldDescriptor* fields);
// A new table (".DBF" added when the name has none) with the structure and
// every record, deleted ones included, of the current area's table; the
// source ends past its end.
Status CopyTo(WorkAreas& areas, std::string_view name);

// --- Tables of the caller's own ----------------------------------------------

// Opens `name` (".DBF" added when it has no extension) into `table`,
// closing what it held first, accepting what Open accepts.
Status OpenTable(std::string_view name, Table* table);
// 215 when the table is not open. The view lasts until the table changes.
Status Describe(const Table& table, TableView* view);
Status ReadRecord(Table& table, std::int32_t n, RawRecord* record);
Status AppendRecord(Table& table, std::span<const std::uint8_t> bytes);
// Written as a work area's table is; a table not open is no failure.
Status CloseTable(Table& table);

// --- Looking at a table file -------------------------------------------------

// A look at a table file before a program writes anything: the figures the
// open step trusts (header length, record length, field lengths, record
// count) must agree with one another and with the size of the file. A
// table that fails here would open and read as garbage or lose records
// silently. Reads only; the file is left as it was.
struct TableFileCheck {
  enum class Verdict {
    kSound,       // the figures agree
    kMissing,     // no such file (`status` 2)
    kUnreadable,  // the file exists but cannot be opened for reading (`status` says why)
    kForeign,     // not a dBASE II or III file: the open step refuses it (210)
    kDamaged,     // `problem` says what is wrong, with both figures
  };
  Verdict verdict = Verdict::kSound;
  Status status;  // the failure of kMissing, kUnreadable and kForeign
  std::string problem;
  std::int32_t records = 0;  // the header's record count (kSound)
  bool memo = false;         // version 83h: the table has a memo file (.DBT)
};
TableFileCheck CheckTableFile(std::string_view name);

}  // namespace dbase
