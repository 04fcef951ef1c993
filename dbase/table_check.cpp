// The table-file check: header, field list and file size against each other.
#include "dbase/engine.h"

#include <cstring>

#include "dbase/dbf_format.h"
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

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return DecimalText(n) + " " + (n == 1 ? one : many);
}

// What the file's size says about the records beyond the header (an end
// mark after them not counted).
std::string Holding(std::int64_t size, std::uint32_t header_length, std::uint32_t record_length,
                    bool ends_in_mark) {
  if (size < header_length) return "the file ends inside its header";
  std::int64_t body = size - header_length;
  if (ends_in_mark && body % record_length == 1) --body;
  std::int64_t whole = body / record_length, rest = body % record_length;
  std::string text = "the file holds " + Plural(whole, "record", "records");
  if (rest > 0) text += " and " + Plural(rest, "byte", "bytes");
  return text;
}

}  // namespace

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
  if (error == dos::kOk && size > 0) {
    error = dos::SeekFile(file, size - 1);
    if (error == dos::kOk) error = dos::ReadFile(file, &last, 1, &last_got);
  }
  dos::CloseFile(file);
  if (error != dos::kOk) {
    check.verdict = Verdict::kUnreadable;
    check.status = CannotOpen(name, error);
    return check;
  }
  if (got == 0) return Damaged("the file is empty");

  const std::uint8_t version = bytes[0];
  const bool dbase2 = version == 0x02;
  if (version != 0x03 && version != 0x83 && !dbase2) {
    check.verdict = Verdict::kForeign;
    check.status = Failure(210, std::string(name) + " is not a dBASE database.");
    return check;
  }
  const Layout& layout = dbase2 ? kDbase2 : kDbase3;
  if (got < layout.first_descriptor + 1)
    return Damaged("the header is cut short: " + Plural(got, "byte", "bytes"));
  const std::int64_t count =
      dbase2 ? std::int64_t(Word16(bytes + 1)) : std::int64_t(std::int32_t(Word32(bytes + 4)));
  const std::uint32_t header_length = dbase2 ? kDbase2Header : Word16(bytes + 8);
  const std::uint32_t record_length = Word16(bytes + (dbase2 ? 6 : 10));
  if (count < 0 || (dbase2 && count > 32767))
    return Damaged("its header counts " + DecimalText(count) + " records");

  // The field list ends at its 0Dh (some writers put 0Ah), which must lie
  // inside the bytes read; a header with room for more than 128 fields is
  // named as such, since no end mark could lie inside what is read.
  const auto ends_list = [](std::uint8_t byte) { return byte == 0x0D || byte == 0x0A; };
  const auto no_end = [&] {
    if (!dbase2 && header_length > kMaxHeader) {
      const std::uint32_t room =
          (header_length - layout.first_descriptor - 1) / layout.descriptor_size;
      return Damaged("its header holds " + DecimalText(room) + " fields, more than 128");
    }
    return Damaged("its field list has no end mark (0Dh) within " + Plural(got, "byte", "bytes"));
  };
  std::uint32_t at = layout.first_descriptor;
  std::uint32_t needed_record = 1;
  int fields = 0;
  for (; at < got && !ends_list(bytes[at]); at += layout.descriptor_size) {
    if (at + layout.descriptor_size > got) return no_end();
    const std::uint8_t* d = bytes + at;
    std::uint8_t n = 0;
    while (n < 10 && d[n] != 0) ++n;
    const std::string field(reinterpret_cast<const char*>(d), n);
    const char type = char(d[11]);
    const std::uint8_t length = d[layout.length_at], decimals = d[layout.decimals_at];
    if (length == 0) return Damaged("field " + field + " has length 0");
    if (ValueKindOf(type) == ValueKind::kNumber && decimals > 0 && decimals >= length)
      return Damaged("field " + field + " has length " + DecimalText(length) + " and " +
                     DecimalText(decimals) + " decimals");
    needed_record += length;
    ++fields;
  }
  if (at >= got) return no_end();
  if (!dbase2) {
    // The records start right after the end mark; some writers leave one
    // NUL byte after it.
    const std::uint32_t needed = at + 1;
    const bool padded = header_length == needed + 1 && header_length <= got && bytes[needed] == 0;
    if (header_length != needed && !padded)
      return Damaged("header length " + DecimalText(header_length) + ", its " +
                     Plural(fields, "field needs ", "fields need ") + DecimalText(needed));
  }
  if (record_length != needed_record)
    return Damaged("record length " + DecimalText(record_length) + ", its fields need " +
                   DecimalText(needed_record));
  const std::int64_t expected = std::int64_t(header_length) + count * record_length;
  const bool with_mark = size == expected + 1 && last_got == 1 && last == 0x1A;
  if (size != expected && !with_mark)
    return Damaged("its header counts " + Plural(count, "record", "records") + ", " +
                   Holding(size, header_length, record_length, last_got == 1 && last == 0x1A));
  check.records = static_cast<std::int32_t>(count);
  check.memo = version == 0x83;
  return check;
}

}  // namespace dbase
