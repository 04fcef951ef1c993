// The control block of one open table and the file-level steps on it: the
// engine's own; callers hold one through the opaque Table or WorkAreas of
// engine.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbase/engine.h"
#include "dbase/engine_error.h"
#include "platform/dos/dos.h"
#include "support/country.h"

namespace dbase {

// Read-ahead and write-behind window over the table file: one block of the
// file starting at `position`, `valid` bytes of it present, bytes
// [dirty_from, dirty_to) not yet written. Its bytes are not cleared when
// it is made: only those the file or the records put there are read, and
// clearing it touched all its 32 pages for every table opened, however
// small the table.
struct DbfBlock {
  std::unique_ptr<std::uint8_t[]> data;  // kBlockSize bytes once made
  std::int64_t position = 0;
  std::uint32_t valid = 0;
  std::uint32_t dirty_from = 0;
  std::uint32_t dirty_to = 0;
};

// Where one field lies in the raw record and in the record buffer; worked
// out once per table from its descriptors (see record.cpp).
struct FieldSlot {
  FieldKind kind = FieldKind::kNone;  // from the field-type table (engine.h)
  std::uint8_t length = 0;  // in the raw record
  std::uint8_t decimals = 0;
  std::uint16_t raw_offset = 0;   // in the raw record (the deletion mark is byte 0)
  std::uint16_t slot_offset = 0;  // in the buffer (the deletion flag is byte 0)
};

enum : std::uint8_t { kDbfClosed = 0, kDbfOpen = 1, kDbfChanged = 2, kDbfAppended = 3 };

struct DbfHandle {
  std::string name;  // full name, capitals; not cut to DOS's 64
  dos::FileHandle file = dos::kNoFile;
  std::uint8_t header[32] = {};     // first 32 bytes of the file
  bool memo = false;                // version byte 83h
  std::uint16_t header_length = 0;  // offset of record 1
  std::uint16_t record_length = 0;
  std::uint8_t field_count = 0;
  std::vector<FieldDescriptor> fields;
  std::vector<FieldSlot> slots;  // one per field, laid out when the fields are known
  std::uint8_t state = kDbfClosed;
  std::vector<std::uint8_t> raw_record;
  std::int32_t record_count = 0;
  std::int32_t current_record = 0;  // record_count + 1 past the end, 0 when empty
  bool end_flag = false;
  bool beginning_flag = false;
  bool in_use = false;  // work-area side from here on
  std::uint8_t* record_buffer = nullptr;
  std::uint16_t buffer_size = 0;
  std::string alias;
  // Engine-side additions.
  bool dbase2 = false;     // version byte 02h
  bool read_only = false;  // opened with NOUPDATE: read, never written
  DbfBlock block;
  std::int32_t stored_records = 0;        // records known to be wholly in the file
  std::vector<std::uint8_t> blank_image;  // the blank buffer, built on first use
  support::DateOrder blank_order{0xFF};   // the date order it was built for
};

// The file-level steps, each giving its failure back as a value. A failed
// step leaves the handle as the matching command below describes.
namespace dbf {
// Opens the file named in handle.name (".DBF" added when the name has no
// extension) and loads its header; the handle stays closed on failure.
Status Open(DbfHandle& handle);
// Record n into the raw record (current record n).
Status ReadRecord(DbfHandle& handle, std::int32_t n);
// The raw record as record n; beyond the record count it is appended.
Status WriteRecord(DbfHandle& handle, std::int32_t n);
// Writes pending records to the file (a failure in WriteRecord's form).
Status Flush(DbfHandle& handle);
// Writes pending records, the header and the end-of-file mark as the state
// requires, closes the file and releases the record and field list. A
// failed write does not stop the close: the header (counting the records
// that are in the file) and the end mark are still written, and the first
// failure is given back.
Status Close(DbfHandle& handle);
// Writes today's date and the record count into the first eight header
// bytes of the file (its failure in Close's form).
Status UpdateHeader(DbfHandle& handle);
// Records first..first + count - 1 into `out` (count * record_length
// bytes) as ReadRecord reads each, straight from the file in one read
// instead of through the block; the handle is left on the last record read
// whole. `*done`: the records read whole, also when one fails.
Status ReadRecordsDirect(DbfHandle& handle, std::int32_t first, std::int32_t count,
                         std::uint8_t* out, std::int32_t* done);
// The same records as ReadRecordsDirect reads, from the file alone and
// without touching the handle, so that any thread may read so while the
// table stays open: only for a table opened NOUPDATE (5 otherwise), which
// never has records waiting to be written.
Status ReadRecordsAt(const DbfHandle& handle, std::int32_t first, std::int32_t count,
                     std::uint8_t* out, std::int32_t* done);
// `count` whole records at `bytes` appended as WriteRecord appends each,
// written to the file in one write after the block's pending records
// (failures in its form); on a failed write only the records wholly in the
// file are counted. `*appended`: the records taken before a failure.
Status AppendRecordsDirect(DbfHandle& handle, const std::uint8_t* bytes, std::int32_t count,
                           std::int32_t* appended);
// Appends the records of `source` to `target`, whose records have the same
// length, as bytes the host copies from file to file: as far as it goes,
// with a break check between large chunks. Stops without a failure at the
// end of the source's file or where a copy step fails, so a record-by-record
// copy from there reports what is wrong in its own words. Gives the number
// of records appended.
std::int32_t AppendRecordsCopied(DbfHandle& source, DbfHandle& target);
}  // namespace dbf

// The same steps as halting commands (see dbase.h): each signals its
// failure.
void OpenDbf(DbfHandle& handle);
void CloseDbf(DbfHandle& handle);  // support::Errors().number 0 first
void GetDbfRecord(DbfHandle& handle, std::int32_t n);
void PutDbfRecord(DbfHandle& handle, std::int32_t n);
// The halting CreateDbf on the engine's own handle (dbase.h's takes a Table).
namespace halting {
void CreateDbf(DbfHandle& handle, std::string_view name, std::uint8_t count,
               FieldDescriptor* fields);
}  // namespace halting

// The slots of the handle's fields, laid out now if they are not yet (or
// no longer) those of its field list.
const std::vector<FieldSlot>& LayOutSlots(DbfHandle& handle);
inline const std::vector<FieldSlot>& Slots(DbfHandle& handle) {
  return handle.slots.size() == handle.fields.size() ? handle.slots : LayOutSlots(handle);
}
// Raw record <-> the handle's bound record buffer, date texts in `order`
// (the order of the work areas that hold the table).
void RecordToBuffer(DbfHandle& handle, support::DateOrder order);
void BufferToRecord(DbfHandle& handle, support::DateOrder order);
// The blank value of every field into the handle's record buffer.
void BlankBuffer(DbfHandle& handle, support::DateOrder order);

// Writes pending records without giving back a failure: used on the way to
// a report, whose own failure is the one to show.
void FlushDbfQuietly(DbfHandle& handle);
// Closes the file and forgets the table without writing anything.
void DropDbf(DbfHandle& handle);

// Whether the last component of a name has an extension (a directory with
// a "." in its name does not count).
bool HasExtension(std::string_view name);
// Writes `count` bytes at the file's current position (`WriteWhole`) or at
// `offset`; a short count (a full disk) is a write fault. The DOS code, for
// the step that wraps it into its Status.
dos::Word WriteWhole(dos::FileHandle file, const void* data, std::uint32_t count,
                     std::uint32_t* done);
dos::Word WriteWholeAt(dos::FileHandle file, std::int64_t offset, const void* data,
                       std::uint32_t count, std::uint32_t* done);

}  // namespace dbase
