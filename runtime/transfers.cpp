#include "runtime/transfers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/expressions.h"
#include "runtime/program_screen.h"
#include "runtime/run_errors.h"
#include "runtime/stop.h"
#include "runtime/tables.h"
#include "runtime/work_tables.h"

namespace runtime {
namespace {

constexpr std::int32_t kBatch = 8192;          // records between keyboard checks
constexpr std::size_t kTextBlock = 1 << 20;    // SDF bytes per host read or write
constexpr std::size_t kMaxTextLine = 1 << 24;  // a longer line cannot be a record
constexpr char kEndOfFile = 0x1A;
// Records read or appended in one engine call, which reads or writes them
// in one piece: large pieces cost the host less per byte (64 KB pieces
// were measured slower), and a quarter of a megabyte keeps the run time small.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::int32_t ChunkRecords(std::size_t record_length) {
  return static_cast<std::int32_t>(std::max<std::size_t>(1, kChunkBytes / record_length));
}

// --- SDF text files --------------------------------------------------------

void FlushText(TextFile& text) {
  if (text.end == 0) return;
  std::uint32_t done = 0;
  const dos::Word code =
      dos::WriteFile(text.file, text.buffer.data(), static_cast<std::uint32_t>(text.end), &done);
  if (code != dos::kOk || done != text.end)
    FailWriting(RunError::kCannotWrite, text.name,
                code != dos::kOk ? code : static_cast<dos::Word>(dos::kWriteFault));
  text.end = 0;
}

// A file being written that did not reach its end is removed: the old
// file of its name stays as it was. One that was read is closed when the
// session ends: a large work file deleted meanwhile is freed then.
void CloseText(Session& session, TextFile& text) {
  if (!text.temporary.name.empty()) {
    DropWorkFile(text.temporary);  // its handle is the file's
  } else if (text.file != dos::kNoFile) {
    CloseLater(session, text.file);
  }
  text = TextFile{};
}

// The SDF output is written under a work name beside its target and
// takes the target's name when it is complete.
void CreateTemporary(Session& session, TextFile& text) {
  text.temporary = CreateWorkFile(session, text.name);
  text.file = text.temporary.lock;
}

std::string FullName(const std::string& name) {
  std::string full;
  return dos::ExpandName(name, &full) == dos::kOk ? full : name;
}

// Reads more of the file behind what is left unread; false when nothing came.
bool FillText(TextFile& text) {
  if (text.at_end) return false;
  if (text.start > 0) {
    std::memmove(text.buffer.data(), text.buffer.data() + text.start, text.end - text.start);
    text.end -= text.start;
    text.start = 0;
  }
  if (text.end == text.buffer.size()) {
    if (text.buffer.size() >= kMaxTextLine) Fail(RunError::kCannotRead, text.name);
    text.buffer.resize(text.buffer.size() * 2);
  }
  std::uint32_t done = 0;
  const dos::Word code =
      dos::ReadFile(text.file, text.buffer.data() + text.end,
                    static_cast<std::uint32_t>(text.buffer.size() - text.end), &done);
  if (code != dos::kOk) Fail(RunError::kCannotRead, text.name);
  if (done == 0) text.at_end = true;
  text.end += done;
  return done > 0;
}

// The next line of an SDF source into *line; false at its end (the end of
// the file or the byte 1Ah). A line ends at CR, whose LF is skipped, or at
// a lone LF; the byte 1Ah ends the file wherever it stands.
bool NextLine(TextFile& text, std::string_view* line) {
  for (;;) {
    const char* data = text.buffer.data();
    std::size_t at = text.start;
    while (at < text.end && data[at] != '\r' && data[at] != '\n' && data[at] != kEndOfFile) ++at;
    // Without its end, or a CR whose LF may be in the next block: read on.
    const bool more = at == text.end || (data[at] == '\r' && at + 1 == text.end);
    if (more && !text.at_end) {
      FillText(text);
      continue;
    }
    if (at < text.end && data[at] == kEndOfFile) {
      text.at_end = true;  // nothing after the mark is read
      text.end = at;
    }
    if (at == text.end) {
      if (at == text.start) return false;
      *line = std::string_view(data + text.start, at - text.start);
      text.start = at;
      return true;
    }
    *line = std::string_view(data + text.start, at - text.start);
    std::size_t next = at + 1;
    if (data[at] == '\r' && next < text.end && data[next] == '\n') ++next;
    text.start = next;
    return true;
  }
}

// The next line of an export of this session, read by the width it was
// written with (any byte within it is the record's, a 1Ah at its start
// too); false once the `left` lines it wrote are read. A line without its
// CR LF where it must stand is a damaged file.
bool NextFixedLine(TextFile& text, std::size_t width, std::int64_t left, std::string_view* line) {
  if (left <= 0) return false;
  for (;;) {
    const std::size_t have = text.end - text.start;
    if (have >= width + 2) break;
    if (text.at_end || !FillText(text)) {
      if (text.end == text.start) return false;
      Fail(RunError::kCannotRead, text.name);  // cut short
    }
  }
  const char* data = text.buffer.data() + text.start;
  if (data[width] != '\r' || data[width + 1] != '\n') Fail(RunError::kCannotRead, text.name);
  *line = std::string_view(data, width);
  text.start += width + 2;
  return true;
}

bool NextSourceLine(Transfer& append, std::string_view* line) {
  const bool got = append.fixed_width > 0
                       ? NextFixedLine(append.text, append.fixed_width,
                                       append.expected - append.lines_read, line)
                       : NextLine(append.text, line);
  if (got) ++append.lines_read;
  return got;
}

// --- conditions and scope ---------------------------------------------------

bool Holds(Session& session, Operand condition) {
  if (condition.kind == kNoOperand) return true;
  const Value value = FetchOperand(session, condition);
  return value.kind == Kind::kLogical && value.logical;
}

// What the run time's own table is; `name` for its failures.
dbase::TableView OwnTable(const dbase::Table& table, const std::string& name) {
  dbase::TableView view;
  Check(dbase::Describe(table, &view), RunError::kCannotRead, name);
  return view;
}

// Columns [from, to) of an SDF line that fields side by side fill, taken
// in one copy; the record's bytes lie one further on (behind the mark).
struct Run {
  std::size_t from, to;
};

// The runs the fields take from a line of `size` bytes; `skip(column)`
// leaves out the field that begins there.
template <typename Skip>
void LineRuns(const dbase::TableView& view, std::size_t size, Skip skip, std::vector<Run>* runs) {
  runs->clear();
  for (const dbase::FieldDescriptor& field : view.fields) {
    if (dbase::ValueKindOf(field.type) == dbase::ValueKind::kMemo) continue;
    const std::size_t column = field.offset - 1u;
    if (column >= size || skip(column)) continue;
    const std::size_t to = column + std::min<std::size_t>(field.length, size - column);
    if (!runs->empty() && runs->back().to == column) {
      runs->back().to = to;
    } else {
      runs->push_back({column, to});
    }
  }
}

// The new record of an SDF line: all blanks, each field from its columns.
void RecordFromRuns(const dbase::TableView& view, std::uint8_t* raw, std::string_view line,
                    const std::vector<Run>& runs) {
  std::memset(raw, ' ', view.record_length);
  for (const Run& run : runs) std::memcpy(raw + run.from + 1, line.data() + run.from, run.to - run.from);
}

// A line read as written (an export of this session, read by its width)
// gives every byte as it stands, and all its lines take the same runs; in
// another text a field whose first character is a control character stays
// blank, so each line has runs of its own.
void RecordFromLine(const dbase::TableView& view, std::uint8_t* raw, std::string_view line,
                    std::vector<Run>* runs) {
  LineRuns(
      view, line.size(),
      [&](std::size_t column) { return static_cast<std::uint8_t>(line[column]) < 0x20; }, runs);
  RecordFromRuns(view, raw, line, *runs);
}

}  // namespace

void RecordFromTable(const dbase::TableView& view, std::uint8_t* raw,
                     const dbase::TableView& source, const dbase::RawRecord& stored) {
  std::memset(raw, ' ', view.record_length);
  for (const dbase::FieldDescriptor& field : view.fields) {
    for (const dbase::FieldDescriptor& from : source.fields) {
      if (from.type != field.type || dbase::ValueKindOf(from.type) == dbase::ValueKind::kMemo ||
          from.name_length != field.name_length ||
          std::memcmp(from.name, field.name, field.name_length) != 0) {
        continue;
      }
      const std::size_t length = std::min(from.length, field.length);
      const std::uint8_t* text = stored.bytes.data() + from.offset;
      if (dbase::ValueKindOf(field.type) == dbase::ValueKind::kNumber) {
        std::memcpy(raw + field.offset + field.length - length, text + from.length - length,
                    length);
      } else {
        std::memcpy(raw + field.offset, text, length);
      }
      break;
    }
  }
}

namespace {

// A table being rebuilt from its own export (the new table of a COPY
// STRUCTURE over it, waiting, filled from the export): every exported
// field that holds anything but blanks in some record must have a field of
// the new layout at its column with its width, or its characters would
// come back cut or shifted into other fields. A field renamed or of
// another type there is the new layout's choice. Refused otherwise, with
// the first such field, before any record is added.
void CheckRebuildLayout(Session& session, const dbase::TableView& target, const Export& e) {
  const std::string shown = ShownName(session, target.name);
  if (shown == target.name || shown != e.source_full) return;  // not a rebuild from its export
  for (const ExportedField& old : e.fields) {
    if (!old.holds_data) continue;
    bool whole = false;
    for (const dbase::FieldDescriptor& field : target.fields) {
      if (dbase::ValueKindOf(field.type) != dbase::ValueKind::kMemo &&
          field.offset - 1u == old.column && field.length == old.width)
        whole = true;
    }
    if (whole) continue;
    std::string now = "the new layout has no field of that name";
    for (const dbase::FieldDescriptor& field : target.fields) {
      if (std::string_view(field.name, field.name_length) == old.name)
        now = "the new layout has it at position " + std::to_string(field.offset) + ", width " +
              std::to_string(field.length);
    }
    Fail(RunError::kLayoutLoses, shown + "\nField " + old.name + " at position " +
                                     std::to_string(old.column + 1) + ", width " +
                                     std::to_string(old.width) + ", would not come back whole: " +
                                     now + "; nothing was changed");
  }
}

void UpdateCount(Transfer& transfer, screen::Count* count, std::string_view verb, bool final) {
  if (transfer.show_count) screen::ShowCount(count, transfer.count, verb, final);
}

}  // namespace

void CopyBegin(Session& session, std::uint8_t listed_fields, bool hide_count, std::uint8_t format) {
  const dbase::TableView table = CurrentTable(session);
  if (listed_fields != 0) Fail(RunError::kNotSupported);
  if (format != static_cast<std::uint8_t>(Format::kTable) &&
      format != static_cast<std::uint8_t>(Format::kSdf)) {
    Fail(RunError::kNotSupported);
  }
  ReleaseTransfers(session);
  Transfer& copy = session.copy;
  copy.active = true;
  copy.format = static_cast<Format>(format);
  copy.show_count = session.settings.show_count && !hide_count;
  for (const dbase::FieldDescriptor& field : table.fields) {
    if (dbase::ValueKindOf(field.type) != dbase::ValueKind::kMemo) copy.fields.push_back(field);
  }
  if (copy.fields.size() > 128) Fail(RunError::kTooManyFields);
  copy.next = 1;
  copy.limit = -1;
  copy.source_full = FileToReplace(ShownName(session, table.name));
}

void SetScope(Session& session, std::uint8_t scope, Operand number) {
  const dbase::TableView table = CurrentTable(session);
  std::int64_t n = 0;
  if (scope == static_cast<std::uint8_t>(Scope::kNext) ||
      scope == static_cast<std::uint8_t>(Scope::kRecord)) {
    const Value value = FetchOperand(session, number);
    if (value.kind != Kind::kNumeric) Fail(RunError::kTypeMismatch);
    n = static_cast<std::int64_t>(std::max(0.0, std::min(value.number, 2147483647.0)));
  }
  const std::int32_t record = session.areas[session.current].record;
  const std::int32_t here = record < 1 ? table.record_count + 1 : record;
  std::int32_t next = 1;
  std::int64_t limit = -1;
  switch (static_cast<Scope>(scope)) {
    case Scope::kAll: break;
    case Scope::kCurrent: next = here, limit = 1; break;
    case Scope::kNext: next = here, limit = n; break;
    case Scope::kRecord:
      if (n < 1 || n > table.record_count) Fail(RunError::kBadReference);
      next = static_cast<std::int32_t>(n), limit = 1;
      break;
    case Scope::kRest: next = here; break;
    default: Fail(RunError::kNotSupported);
  }
  session.copy.next = next;
  session.copy.limit = limit;
  session.areas[session.current].record = next <= table.record_count ? next : 0;
}

void CopyTarget(Session& session, const std::string& given_name) {
  Transfer& copy = session.copy;
  if (!copy.active) Fail(RunError::kUnknownCall);
  const bool table_format = copy.format == Format::kTable;
  const std::string name = FileToReplace(FileName(given_name, table_format ? ".DBF" : ".TXT"));
  dos::DirEntry entry;
  if (session.settings.safety && dos::FindEntry(name, &entry) == dos::kOk) {
    std::string full;
    if (dos::ExpandName(name, &full) != dos::kOk) full = name;
    if (!screen::AskYesNo(session.keyboard, full + " already exists, overwrite it? (Y/N) ")) {
      copy.cancelled = true;
      return;
    }
  }
  if (table_format) {
    // Written under a work name and put in place whole (work_tables.h). The
    // engine refuses to create a table that a work area holds.
    copy.target = name;
    copy.replacing = TableExists(name);
    copy.target_work = CreateWorkFile(session, name);
    const std::string& work = copy.target_work.name;
    Check(dbase::Create(session.tables, work, copy.fields), RunError::kCannotCreate, name);
    Check(dbase::OpenTable(work, &copy.table), RunError::kCannotWrite, name);
    copy.record.assign(OwnTable(copy.table, name).record_length, ' ');
    return;
  }
  copy.text.name = name;
  copy.replacing = TableExists(name);
  CreateTemporary(session, copy.text);
  copy.blank_so_far.clear();
  for (std::size_t i = 0; i < copy.fields.size(); ++i) copy.blank_so_far.push_back(i);
  copy.holds_data.assign(copy.fields.size(), false);
  copy.text.buffer.resize(kTextBlock);
}

bool CopyStep(Session& session) {
  Transfer& copy = session.copy;
  if (!copy.active) Fail(RunError::kUnknownCall);
  if (copy.cancelled || copy.finished) return true;
  if (copy.text.file == dos::kNoFile && !copy.table.IsOpen()) Fail(RunError::kUnknownCall);
  const dbase::TableView source = CurrentTable(session);
  const int area = session.EngineArea();
  const bool sdf = copy.format == Format::kSdf;
  std::size_t line_length = 2;
  for (const dbase::FieldDescriptor& field : copy.fields) line_length += field.length;
  const std::string target_name = copy.target;
  const std::string source_name(source.name);  // for a failure: not made per record
  // The fields taken fill the record behind its mark (no memo field): one copy.
  std::size_t contiguous = 1;
  for (const dbase::FieldDescriptor& field : copy.fields)
    contiguous = contiguous == field.offset ? contiguous + field.length : 0;
  const bool whole = contiguous == source.record_length;
  copy.stepped = true;
  // Without a condition the records are read a chunk at a time; a
  // condition reads the record it judges, so that one goes singly.
  const bool conditions =
      session.for_condition.kind != kNoOperand || session.while_condition.kind != kNoOperand;
  const std::size_t length = source.record_length;
  std::vector<std::uint8_t> chunk(conditions ? 0 : std::size_t(ChunkRecords(length)) * length);
  // One record out to the SDF text or the new table.
  const auto put = [&](const std::uint8_t* raw) {
    if (sdf) {
      TextFile& text = copy.text;
      if (text.end + line_length > text.buffer.size()) {
        FlushText(text);
        if (line_length > text.buffer.size()) text.buffer.resize(line_length);
      }
      char* out = text.buffer.data() + text.end;
      if (whole) {
        std::memcpy(out, raw + 1, line_length - 2);
        out += line_length - 2;
      } else {
        for (const dbase::FieldDescriptor& field : copy.fields) {
          std::memcpy(out, raw + field.offset, field.length);
          out += field.length;
        }
      }
      *out++ = '\r';
      *out++ = '\n';
      text.end += line_length;
      // Which fields hold anything but blanks: looked at until one is found.
      std::vector<std::size_t>& blank = copy.blank_so_far;
      for (std::size_t i = 0; i < blank.size();) {
        const dbase::FieldDescriptor& field = copy.fields[blank[i]];
        const std::uint8_t* at = raw + field.offset;
        if (std::all_of(at, at + field.length, [](std::uint8_t c) { return c == ' '; })) {
          ++i;
          continue;
        }
        copy.holds_data[blank[i]] = true;
        blank[i] = blank.back();
        blank.pop_back();
      }
    } else {
      std::uint8_t* to = copy.record.data();
      if (whole) {
        std::memcpy(to, raw, length);
      } else {
        *to++ = raw[0];
        for (const dbase::FieldDescriptor& field : copy.fields) {
          std::memcpy(to, raw + field.offset, field.length);
          to += field.length;
        }
      }
      Check(dbase::AppendRecord(copy.table, copy.record), RunError::kCannotWrite, target_name);
    }
    ++copy.count;
  };
  for (;;) {
    for (std::int32_t i = 0; i < kBatch;) {
      if (copy.limit == 0 || copy.next > source.record_count || copy.next < 1) {
        copy.finished = true;
        break;
      }
      if (!conditions) {
        std::int64_t want = std::min<std::int64_t>(
            {ChunkRecords(length), kBatch - i, source.record_count - copy.next + 1});
        if (copy.limit > 0) want = std::min(want, copy.limit);
        std::int32_t done = 0;
        const dbase::Status read = dbase::ReadRecords(
            session.tables, area, copy.next, static_cast<std::int32_t>(want), chunk, &done);
        for (std::int32_t r = 0; r < done; ++r) put(chunk.data() + std::size_t(r) * length);
        copy.next += done;
        if (copy.limit > 0) copy.limit -= done;
        i += done;
        Check(read, RunError::kCannotRead, source_name);
        continue;
      }
      ++i;
      dbase::RawRecord record;
      Check(dbase::ReadRecord(session.tables, area, copy.next, &record), RunError::kCannotRead,
            source_name);
      session.areas[session.current].record = copy.next;
      if (!Holds(session, session.while_condition)) {
        copy.finished = true;
        break;
      }
      ++copy.next;
      if (copy.limit > 0) --copy.limit;
      if (!Holds(session, session.for_condition)) continue;
      // A condition may have read the record again: its bytes are the same.
      Check(dbase::ReadRecord(session.tables, area, copy.next - 1, &record), RunError::kCannotRead,
            source_name);
      put(record.bytes.data());
    }
    UpdateCount(copy, &copy.count_line, "copied", false);
    if (copy.finished) break;
    screen::CheckKeyboard(session.keyboard);
    StopWhenAsked();
  }
  session.areas[session.current].record = 0;  // past the end
  return true;
}

void CopyEnd(Session& session) {
  Transfer& copy = session.copy;
  if (!copy.active) Fail(RunError::kUnknownCall);
  if (!copy.cancelled) {
    if (copy.text.file != dos::kNoFile) {
      if (copy.text.end + 1 > copy.text.buffer.size()) FlushText(copy.text);
      copy.text.buffer[copy.text.end++] = kEndOfFile;
      FlushText(copy.text);
      TextFile& text = copy.text;
      // Renamed while its lock holds. A file that replaces another is on
      // the disk before it takes the other's name. A new one is not
      // committed: all it holds is still in the table it came from (and a
      // table rebuilt from it is committed before it replaces the old one).
      dos::Word code = dos::kOk;
      if (copy.replacing) code = dos::CommitFile(text.file);
      dos::FileIdentity identity;
      if (code == dos::kOk) code = dos::IdentifyFile(text.file, &identity);
      if (code == dos::kOk) code = RenameOver(text.temporary, text.name);
      if (code != dos::kOk) FailWriting(RunError::kCannotWrite, text.name, code);
      KeepWorkFile(text.temporary);
      text.file = dos::kNoFile;
      if (copy.replacing) (void)dos::CommitDirectoryOf(text.name);
      Export made;
      made.full = FullName(text.name);
      made.source_full = copy.source_full;
      for (std::size_t i = 0; i < copy.fields.size(); ++i) {
        const dbase::FieldDescriptor& field = copy.fields[i];
        made.fields.push_back({std::string(field.name, field.name_length), made.line_length,
                               field.length, copy.holds_data[i] != false});
        made.line_length += field.length;
      }
      made.records = copy.count;
      made.size = static_cast<std::uint64_t>(copy.count) * (made.line_length + 2) + 1;
      made.identity = identity;
      std::erase_if(session.exports, [&](const Export& e) { return e.full == made.full; });
      session.exports.push_back(std::move(made));
    }
    if (copy.table.IsOpen()) {
      Check(dbase::CloseTable(copy.table), RunError::kCannotWrite, copy.target);
      // A new table, or a whole copy, goes in place now; an empty one over
      // an existing table waits until the program has filled and closed it.
      BeginReplacement(session, copy.target, std::move(copy.target_work),
                       copy.stepped || !copy.replacing);
      copy.target_work = WorkFile{};
      PlaceClosedReplacements(session);
    }
    if (copy.count_line.shown || copy.finished)
      UpdateCount(copy, &copy.count_line, "copied", true);
  }
  ReleaseTransfers(session);
}

void AppendBegin(Session& session, const std::string& given_name, std::uint8_t format,
                 bool hide_count) {
  const dbase::TableView target = CurrentTable(session);
  ReleaseTransfers(session);
  Transfer& append = session.append;
  append.record.assign(target.record_length, ' ');
  append.format = static_cast<Format>(format);
  append.show_count = session.settings.show_count && !hide_count;
  if (format == static_cast<std::uint8_t>(Format::kTable)) {
    // Accepted as a work area accepts a table (03h, or 83h with its memo file).
    const std::string name = FileName(given_name, ".DBF");
    Check(dbase::OpenTable(name, &append.table), RunError::kCannotRead, name);
    CheckTable(name);
    append.active = true;
    append.next = 1;
    append.finished = OwnTable(append.table, name).record_count == 0;
    return;
  }
  if (format != static_cast<std::uint8_t>(Format::kSdf)) Fail(RunError::kNotSupported);
  // A text source is opened under its name as it stands.
  const std::string name = FileName(given_name, "");
  TextFile& text = append.text;
  text.name = name;
  const dos::Word code = dos::OpenFile(name, &text.file);
  if (code != dos::kOk) {
    text.file = dos::kNoFile;
    Fail(code == dos::kFileNotFound || code == dos::kPathNotFound ? RunError::kFileNotFound
                                                                  : RunError::kCannotRead,
         name);
  }
  append.active = true;
  text.buffer.resize(kTextBlock);
  // An export of this session is read by the width it was written with,
  // and must give back as many records as it holds: it must be the very
  // file written (another program's export of the same name is not), and a
  // table rebuilt from its own export must take each of its fields back.
  const std::string full = FullName(name);
  for (const Export& e : session.exports) {
    if (e.full != full) continue;
    dos::FileIdentity identity;
    if (dos::IdentifyFile(text.file, &identity) != dos::kOk) Fail(RunError::kCannotRead, name);
    if (identity.device != e.identity.device || identity.file != e.identity.file)
      Fail(RunError::kNotOurExport, ShownName(session, target.name) + "\n" + name +
                                        " is not the file this program wrote");
    CheckRebuildLayout(session, target, e);
    append.expected = e.records;
    if (e.line_length > 0 && identity.size == e.size) append.fixed_width = e.line_length;
  }
  std::string_view line;
  if (!NextSourceLine(append, &line)) {
    // The export of a table without records: the new table waiting for
    // them is whole as it is, and goes in place before the report.
    if (append.expected == 0) CloseWorkArea(session, session.current);
    Fail(RunError::kNoLines, name);
  }
  append.line.assign(line);
  append.have_line = true;
}

bool AppendStep(Session& session) {
  Transfer& append = session.append;
  if (!append.active) Fail(RunError::kUnknownCall);
  if (append.finished) return true;
  const dbase::TableView target = CurrentTable(session);
  if (append.record.size() != target.record_length) Fail(RunError::kUnknownCall);
  const int area = session.EngineArea();
  dbase::TableView source;
  if (append.format != Format::kSdf) source = OwnTable(append.table, {});
  const std::string source_name(source.name);
  // The names a failure shows, worked out once: not per record.
  const std::string target_name = ShownName(session, target.name);
  // Records are built a chunk at a time and appended in one engine call.
  const std::size_t length = target.record_length;
  const std::size_t per_chunk = static_cast<std::size_t>(ChunkRecords(length));
  std::vector<std::uint8_t> chunk(per_chunk * length);
  std::vector<Run> runs;
  if (append.fixed_width > 0)
    LineRuns(target, append.fixed_width, [](std::size_t) { return false; }, &runs);
  for (;;) {
    for (std::int32_t i = 0; i < kBatch && !append.finished;) {
      std::size_t built = 0;
      const auto append_built = [&] {
        Check(dbase::AppendRecords(session.tables, area,
                                   std::span<const std::uint8_t>(chunk.data(), built * length)),
              RunError::kCannotWrite, target_name);
      };
      try {
        for (; built < per_chunk && i < kBatch; ++built, ++i) {
          std::uint8_t* raw = chunk.data() + built * length;
          if (append.format == Format::kSdf) {
            // The first line was read at the start; the others straight from the buffer.
            std::string_view line = append.line;
            if (!append.have_line && !NextSourceLine(append, &line)) {
              append.finished = true;
              break;
            }
            if (append.fixed_width > 0) {
              RecordFromRuns(target, raw, line, runs);
            } else {
              RecordFromLine(target, raw, line, &runs);
            }
            append.have_line = false;
          } else {
            if (append.next > source.record_count) {
              append.finished = true;
              break;
            }
            dbase::RawRecord record;
            Check(dbase::ReadRecord(append.table, append.next++, &record), RunError::kCannotRead,
                  source_name);
            RecordFromTable(target, raw, source, record);
          }
        }
      } catch (const RunTimeFailure&) {
        append_built();  // the records before a damaged line or record stay added
        throw;
      }
      append_built();
      append.count += static_cast<std::int64_t>(built);
    }
    UpdateCount(append, &append.count_line, "added", false);
    // A new table that replaces one is committed before it is placed: the
    // disk writes what is written of it while the rest is read.
    StartWritingReplacement(session, target.name);
    if (append.finished && append.expected >= 0 && append.count != append.expected) {
      Fail(RunError::kRecordsDiffer, ShownName(session, target.name) + "\n" +
                                         std::to_string(append.expected) + " written to " +
                                         append.text.name + ", " + std::to_string(append.count) +
                                         " read back");
    }
    if (append.finished) break;
    screen::CheckKeyboard(session.keyboard);
    StopWhenAsked();
  }
  return true;
}

void AppendEnd(Session& session) {
  Transfer& append = session.append;
  if (!append.active) Fail(RunError::kUnknownCall);
  if (append.count_line.shown || append.finished)
    UpdateCount(append, &append.count_line, "added", true);
  ReleaseTransfers(session);
}

void ReleaseTransfers(Session& session) {
  for (Transfer* transfer : {&session.copy, &session.append}) {
    CloseText(session, transfer->text);
    (void)dbase::CloseTable(transfer->table);
    DropWorkFile(transfer->target_work);
    *transfer = Transfer{};
  }
}

}  // namespace runtime
