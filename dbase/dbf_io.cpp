// Record reads and writes through the handle's block, and closing.
//
// Records are read a block at a time and written back a block at a time;
// each failure is still reported with the number and text of the step whose
// file work failed (a write that fails when the block is flushed is
// reported as the PutDbfRecord it belongs to).
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "dbase/dbf_handle.h"
#include "dbase/engine_signal.h"
#include "support/errors.h"

namespace dbase {

namespace {

constexpr std::uint32_t kBlockSize = 131072;  // holds any record (length is 16-bit)

std::string GetText(const DbfHandle& handle) {
  return "File:  " + handle.name + "  [GetDbfRecord]";
}
std::string PutText(const DbfHandle& handle) { return "File:  " + handle.name + " [PutDbfRecord]"; }

std::int64_t RecordOffset(const DbfHandle& handle, std::int32_t n) {
  return std::int64_t(handle.header_length) + std::int64_t(n - 1) * handle.record_length;
}

bool HasPending(const DbfBlock& block) { return block.dirty_to > block.dirty_from; }

// Whole records that end at or before the file offset `end`.
std::int32_t RecordsBefore(const DbfHandle& handle, std::int64_t end) {
  if (handle.record_length == 0 || end <= handle.header_length) return 0;
  std::int64_t records = (end - handle.header_length) / handle.record_length;
  return records > INT32_MAX ? INT32_MAX : std::int32_t(records);
}

// Writes the pending bytes; returns the DOS error number (0 when done).
// When the write fails (a full disk), the record count drops to the records
// that are wholly in the file, so the header written at close never counts
// records the disk refused.
dos::Word WritePending(DbfHandle& handle) {
  DbfBlock& block = handle.block;
  if (!HasPending(block)) return dos::kOk;
  std::uint32_t from = block.dirty_from, count = block.dirty_to - block.dirty_from;
  // Nothing stays pending after a failure: writing it again at the end of
  // the program would only fail again.
  block.dirty_from = block.dirty_to = 0;
  std::int64_t start = block.position + from;
  std::uint32_t done = 0;
  dos::Word code = WriteWholeAt(handle.file, start, block.data.get() + from, count, &done);
  std::int32_t whole = RecordsBefore(handle, start + done);
  if (code == dos::kOk) {
    handle.stored_records = std::max(handle.stored_records, std::min(handle.record_count, whole));
  } else {
    handle.record_count = std::max(handle.stored_records, std::min(handle.record_count, whole));
    handle.stored_records = handle.record_count;
    block.valid = 0;  // the block no longer mirrors the file
  }
  return code;
}

Status GrowBlock(DbfHandle& handle) {
  try {
    handle.block.data.reset(new std::uint8_t[kBlockSize]);
  } catch (const std::bad_alloc&) {
    return Failure(217, "Not enough memory to open " + handle.name);
  }
  return {};
}

inline Status EnsureBlock(DbfHandle& handle) {
  if (handle.block.data != nullptr) return {};
  return GrowBlock(handle);
}

Status InvalidRecord(const DbfHandle& handle, std::int64_t n, const char* step) {
  return Failure(
      212, "Invalid record number = " + DecimalText(n) + " (" + handle.name + ")  [" + step + "]");
}

}  // namespace

dos::Word WriteWhole(dos::FileHandle file, const void* data, std::uint32_t count,
                     std::uint32_t* done) {
  *done = 0;
  dos::Word code = dos::WriteFile(file, data, count, done);
  if (code == dos::kOk && *done != count) code = dos::kWriteFault;  // disk full
  return code;
}

dos::Word WriteWholeAt(dos::FileHandle file, std::int64_t offset, const void* data,
                       std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  dos::Word code = dos::SeekFile(file, offset);
  return code != dos::kOk ? code : WriteWhole(file, data, count, done);
}

void FlushDbfQuietly(DbfHandle& handle) {
  if (handle.file != dos::kNoFile) (void)WritePending(handle);
}

namespace dbf {

Status Flush(DbfHandle& handle) {
  if (handle.file == dos::kNoFile) return {};
  dos::Word code = WritePending(handle);
  if (code != dos::kOk) return Failure(code, PutText(handle));
  return {};
}

Status ReadRecord(DbfHandle& handle, std::int32_t n) {
  if (n < 1 || n > handle.record_count) return InvalidRecord(handle, n, "GetDbfRecord");
  handle.end_flag = false;
  handle.beginning_flag = false;
  DbfBlock& block = handle.block;
  std::int64_t offset = RecordOffset(handle, n);
  std::uint32_t length = handle.record_length;
  bool inside =
      offset >= block.position && offset + length <= block.position + std::int64_t(block.valid);
  if (!inside) {
    if (Status error = Flush(handle); error.failed()) return error;
    if (Status error = EnsureBlock(handle); error.failed()) return error;
    block.valid = 0;
    block.position = offset;
    dos::Word code = dos::SeekFile(handle.file, offset);
    if (code != dos::kOk) {
      handle.end_flag = true;
      return Failure(code, GetText(handle));
    }
    std::uint32_t done = 0;
    code = dos::ReadFile(handle.file, block.data.get(), kBlockSize, &done);
    if (code != dos::kOk) return Failure(code, GetText(handle));
    block.valid = done;
    if (done < length) return Failure(213, GetText(handle));
  }
  if (length > 0)
    std::memcpy(handle.raw_record.data(), block.data.get() + (offset - block.position), length);
  handle.current_record = n;
  return {};
}

Status WriteRecord(DbfHandle& handle, std::int32_t n) {
  if (n < 1) return InvalidRecord(handle, n, "PutDbfRecord");
  if (handle.read_only) return Failure(dos::kAccessDenied, PutText(handle));
  bool append = n > handle.record_count;
  if (append) {
    // dBASE II counts records in 16 bits; a larger count could not be stored.
    std::int32_t limit = handle.dbase2 ? 32767 : INT32_MAX;
    if (handle.record_count >= limit)
      return InvalidRecord(handle, std::int64_t(handle.record_count) + 1, "PutDbfRecord");
    n = handle.record_count + 1;
  }
  if (Status error = EnsureBlock(handle); error.failed()) return error;
  DbfBlock& block = handle.block;
  std::int64_t offset = RecordOffset(handle, n);
  std::uint32_t length = handle.record_length;
  bool fits = offset >= block.position && offset <= block.position + std::int64_t(block.valid) &&
              offset + length <= block.position + std::int64_t(kBlockSize);
  if (!fits) {
    if (Status error = Flush(handle); error.failed()) return error;
    block.position = offset;
    block.valid = 0;
  }
  std::uint32_t at = std::uint32_t(offset - block.position);
  if (length > 0) std::memcpy(block.data.get() + at, handle.raw_record.data(), length);
  if (at + length > block.valid) block.valid = at + length;
  if (HasPending(block)) {
    if (at < block.dirty_from) block.dirty_from = at;
    if (at + length > block.dirty_to) block.dirty_to = at + length;
  } else {
    block.dirty_from = at;
    block.dirty_to = at + length;
  }
  if (append) {
    handle.record_count = n;
    handle.current_record = n;
    handle.state = kDbfAppended;
  } else if (handle.state != kDbfAppended) {
    handle.state = kDbfChanged;
  }
  return {};
}

// Batches go to and from the file in pieces of at most this many bytes
// (whole records), so each count fits the host's 32-bit one.
constexpr std::uint32_t kDirectPiece = 64u << 20;

std::int32_t RecordsPerPiece(const DbfHandle& handle) {
  return std::int32_t(std::max<std::uint32_t>(1, kDirectPiece / handle.record_length));
}

Status ReadRecordsDirect(DbfHandle& handle, std::int32_t first, std::int32_t count,
                         std::uint8_t* out, std::int32_t* done) {
  *done = 0;
  const std::uint32_t length = handle.record_length;
  if (count <= 0 || length == 0 || handle.file == dos::kNoFile) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (Status status = ReadRecord(handle, first + i); status.failed()) return status;
      if (length > 0) std::memcpy(out + std::size_t(i) * length, handle.raw_record.data(), length);
      ++*done;
    }
    return {};
  }
  if (first < 1 || first > handle.record_count) return InvalidRecord(handle, first, "GetDbfRecord");
  handle.end_flag = false;
  handle.beginning_flag = false;
  // The file must hold what the block still has to write.
  if (Status error = Flush(handle); error.failed()) return error;
  const std::int32_t readable =
      std::int32_t(std::min<std::int64_t>(count, std::int64_t(handle.record_count) - first + 1));
  Status status;
  while (*done < readable && status.ok()) {
    const std::int32_t records = std::min(RecordsPerPiece(handle), readable - *done);
    const std::int32_t n = first + *done;
    dos::Word code = dos::SeekFile(handle.file, RecordOffset(handle, n));
    if (code != dos::kOk) {
      handle.end_flag = true;
      status = Failure(code, GetText(handle));
      break;
    }
    std::uint32_t got = 0;
    code = dos::ReadFile(handle.file, out + std::size_t(*done) * length, std::uint32_t(records) * length,
                         &got);
    if (code != dos::kOk) {
      status = Failure(code, GetText(handle));
      break;
    }
    *done += std::int32_t(got / length);
    if (got / length < std::uint32_t(records)) status = Failure(213, GetText(handle));
  }
  // The handle as the last record read whole leaves it.
  if (*done > 0) {
    std::memcpy(handle.raw_record.data(), out + std::size_t(*done - 1) * length, length);
    handle.current_record = first + *done - 1;
  }
  if (status.failed()) return status;
  if (readable < count) return InvalidRecord(handle, std::int64_t(first) + readable, "GetDbfRecord");
  return {};
}

Status ReadRecordsAt(const DbfHandle& handle, std::int32_t first, std::int32_t count,
                     std::uint8_t* out, std::int32_t* done) {
  *done = 0;
  const std::uint32_t length = handle.record_length;
  if (count <= 0) return {};
  // The file alone is read: a table that may have records waiting in its
  // block is not read so.
  if (!handle.read_only || handle.file == dos::kNoFile || length == 0)
    return Failure(dos::kAccessDenied, GetText(handle));
  if (first < 1 || first > handle.record_count) return InvalidRecord(handle, first, "GetDbfRecord");
  const std::int32_t readable =
      std::int32_t(std::min<std::int64_t>(count, std::int64_t(handle.record_count) - first + 1));
  while (*done < readable) {
    const std::int32_t records = std::min(RecordsPerPiece(handle), readable - *done);
    std::uint32_t got = 0;
    const dos::Word code =
        dos::ReadFileAt(handle.file, RecordOffset(handle, first + *done),
                        out + std::size_t(*done) * length, std::uint32_t(records) * length, &got);
    if (code != dos::kOk) return Failure(code, GetText(handle));
    *done += std::int32_t(got / length);
    if (got / length < std::uint32_t(records)) return Failure(213, GetText(handle));
  }
  if (readable < count) return InvalidRecord(handle, std::int64_t(first) + readable, "GetDbfRecord");
  return {};
}

Status AppendRecordsDirect(DbfHandle& handle, const std::uint8_t* bytes, std::int32_t count,
                           std::int32_t* appended) {
  *appended = 0;
  const std::uint32_t length = handle.record_length;
  if (count <= 0) return {};
  // Whatever the direct write cannot stand for goes record by record, with
  // that path's own failures (a read-only table, dBASE II's 16-bit count).
  if (length == 0 || handle.file == dos::kNoFile || handle.read_only || handle.dbase2 ||
      handle.raw_record.size() != length || handle.record_count > INT32_MAX - count) {
    for (std::int32_t i = 0; i < count; ++i) {
      std::memcpy(handle.raw_record.data(), bytes + std::size_t(i) * length, length);
      if (Status status = WriteRecord(handle, handle.record_count + 1); status.failed())
        return status;
      ++*appended;
    }
    return {};
  }
  // Pending records first, so the file's records stay in their order.
  if (Status error = Flush(handle); error.failed()) return error;
  handle.state = kDbfAppended;
  Status status;
  std::int32_t written = 0;
  while (written < count && status.ok()) {
    const std::int32_t records = std::min(RecordsPerPiece(handle), count - written);
    std::uint32_t done = 0;
    const dos::Word code =
        WriteWholeAt(handle.file, RecordOffset(handle, handle.record_count + 1),
                     bytes + std::size_t(written) * length, std::uint32_t(records) * length, &done);
    // Only records wholly in the file are counted, as a failed block write
    // leaves the count.
    const std::int32_t whole = std::int32_t(done / length);
    handle.record_count += whole;
    handle.stored_records = handle.record_count;
    written += whole;
    *appended = written;
    if (code != dos::kOk) status = Failure(code, PutText(handle));
  }
  if (written > 0) {
    std::memcpy(handle.raw_record.data(), bytes + std::size_t(written - 1) * length, length);
    handle.current_record = handle.record_count;
  }
  // The block no longer mirrors the end of the file.
  handle.block.position = 0;
  handle.block.valid = 0;
  return status;
}

std::int32_t AppendRecordsCopied(DbfHandle& source, DbfHandle& target) {
  const std::uint32_t length = source.record_length;
  if (length == 0 || length != target.record_length || source.file == dos::kNoFile ||
      target.file == dos::kNoFile || target.read_only)
    return 0;
  // Both files must hold what the handles know before the host copies.
  if (Flush(source).failed() || Flush(target).failed()) return 0;
  std::uint64_t size = 0;
  if (dos::FileSize(source.file, &size) != dos::kOk) return 0;
  const std::int32_t in_file = RecordsBefore(source, std::int64_t(size));
  const std::int32_t limit = target.dbase2 ? 32767 : INT32_MAX;
  const std::int32_t total = std::min(source.record_count, in_file);
  constexpr std::uint32_t kChunk = 16u << 20;  // bytes between break checks
  const std::int32_t per_chunk = std::int32_t(std::max<std::uint32_t>(1, kChunk / length));
  std::int32_t copied = 0;
  while (copied < total && target.record_count < limit) {
    dos::PollBreak();
    const std::int32_t records = std::min({per_chunk, total - copied, limit - target.record_count});
    const std::uint64_t bytes = std::uint64_t(records) * length;
    std::uint64_t done = 0;
    dos::Word code = dos::CopyFileRange(source.file, RecordOffset(source, copied + 1), target.file,
                                        RecordOffset(target, target.record_count + 1), bytes,
                                        &done);
    const std::int32_t whole = std::int32_t(done / length);
    if (whole > 0) {
      target.record_count += whole;
      target.stored_records = target.record_count;
      target.current_record = target.record_count;
      target.state = kDbfAppended;
      copied += whole;
    }
    if (code != dos::kOk || done != bytes) break;
  }
  // The block no longer mirrors the end of the target.
  target.block.position = 0;
  target.block.valid = 0;
  return copied;
}

namespace {

// What a closed handle holds: no file, no record, fields, slots or block
// (Close after writing, DropDbf without).
void ForgetFile(DbfHandle& handle) {
  handle.file = dos::kNoFile;
  handle.state = kDbfClosed;
  handle.raw_record = {};
  handle.fields = {};
  handle.slots = {};
  handle.block = DbfBlock{};
}

}  // namespace

Status Close(DbfHandle& handle) {
  if (handle.state == kDbfClosed) return {};
  std::string context = "File:  " + handle.name + " [CloseDbf]";
  dos::Word pending = dos::kOk;
  if (handle.file != dos::kNoFile) pending = WritePending(handle);
  dos::Word code = dos::kOk;
  if (handle.state == kDbfChanged || handle.state == kDbfAppended) {
    code = dbf::UpdateHeader(handle).number;
    if (code == dos::kOk && handle.state == kDbfAppended) {
      std::uint8_t mark = 0x1A;
      std::uint32_t done = 0;
      std::int64_t end = std::int64_t(handle.header_length) +
                         std::int64_t(handle.record_count) * handle.record_length;
      code = WriteWholeAt(handle.file, end, &mark, 1, &done);
    }
  }
  if (code == dos::kOk)
    code = dos::CloseFile(handle.file);
  else
    dos::CloseFile(handle.file);
  ForgetFile(handle);
  if (pending != dos::kOk) return Failure(pending, PutText(handle));
  if (code != dos::kOk) return Failure(code, context);
  return {};
}

}  // namespace dbf

void GetDbfRecord(DbfHandle& handle, std::int32_t n) { SignalOnFailure(dbf::ReadRecord(handle, n)); }
void PutDbfRecord(DbfHandle& handle, std::int32_t n) { SignalOnFailure(dbf::WriteRecord(handle, n)); }
void CloseDbf(DbfHandle& handle) {
  support::Errors().number = 0;
  SignalOnFailure(dbf::Close(handle));
}

void DropDbf(DbfHandle& handle) {
  if (handle.file != dos::kNoFile) dos::CloseFile(handle.file);
  dbf::ForgetFile(handle);
}

}  // namespace dbase
