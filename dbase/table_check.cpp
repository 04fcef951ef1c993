// The table-file check: header, field list and file size against each other;
// and the one reader of a table's header, which opening a table uses too.
#include "dbase/table_header.h"

#include <cstring>

#include "dbase/dbf_format.h"
#include "dbase/engine.h"
#include "dbase/engine_error.h"
#include "dbase/engine_signal.h"
#include "platform/dos/dos.h"

namespace dbase {

namespace {

using Verdict = TableFileCheck::Verdict;

using dbf_format::DescriptorLayout;
using dbf_format::kDbase2;
using dbf_format::kDbase2Header;
using dbf_format::kDbase3;
using dbf_format::kMaxHeader;
using dbf_format::Word16;
using dbf_format::Word32;
using Layout = DescriptorLayout;

TableFileCheck Damaged(std::string problem) {
  TableFileCheck check;
  check.verdict = Verdict::kDamaged;
  check.problem = std::move(problem);
  return check;
}

// Why the file cannot be looked at, as opening it would say.
Status CannotOpen(std::string_view name, dos::Word error) {
  return Failure(error, "Failure to open " + std::string(name) + " [CheckTableFile]");
}

// Puts the count and one blank before whichever form is passed, so a form may carry more than the
// noun: HeaderProblem passes "fields need " and appends a number, giving "3 fields need 129".
std::string Plural(std::int64_t n, const char* one, const char* many) {
  return DecimalText(n) + " " + (n == 1 ? one : many);
}

// What the file's size says about the records beyond the header (an end
// mark after them not counted).
std::string Holding(std::int64_t size, std::uint32_t header_length, std::uint32_t record_length,
                    bool ends_in_mark) {
  // The division below needs a nonzero record_length. CheckTableFile calls this only after
  // HeaderProblem has accepted the header, where the length equals the field sum plus 1. With a
  // header of 129, records of 20 and a size of 174, body is 45: "2 records and 5 bytes".
  if (size < header_length) return "the file ends inside its header";
  std::int64_t body = size - header_length;
  if (ends_in_mark && body % record_length == 1) --body;
  std::int64_t whole = body / record_length, rest = body % record_length;
  std::string text = "the file holds " + Plural(whole, "record", "records");
  if (rest > 0) text += " and " + Plural(rest, "byte", "bytes");
  return text;
}

// The strict reading's first complaint about a header whose fixed part was
// read: the field list must end at its 0Dh (some writers put 0Ah) within the
// bytes read, every field must have room, and the lengths must be those the
// fields need.
std::string HeaderProblem(const TableHeader& h, const std::uint8_t* bytes) {
  const Layout& layout = h.layout;
  if (!h.CountFits()) return "its header counts " + DecimalText(h.count) + " records";
  const auto ends_list = [](std::uint8_t byte) { return byte == 0x0D || byte == 0x0A; };
  // A header with room for more than 128 fields is named as such, since no
  // end mark could lie inside what is read.
  const auto no_end = [&]() -> std::string {
    // The room leaves one byte for the end mark. With 32 bytes before the list and 32 per
    // descriptor, a header length of 4161 gives (4161 - 32 - 1) / 32 = 129 fields.
    if (!h.dbase2() && h.header_length > kMaxHeader) {
      const std::uint32_t room =
          (h.header_length - layout.first_descriptor - 1) / layout.descriptor_size;
      return "its header holds " + DecimalText(room) + " fields, more than 128";
    }
    return "its field list has no end mark (0Dh) within " + Plural(h.got, "byte", "bytes");
  };
  std::uint32_t at = layout.first_descriptor;
  // Starts at 1 for the deletion flag byte that opens each record: fields of 10, 8 and 1 need 20.
  std::uint32_t needed_record = 1;
  int fields = 0;
  bool ended = false;
  // `at` moves in step with h.fields, whose descriptors lie wholly within the bytes read, so
  // bytes[at] is valid here. ReadTableHeader stops only at 0Dh, so a list ended by 0Ah can have
  // further entries in h.fields; the break keeps them out of the sums.
  for (const FieldDescriptor& f : h.fields) {
    if (bytes[at] == 0x0A) {
      ended = true;
      break;
    }
    const std::string field(f.name, f.name_length);
    if (f.length == 0) return "field " + field + " has length 0";
    // The "." takes a character too: length 5 passes with 4 decimals and is refused with 5.
    if (ValueKindOf(f.type) == ValueKind::kNumber && f.decimals > 0 && f.decimals >= f.length)
      return "field " + field + " has length " + DecimalText(f.length) + " and " +
             DecimalText(f.decimals) + " decimals";
    needed_record += f.length;
    ++fields;
    at += layout.descriptor_size;
  }
  // Reached without `ended` when the fields ran out: either at 0Dh or where no whole descriptor
  // fits any more. The bound on `at` must come first, as the list may run right up to the end of
  // the bytes read.
  if (!ended && !(at < h.got && ends_list(bytes[at]))) return no_end();
  if (!h.dbase2()) {
    // The records start right after the end mark; some writers leave one
    // NUL byte after it.
    const std::uint32_t needed = at + 1;
    // Three 32-byte descriptors after a 32-byte start put the mark at 128, so needed is 129. A
    // length of 130 passes only if byte 129 was read and is NUL.
    const bool padded =
        h.header_length == needed + 1 && h.header_length <= h.got && bytes[needed] == 0;
    if (h.header_length != needed && !padded)
      return "header length " + DecimalText(h.header_length) + ", its " +
             Plural(fields, "field needs ", "fields need ") + DecimalText(needed);
  }
  if (h.record_length != needed_record)
    return "record length " + DecimalText(h.record_length) + ", its fields need " +
           DecimalText(needed_record);
  return {};
}

}  // namespace

// Counts the leading fields whose whole descriptor ends at or before `limit`. With a 32-byte start
// and 32-byte descriptors, a limit of 128 gives 3 and 127 gives 2.
std::size_t TableHeader::FieldsWithin(std::uint32_t limit) const {
  std::size_t n = 0;
  while (n < fields.size() &&
         layout.first_descriptor + (n + 1) * layout.descriptor_size <= limit)
    ++n;
  return n;
}

// Problems are returned in the result, with whatever was read up to then. A foreign version byte
// sets only the form and no problem text, so callers must test the form as well.
TableHeader ReadTableHeader(const std::uint8_t* bytes, std::uint32_t got) {
  TableHeader h;
  h.got = got;
  if (got == 0) {
    h.problem = "the file is empty";
    return h;
  }
  h.version = bytes[0];
  if (h.version == 0x03 || h.version == 0x83) {
    h.form = TableHeader::Form::kDbase3;
    h.layout = kDbase3;
  } else if (h.version == 0x02) {
    h.form = TableHeader::Form::kDbase2;
    h.layout = kDbase2;
  } else {
    h.form = TableHeader::Form::kForeign;
    return h;
  }
  if (got < h.layout.first_descriptor + 1) {
    h.form = TableHeader::Form::kCutShort;
    h.problem = "the header is cut short: " + Plural(got, "byte", "bytes");
    return h;
  }
  const bool dbase2 = h.dbase2();
  // The dBASE III count is read as signed, so FFFFFFFFh becomes -1 rather than a huge count.
  h.count = dbase2 ? std::int64_t(Word16(bytes + 1)) : std::int64_t(std::int32_t(Word32(bytes + 4)));
  h.header_length = dbase2 ? kDbase2Header : Word16(bytes + 8);
  h.record_length = Word16(bytes + (dbase2 ? 6 : 10));
  const Layout& layout = h.layout;
  // Offsets count from the record's start, where byte 0 is the deletion flag: fields of 10, 8 and
  // 1 lie at 1, 11 and 19.
  std::uint32_t offset = 1;
  for (std::uint32_t at = layout.first_descriptor;
       at + layout.descriptor_size <= got && bytes[at] != 0x0D; at += layout.descriptor_size) {
    const std::uint8_t* d = bytes + at;
    FieldDescriptor field;
    std::uint8_t n = 0;
    while (n < 10 && d[n] != 0) ++n;
    field.name_length = n;
    std::memcpy(field.name, d, n);
    field.type = char(d[11]);
    field.length = d[layout.length_at];
    field.decimals = d[layout.decimals_at];
    field.offset = static_cast<std::uint16_t>(offset);
    offset += field.length;
    h.fields.push_back(field);
  }
  // Must come last: it walks the finished field list against the same bytes and uses the lengths
  // and `got` set above.
  h.problem = HeaderProblem(h, bytes);
  return h;
}

// Judges the file from its directory entry, its header and its last byte; the records themselves
// are not examined.
TableFileCheck CheckTableFile(std::string_view name) {
  TableFileCheck check;
  dos::DirEntry entry;
  if (dos::Word error = dos::FindEntry(name, &entry); error != dos::kOk) {
    check.verdict = error == dos::kFileNotFound ? Verdict::kMissing : Verdict::kUnreadable;
    check.status = CannotOpen(name, error);
    return check;
  }
  if (entry.directory) {
    check.verdict = Verdict::kUnreadable;
    check.status = CannotOpen(name, dos::kAccessDenied);
    return check;
  }
  dos::FileHandle file = dos::kNoFile;
  if (dos::Word error = dos::OpenFileForReading(name, &file); error != dos::kOk) {
    check.verdict = Verdict::kUnreadable;
    check.status = CannotOpen(name, error);
    return check;
  }
  std::uint8_t bytes[kMaxHeader];
  std::uint32_t got = 0;
  dos::Word error = dos::ReadFile(file, bytes, kMaxHeader, &got);
  std::uint8_t last = 0;
  std::uint32_t last_got = 0;
  const auto size = static_cast<std::int64_t>(entry.size);
  // An empty file has no last byte to seek to; it goes on to ReadTableHeader, which reports it as
  // empty.
  if (error == dos::kOk && size > 0) {
    error = dos::SeekFile(file, size - 1);
    if (error == dos::kOk) error = dos::ReadFile(file, &last, 1, &last_got);
  }
  // Closed before the error is looked at, so failed reads release the handle too.
  dos::CloseFile(file);
  if (error != dos::kOk) {
    check.verdict = Verdict::kUnreadable;
    check.status = CannotOpen(name, error);
    return check;
  }
  const TableHeader header = ReadTableHeader(bytes, got);
  if (header.form == TableHeader::Form::kForeign) {
    check.verdict = Verdict::kForeign;
    check.status = Failure(210, std::string(name) + " is not a dBASE database.");
    return check;
  }
  if (!header.problem.empty()) return Damaged(header.problem);
  const std::int64_t count = header.count;
  const std::uint32_t header_length = header.header_length, record_length = header.record_length;
  // Computed in 64 bits, as count times record length can pass 32. A header of 129 and 100 records
  // of 20 expect 2129 bytes; 2130 passes only when the last byte is 1Ah.
  const std::int64_t expected = std::int64_t(header_length) + count * record_length;
  const bool with_mark = size == expected + 1 && last_got == 1 && last == 0x1A;
  if (size != expected && !with_mark)
    return Damaged("its header counts " + Plural(count, "record", "records") + ", " +
                   Holding(size, header_length, record_length, last_got == 1 && last == 0x1A));
  // Nothing is lost in the narrowing: the count was read from 16 bits or from a signed 32-bit
  // value.
  check.records = static_cast<std::int32_t>(count);
  check.memo = header.memo();
  return check;
}

}  // namespace dbase
