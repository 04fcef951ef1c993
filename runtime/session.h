// The state the run time keeps for the one program it serves, from Attach
// to Detach, in one place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dbase/engine.h"
#include "platform/dos/dos.h"
#include "runtime/image.h"
#include "runtime/program_screen.h"

namespace runtime {

struct Settings {
  bool safety = true;
  bool exact = false;
  bool show_count = true;
  bool escape_ends = true;
};

// An operand as a call names it: kind byte and reference word.
struct Operand {
  std::uint8_t kind = 0;
  std::uint16_t reference = 0;
};

enum class Scope : std::uint8_t { kCurrent = 0, kAll = 4, kNext = 5, kRecord = 6, kRest = 7 };

enum class Format : std::uint8_t { kTable = 0, kSdf = 3 };

// A file written under a work name until it takes its real one, and the
// handle whose lock says it is in use (runtime/work_tables.h).
struct WorkFile {
  std::string name;  // empty: none
  dos::FileHandle lock = dos::kNoFile;
};

// A table replaced by COPY STRUCTURE, waiting to be put in place.
struct Replacement {
  std::string table;       // the table's name as the program gave it
  std::string full;        // its full DOS name, which a later USE is matched by
  WorkFile work;           // the new table meanwhile
  bool opened = false;     // a work area opened it since
  // The host writing it to the disk while it is filled; ended before its
  // work file is committed or closed.
  dos::PendingWrites writing;
};

// A field of an SDF export: where its characters stand in each line, and
// whether any record holds more than blanks there.
struct ExportedField {
  std::string name;
  std::size_t column = 0, width = 0;  // column 0 is the line's first
  bool holds_data = false;
};

// What an SDF export wrote, so that the import of the same file reads it
// by the width it was written with, checks the count and, when it
// rebuilds the table it came from, that the new layout takes every field
// that holds anything back whole.
struct Export {
  std::string full;         // the file's full DOS name
  std::string source_full;  // the full DOS name of the table it came from
  std::size_t line_length = 0;  // without CR LF
  std::int64_t records = 0;
  std::uint64_t size = 0;  // the whole file, 1Ah included
  dos::FileIdentity identity;  // the file written: the one read back must be it
  std::vector<ExportedField> fields;
};

// The directories in which this program has work files or tables it
// rebuilds: each locked for it until the session ends, so that no second
// program (of this run time or another, or the converter) works there at
// the same time.
struct DirectoryLocks {
  struct Held {
    std::string full;  // the directory's full DOS name
    dos::FileHandle lock = dos::kNoFile;
  };
  std::vector<Held> held;
  DirectoryLocks() = default;
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;
  ~DirectoryLocks();
};

// A text file written or read in large blocks.
struct TextFile {
  dos::FileHandle file = dos::kNoFile;
  std::string name;
  WorkFile temporary;     // writing: the name it has until it is complete
  std::vector<char> buffer;
  std::size_t start = 0, end = 0;  // reading: unread bytes [start, end)
  bool at_end = false;             // reading: the file gave all it had
};

// The COPY TO or APPEND FROM in progress, from its set-up calls to its end call.
struct Transfer {
  bool active = false;
  bool cancelled = false;  // SAFETY's question answered No: the loop does nothing
  bool finished = false;   // the scope or the source is exhausted
  bool show_count = true;
  Format format = Format::kSdf;
  std::vector<dbase::FieldDescriptor> fields;  // COPY TO: the fields taken
  std::int32_t next = 0;                // COPY TO: the next source record
  std::int64_t limit = -1;              // COPY TO: records left in the scope, -1 none
  std::int64_t count = 0;               // records copied or added
  screen::Count count_line;             // the running count, where it is shown
  TextFile text;                        // the SDF file
  // The run time's own table beside the ten work areas: COPY TO's new
  // table, APPEND FROM's source table.
  dbase::Table table;
  // COPY TO in the table format: the table's name, the work file its new
  // table is written in, whether a step wrote records. Whether the target
  // (table or SDF file) existed.
  std::string target;
  WorkFile target_work;
  bool replacing = false, stepped = false;
  // APPEND FROM SDF of a file this session exported: the records it wrote
  // (-1: not one) and the width of its lines, read as written; the lines
  // read so far.
  std::int64_t expected = -1;
  std::size_t fixed_width = 0;
  std::int64_t lines_read = 0;
  // COPY TO SDF: the fields taken that held only blanks so far (indexes
  // into `fields`), and whether each holds anything.
  std::vector<std::size_t> blank_so_far;
  std::vector<bool> holds_data;
  std::string source_full;  // COPY TO: the full name of the table copied
  std::string line;  // APPEND FROM SDF: the first line, read by AppendBegin
  bool have_line = false;
  std::vector<std::uint8_t> record;  // the record being built for the target
};

// What the run time keeps of a work area beside the engine's table.
struct AreaState {
  std::int32_t record = 0;  // the current record; 0 when there is none
};

constexpr int kWorkAreas = 10;

// Files the program is done with whose last close can take a while (the
// host frees a large file's pages then, when it was replaced or deleted):
// closed when the session ends, after the program has had its last answer
// (runtime/work_tables.h).
struct ClosedLater {
  std::vector<dos::FileHandle> files;
  ClosedLater() = default;
  ClosedLater(const ClosedLater&) = delete;
  ClosedLater& operator=(const ClosedLater&) = delete;
  ~ClosedLater();
};

struct Session {
  Image image;
  int connection = -1;  // the program's socket, watched while the run time waits
  screen::Keyboard keyboard;
  Settings settings;
  // Work areas 1..10 (index 0..9): the table engine's, and beside each
  // what the run time keeps of it.
  dbase::WorkAreas tables;
  std::array<AreaState, kWorkAreas> areas;
  int current = 0;
  Operand for_condition, while_condition;
  Scope scope = Scope::kAll;
  std::int64_t scope_number = 0;
  Transfer copy, append;
  std::vector<Replacement> replacements;
  std::vector<Export> exports;
  // Declared before what it guards is closed: released last.
  DirectoryLocks directory_locks;
  ClosedLater closed_later;

  int EngineArea() const { return current + 1; }
};

}  // namespace runtime
