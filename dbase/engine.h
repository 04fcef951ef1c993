// The table engine for a host that must outlive a failure, such as a
// resident run time that serves one program after another. Every call gives
// its failure back as an EngineError (number and context text, the same
// ones the converter's commands of dbase.h report) and never ends the
// process; the host shows it in its own form and goes on.
//
// The calls work on the engine's ten work areas (numbered 1..10, the same
// areas USE and Select work on) and on raw records: the record as it is
// stored, deletion mark ('*' or ' ') first, then the fields' texts at their
// descriptors' offsets. A table opened here has no record buffer bound; the
// typed-buffer commands of dbase.h are for USE's areas.
//
// A host starts each program with Reset (or CloseAll, to keep what the last
// one wrote) and ends it with CloseAll. The engine writes a table's header
// (count and date) and end mark when its area is closed; records appended
// in between are in the file once the area is closed or the block holding
// them is written.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dbase/dbase.h"
#include "dbase/engine_error.h"

namespace engine {

constexpr int kAreas = 10;

// Every table dropped without writing, every area free, area 1 current.
void Reset();
// Every area closed (pending records, header and end mark written), area 1
// current; a failing table does not keep the others open. The first
// failure.
EngineError CloseAll();

// Opens the table `name` (a DOS name; ".DBF" added when it has no
// extension) into `area`, closing what the area held first. Accepts a
// version byte 03h, and 83h when the memo file (the same name with ".DBT")
// is there; refuses other files with 210. A table open in another area is
// refused with 214.
EngineError Open(int area, std::string_view name);
// Closes the table in `area` (written as above); a free area is no failure.
EngineError Close(int area);

// What an open table is.
struct TableView {
  std::string_view name;  // full DOS name, "C:\DIR\NAME.DBF"
  std::uint8_t version = 0;
  std::int32_t record_count = 0;
  std::uint16_t record_length = 0;          // deletion mark included
  std::span<const FieldDescriptor> fields;  // offsets into the raw record
};
// 215 when the area holds no table. The view lasts until the area changes.
EngineError Describe(int area, TableView* view);

// One stored record.
struct RawRecord {
  std::span<const std::uint8_t> bytes;  // record_length bytes, mark first
  bool deleted = false;                 // the mark is '*'
};
// Record n (1..record count) of the table in `area`; 212 outside that
// range. The bytes last until the next call on the area.
EngineError ReadRecord(int area, std::int32_t n, RawRecord* record);
// `bytes` (exactly record_length of them, 216 otherwise) as a new last
// record.
EngineError AppendRecord(int area, std::span<const std::uint8_t> bytes);

// An empty dBASE III table of `fields` (at most 128; types C, D, L, M, N;
// lengths of D, L and M fields set to 8, 1 and 10) written under `name`
// as given. 214 when a work area holds that table.
EngineError Create(std::string_view name, std::span<const FieldDescriptor> fields);

}  // namespace engine
