/*
 * Decodes the raw data of one archive entry and hands the result piece by piece to the caller's
 * write function. DecodeEntry picks the way by method: stored data is copied, Deflate goes to
 * zlib, the methods our own decoders know go to them, and the rest goes to libarchive. Each way
 * reads through RawData and ends in a DataStatus. The reason in `why` is set when the status is
 * kDamaged and left alone when the writer stopped. The input and output buffers are shared by all
 * entries, so one entry must be finished before the next begins.
 */
#include "unzip/entry_data.h"

#include <archive.h>
#include <archive_entry.h>

#include "unzip/archive_library.h"
#include "unzip/zlib_library.h"

#include <array>
#include <vector>

namespace unzip {
namespace {

constexpr std::size_t kPiece = 256 * 1024;

// The pieces read and decoded, made once for the run: an archive of many
// small entries must not pay for them entry by entry.
struct Pieces {
  // The vectors are made at full size because their size() is passed on as the room available.
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kPiece);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kPiece);
};

// Made at first use and never freed. What a write function receives may lie in these buffers, so
// it must use the bytes before it returns; the next piece overwrites them.
Pieces& ThePieces() {
  static auto* pieces = new Pieces;
  return *pieces;
}

struct MethodRow {
  std::uint16_t method;
  const char* name;
};
// Method 7 has no row, so MethodName gives just "7" for it, against "Deflate (8)" for 8.
constexpr MethodRow kMethodNames[] = {
    {0, "stored"},    {1, "Shrink"},     {2, "Reduce (factor 1)"}, {3, "Reduce (factor 2)"},
    {4, "Reduce (factor 3)"}, {5, "Reduce (factor 4)"}, {6, "Implode"},  {8, "Deflate"},
    {9, "Deflate64"}, {12, "bzip2"},     {14, "LZMA"},  {93, "zstd"},  {95, "XZ"},
    {98, "PPMd"},     {99, "AES encryption"},
};

// A negative read is a failure and 0 is the end of the data; an empty entry is therefore done
// without a single write.
DataStatus Stored(RawData& raw, const methods::WriteDecoded& write, std::string* why) {
  std::vector<std::uint8_t>& buffer = ThePieces().in;
  for (;;) {
    const std::ptrdiff_t got = raw.Read(buffer.data(), buffer.size());
    if (got < 0) {
      *why = "the archive cannot be read";
      return DataStatus::kDamaged;
    }
    if (got == 0) return DataStatus::kDone;
    if (!write(buffer.data(), static_cast<std::size_t>(got))) return DataStatus::kWriteStopped;
  }
}

DataStatus Inflated(RawData& raw, const methods::WriteDecoded& write, std::string* why) {
  const ZlibLibrary* zlib = LoadZlibLibrary();
  if (zlib == nullptr) {
    *why = std::string("Deflate needs ") + kZlibLibraryName + ", which is not installed";
    return DataStatus::kDamaged;
  }
  // Zeroed fields make zlib use its own allocator, and avail_in at 0 makes the first pass of the
  // loop read input.
  z_stream stream{};
  // Negative window bits select raw Deflate data, without the zlib header and checksum, which is
  // how a ZIP entry holds it. The version and structure size are what the inflateInit2 macro would
  // pass.
  if (zlib->inflate_start(&stream, -MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof stream)) !=
      Z_OK) {
    *why = "not enough memory";
    return DataStatus::kDamaged;
  }
  std::vector<std::uint8_t>& in = ThePieces().in;
  std::vector<std::uint8_t>& out = ThePieces().out;
  DataStatus status = DataStatus::kDone;
  int result = Z_OK;
  // zlib may still hold output when a call filled the piece: more input is
  // asked for only once a call left room in it.
  bool piece_filled = false;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0 && !piece_filled) {
      const std::ptrdiff_t got = raw.Read(in.data(), in.size());
      // Running out of input is an error here, because the loop ends by itself once zlib has seen
      // the end of the stream.
      if (got <= 0) {
        *why = got < 0 ? "the archive cannot be read" : "the deflated data ends early";
        status = DataStatus::kDamaged;
        break;
      }
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    result = zlib->inflate_step(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR only means that no progress was possible. If a call uses up the input and
    // exactly fills the piece, the next call is made without input and may return it; the piece
    // then has room left, so the following pass reads more.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      *why = std::string("bad deflated data: ") + (stream.msg ? stream.msg : "unreadable");
      status = DataStatus::kDamaged;
      break;
    }
    piece_filled = stream.avail_out == 0;
    // What was made is the room that is gone: with 162144 of the 262144 bytes left, 100000 are
    // written.
    const std::size_t made = out.size() - stream.avail_out;
    if (made > 0 && !write(out.data(), made)) {
      status = DataStatus::kWriteStopped;
      break;
    }
  }
  // The loop is left by break and not by return, so that every outcome after a successful start
  // frees zlib's state here.
  zlib->inflate_end(&stream);
  return status;
}

DataStatus ByDosDecoder(const ZipEntry& entry, RawData& raw, const methods::WriteDecoded& write,
                        std::string* why) {
  methods::EntryFacts facts;
  facts.method = entry.method;
  facts.flags = entry.flags;
  facts.uncompressed_size = entry.uncompressed_size;
  facts.compressed_size = entry.compressed_size;
  const methods::DecodeStatus status = methods::Decode(
      facts, [&raw](std::uint8_t* buffer, std::size_t size) { return raw.Read(buffer, size); },
      write);
  // Done and stopped map straight across; the other results set their reason and leave the switch
  // for the common kDamaged below.
  switch (status) {
    case methods::DecodeStatus::kDone: return DataStatus::kDone;
    case methods::DecodeStatus::kWriteStopped: return DataStatus::kWriteStopped;
    case methods::DecodeStatus::kReadFailed: *why = "the archive cannot be read"; break;
    case methods::DecodeStatus::kDamaged:
      *why = "bad " + MethodName(entry.method) + " data";
      break;
    case methods::DecodeStatus::kUnsupported:
      *why = "unsupported compression method " + MethodName(entry.method);
      break;
  }
  return DataStatus::kDamaged;
}

// libarchive is handed a one-entry stream: a local header made here from
// the central directory's facts (so that a data descriptor, a prefix or a
// name it cannot convert never matter), then the entry's raw data.
class OneEntryStream {
 public:
  OneEntryStream(const ArchiveLibrary& library, const ZipEntry& entry, RawData& raw)
      : library_(library), raw_(raw), data_(ThePieces().in) {
    // ZIP numbers are stored low byte first: 0x1234 becomes 34 12, and put32 writes its low half
    // first for the same reason.
    auto put16 = [this](unsigned v) {
      header_.push_back(static_cast<std::uint8_t>(v));
      header_.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    // The test is >= because 0xFFFFFFFF in a 32-bit size field is itself the mark that the real
    // size is in the zip64 field.
    const bool zip64 = entry.compressed_size >= 0xFFFFFFFF || entry.uncompressed_size >= 0xFFFFFFFF;
    put32(0x04034b50);
    put16(zip64 ? 45 : 20);
    // The other flag bits are kept, since some tell the decoder how the data was packed.
    put16(entry.flags & ~(1u << 3 | 1u << 11));  // sizes known, and a name of plain ASCII
    put16(entry.method);
    put16(entry.dos_time);
    put16(entry.dos_date);
    put32(entry.crc32);
    put32(zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.compressed_size));
    put32(zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.uncompressed_size));
    put16(1);               // the name "X"
    // The field takes 20 bytes: 2 for its tag, 2 for its length and 16 for two 64-bit sizes. The
    // whole header is thus 30 + 1 = 31 bytes, or 51 with it.
    put16(zip64 ? 20 : 0);  // the zip64 field
    header_.push_back('X');
    if (zip64) {
      put16(0x0001);
      put16(16);
      // The uncompressed size comes first here, the reverse of the order in the fixed part of the
      // header.
      put32(static_cast<std::uint32_t>(entry.uncompressed_size));
      put32(static_cast<std::uint32_t>(entry.uncompressed_size >> 32));
      put32(static_cast<std::uint32_t>(entry.compressed_size));
      put32(static_cast<std::uint32_t>(entry.compressed_size >> 32));
    }
  }

  // libarchive calls this whenever it wants more input. The first call gives the header, later
  // ones the raw data, and 0 ends the stream. The block must stay valid until the next call, which
  // is why both buffers outlive this function.
  static la_ssize_t Read(struct archive* archive, void* self, const void** block) {
    auto* stream = static_cast<OneEntryStream*>(self);
    if (!stream->header_sent_) {
      stream->header_sent_ = true;
      *block = stream->header_.data();
      return static_cast<la_ssize_t>(stream->header_.size());
    }
    const std::ptrdiff_t got = stream->raw_.Read(stream->data_.data(), stream->data_.size());
    if (got < 0) {
      // The message is stored in the archive so that LibraryProblem finds it when the failed call
      // returns.
      stream->library_.set_error(archive, EIO, "the archive cannot be read");
      return -1;
    }
    *block = stream->data_.data();
    return got;
  }

 private:
  const ArchiveLibrary& library_;
  RawData& raw_;
  std::vector<std::uint8_t> header_;
  // Borrowed from the shared pieces, like the other references here; only the header belongs to
  // this object.
  std::vector<std::uint8_t>& data_;
  bool header_sent_ = false;
};

// libarchive's messages, without the line end some of them carry.
std::string LibraryProblem(const ArchiveLibrary& library, struct archive* archive) {
  // The library may have no message to give, so a general text stands in for a null pointer.
  const char* text = library.error_string(archive);
  std::string why = text != nullptr ? text : "unreadable data";
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
    why.pop_back();
  return why;
}

DataStatus ByLibarchive(const ZipEntry& entry, RawData& raw, const methods::WriteDecoded& write,
                        std::string* why) {
  // An entry that declares no bytes is an empty file (its CRC-32 says
  // whether it is): libarchive's LZMA reader refuses a stream of nothing.
  if (entry.uncompressed_size == 0) return DataStatus::kDone;
  const ArchiveLibrary* library = LoadArchiveLibrary();
  if (library == nullptr) {
    *why = MethodName(entry.method) + " needs " + kArchiveLibraryName + ", which is not installed";
    return DataStatus::kDamaged;
  }
  // The archive keeps a pointer to this stream, so the stream must live until read_free.
  OneEntryStream stream(*library, entry, raw);
  struct archive* archive = library->read_new();
  if (archive == nullptr) {
    *why = "not enough memory";
    return DataStatus::kDamaged;
  }
  library->support_format_zip_streamable(archive);
  DataStatus status = DataStatus::kDone;
  struct archive_entry* header = nullptr;
  // The header is asked for only if the opening succeeded; either failure skips the loop below and
  // still reaches read_free.
  if (library->read_open(archive, &stream, nullptr, OneEntryStream::Read, nullptr) != ARCHIVE_OK ||
      library->read_next_header(archive, &header) != ARCHIVE_OK) {
    *why = LibraryProblem(*library, archive);
    status = DataStatus::kDamaged;
  }
  // The number of bytes passed to the writer so far, to be compared with the offset of each block.
  std::int64_t position = 0;
  const std::array<std::uint8_t, 4096> zeros{};
  while (status == DataStatus::kDone) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int result = library->read_data_block(archive, &block, &size, &offset);
    if (result == ARCHIVE_EOF) break;
    // The writer only appends, so a block that starts before the position cannot be placed and
    // counts as damage.
    if (result != ARCHIVE_OK || offset < position) {
      *why = LibraryProblem(*library, archive);
      status = DataStatus::kDamaged;
      break;
    }
    // A gap the library leaves (sparse output) is zeros.
    while (position < offset && status == DataStatus::kDone) {
      // With the position at 1000 and a block at 10000, the gap of 9000 is written as 4096, 4096
      // and 808 zeros.
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(offset - position, static_cast<std::int64_t>(zeros.size())));
      if (!write(zeros.data(), n)) status = DataStatus::kWriteStopped;
      position += static_cast<std::int64_t>(n);
    }
    if (status == DataStatus::kDone && size > 0 &&
        !write(static_cast<const std::uint8_t*>(block), size)) {
      status = DataStatus::kWriteStopped;
    }
    position = offset + static_cast<std::int64_t>(size);
  }
  library->read_free(archive);
  return status;
}

}  // namespace

std::string MethodName(std::uint16_t method) {
  for (const MethodRow& row : kMethodNames) {
    if (row.method == method) return std::string(row.name) + " (" + std::to_string(method) + ")";
  }
  return std::to_string(method);
}

// RawData is given the start and the compressed size of the entry, the part of the archive to be
// read. Methods unknown to our own decoders, even those without a name in the table, end up with
// libarchive, whose refusal becomes the reason.
DataStatus DecodeEntry(ZipArchive& archive, const ZipEntry& entry, std::uint64_t data_offset,
                       const methods::WriteDecoded& write, std::string* why) {
  RawData raw(archive, data_offset, entry.compressed_size);
  switch (entry.method) {
    case 0: return Stored(raw, write, why);
    case 8: return Inflated(raw, write, why);
    default: break;
  }
  if (methods::Decodes(entry.method)) return ByDosDecoder(entry, raw, write, why);
  return ByLibarchive(entry, raw, write, why);
}

}  // namespace unzip
