// The decoders on archives from public test suites (checked against
// Info-ZIP's unzip, or the stored CRC-32 where unzip cannot decode), on
// raw deflate streams from zlib, and on damaged and hostile data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "unzip/methods/decoder.h"
#include "unzip/methods/tests/zip_entry.h"

namespace unzip::methods {
namespace {

using testing::Crc32;
using testing::DecodeBytes;
using testing::FirstEntry;
using testing::ZipEntry;

// Runs the decoders on real archives, on streams zlib makes, and on bit streams built by hand, and
// compares status, bytes and CRC-32 with what is expected. The archive table feeds two tests: one
// decodes the entries intact, the other damages copies of them first. Most runs go through
// DecodeBytes, whose reads and writes succeed, so a bad status there comes from the data; the last
// test calls Decode directly with callbacks that fail. Expected bytes come from the generated
// input or from an unzip child process, and the CRC-32 covers what unzip cannot decode.
std::string DataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

ZipEntry Corpus(const std::string& name) {
  const auto entry = FirstEntry(testing::ReadFile(DataPath(name)));
  // EXPECT rather than ASSERT, since ASSERT's plain return does not compile in a function that
  // returns a value. An unusable archive is recorded as a failure and the caller goes on with an
  // empty entry.
  EXPECT_TRUE(entry.has_value()) << name;
  return entry.value_or(ZipEntry{});
}

// What `unzip -p ARCHIVE` writes; nullopt when unzip cannot be run.
std::optional<std::vector<std::uint8_t>> UnzipOracle(const std::string& archive) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = fork();
  // The child sends its standard output into the pipe and becomes unzip. If execlp returns, unzip
  // could not be started; _exit then leaves without running the parent's exit handlers or flushing
  // the copied stdio buffers, and 127 is read below as failure.
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execlp("unzip", "unzip", "-p", archive.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop would never see the end of the data.
  // After a failed fork this also leaves the pipe without a writer, so the loop ends at once.
  close(pipe_ends[1]);
  std::vector<std::uint8_t> output;
  std::uint8_t buffer[4096];
  ssize_t got = 0;
  // Read to the end before waiting: a child with more output than the pipe holds would block in
  // its write while the parent blocked in waitpid.
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    output.insert(output.end(), buffer, buffer + got);
  }
  close(pipe_ends[0]);
  int status = 0;
  // The test for a failed fork comes first because waitpid(-1) would wait for any child. A nonzero
  // exit of unzip also counts as no answer, so partial output is not taken as the expected bytes.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

// Where unzip_decodes is false, only the declared size and the stored CRC-32 vouch for the output.
struct CorpusCase {
  const char* archive;
  bool unzip_decodes;  // Debian's unzip has no Reduce
};

constexpr CorpusCase kCorpus[] = {
    {"zip2-shrink.zip", true},
    {"zip2-reduce.zip", false},
    {"zip2-implode.zip", true},
    {"commons-lorem-ipsum-deflate64.zip", true},
};

TEST(DecodersTest, CorpusArchivesDecodeToUnzipsBytes) {
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(c.archive);
    const ZipEntry entry = Corpus(c.archive);
    ASSERT_TRUE(Decodes(entry.facts.method));
    // Whole pieces, and a byte at a time (every bit boundary at a piece's end).
    for (const std::size_t piece : {std::size_t{65536}, std::size_t{1}}) {
      const auto decoded = DecodeBytes(entry.facts, entry.data, piece);
      ASSERT_EQ(decoded.status, DecodeStatus::kDone);
      EXPECT_EQ(decoded.bytes.size(), entry.facts.uncompressed_size);
      EXPECT_EQ(Crc32(decoded.bytes), entry.crc);
      if (c.unzip_decodes) {
        const auto oracle = UnzipOracle(DataPath(c.archive));
        if (!oracle) GTEST_SKIP() << "unzip cannot be run";
        EXPECT_EQ(decoded.bytes, *oracle);
      }
    }
  }
}

// Raw deflate from zlib is Deflate64 too, as long as it copies no length of
// 258 (which Deflate64 codes otherwise); the inputs here have no long runs.
std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& input, int level,
                                     int strategy) {
  // Negative window bits make zlib write raw deflate, without its header and checksum, over a 32
  // KiB window. The output is sized by deflateBound so that a single Z_FINISH call can reach
  // Z_STREAM_END; total_out then trims it to the bytes written.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::vector<std::uint8_t> output(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return output;
}

std::vector<std::uint8_t> Words(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"church ", "choir ", "vestry ", "hymn ",  "psalm ",
                                       "deacon ", "tithe ", "parish ", "elder ", "sexton\r\n"};
  // mt19937 gives the same sequence on every platform, so a size and seed name the same text
  // everywhere. The 10 below must follow the length of kWords; the last word may run past `size`
  // and is cut by the resize.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> text;
  while (text.size() < size) {
    const std::string word = kWords[random() % 10];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(size);
  return text;
}

std::vector<std::uint8_t> Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(DecodersTest, ZlibDeflateStreamsDecodeAsDeflate64) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> input;
    int level;
    int strategy;
  };
  // Level and strategy choose the block type: Z_FIXED rules out dynamic codes, Z_HUFFMAN_ONLY
  // leaves out copies, and level 0 stores. A stored block holds at most 65535 bytes, so the 150000
  // bytes need at least three.
  const Case cases[] = {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
      {"one byte", {'A'}, 6, Z_DEFAULT_STRATEGY},
      {"text, dynamic blocks", Words(300000, 1), 9, Z_DEFAULT_STRATEGY},
      {"text, fixed codes", Words(70000, 2), 6, Z_FIXED},
      {"text, codes only", Words(70000, 3), 6, Z_HUFFMAN_ONLY},
      {"text, stored blocks", Words(150000, 4), 0, Z_DEFAULT_STRATEGY},
      {"noise", Noise(200000, 5), 9, Z_DEFAULT_STRATEGY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntryFacts facts;
    facts.method = 9;
    facts.uncompressed_size = c.input.size();
    const auto stream = RawDeflate(c.input, c.level, c.strategy);
    facts.compressed_size = stream.size();
    const auto decoded = DecodeBytes(facts, stream, 777);
    ASSERT_EQ(decoded.status, DecodeStatus::kDone);
    EXPECT_EQ(decoded.bytes, c.input);
  }
}

// Every kind of damage ends in kDamaged or, where the data still parses,
// in output whose CRC-32 differs; never in a crash, a hang or more output
// than declared.
TEST(DecodersTest, DamagedDataIsRefusedOrFailsItsCheck) {
  std::vector<std::pair<std::string, ZipEntry>> entries;
  for (const CorpusCase& c : kCorpus) entries.emplace_back(c.archive, Corpus(c.archive));
  {
    ZipEntry deflated;
    const auto text = Words(100000, 6);
    deflated.data = RawDeflate(text, 9, Z_DEFAULT_STRATEGY);
    // Method, flags, uncompressed size, compressed size. The data must already be filled in, as
    // its length is taken here.
    deflated.facts = {9, 0, text.size(), deflated.data.size()};
    deflated.crc = Crc32(text);
    entries.emplace_back("zlib stream", deflated);
  }
  for (const auto& [name, entry] : entries) {
    const std::size_t size = entry.data.size();
    std::vector<std::pair<std::string, ZipEntry>> damaged;
    for (const std::size_t keep :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, size / 2, size - 2, size - 1}) {
      // Only the data shrinks; facts.compressed_size still declares the full length, so the input
      // ends before its declared end.
      ZipEntry cut = entry;
      cut.data.resize(keep);
      damaged.emplace_back("cut to " + std::to_string(keep), cut);
    }
    // (The last byte's high bits may be padding: only its lowest is flipped.)
    const std::pair<std::size_t, int> flips[] = {
        {0, 0}, {0, 5}, {3, 0}, {3, 5}, {size / 7, 2}, {size / 3, 7}, {size / 2, 4}, {size - 1, 0}};
    for (const auto& [at, bit] : flips) {
      ZipEntry flipped = entry;
      flipped.data[at] ^= static_cast<std::uint8_t>(1u << bit);
      damaged.emplace_back("bit " + std::to_string(bit) + " of byte " + std::to_string(at),
                           flipped);
    }
    ZipEntry longer = entry;
    ++longer.facts.uncompressed_size;
    damaged.emplace_back("declared a byte longer", longer);
    // Both endings are possible here: Unshrink returns kDone when the shorter size falls between
    // two strings, leaving a CRC-32 mismatch, and kDamaged when it falls inside one, because Put
    // refuses the byte past the limit.
    ZipEntry shorter = entry;
    --shorter.facts.uncompressed_size;
    damaged.emplace_back("declared a byte shorter", shorter);

    for (const auto& [how, bad] : damaged) {
      SCOPED_TRACE(name + ", " + how);
      const auto decoded = DecodeBytes(bad.facts, bad.data);
      EXPECT_LE(decoded.bytes.size(), bad.facts.uncompressed_size);
      if (decoded.status == DecodeStatus::kDone) {
        // Compared with the intact entry's CRC-32, so a damaged stream that still parses must not
        // reproduce the original bytes.
        EXPECT_NE(Crc32(decoded.bytes), entry.crc);
      } else {
        EXPECT_EQ(decoded.status, DecodeStatus::kDamaged);
      }
    }
  }
}

// Writes values least significant bit first, as the methods read them.
class Bits {
 public:
  // A new zero byte starts whenever used_ reaches a multiple of 8, so values run across byte ends
  // and the unused high bits stay zero. Put('a', 9).Put(256, 9) gives 0x61, 0x00, 0x02: bit 8 of
  // the second value is the eighteenth bit written.
  Bits& Put(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((value >> i) & 1) << (used_ % 8));
      ++used_;
    }
    return *this;
  }
  // A Huffman code, its first bit the highest.
  Bits& PutCode(std::uint32_t code, unsigned count) {
    // Put keeps only the lowest bit of each shifted value. PutCode(1, 7) writes six zeros, then a
    // one.
    for (unsigned i = count; i-- > 0;) Put(code >> i, 1);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  unsigned used_ = 0;
};

// Follower sets all empty: Reduce's bytes then come as plain 8-bit values.
Bits NoFollowers() {
  Bits bits;
  // Each set is just a 6-bit count of 0, so the sets take 1536 bits, or 192 bytes, and the coded
  // data starts on a byte boundary.
  for (int set = 0; set < 256; ++set) bits.Put(0, 6);
  return bits;
}

// A tree of `values` values, all of one bit length (a complete tree when
// the count is that power of two).
Bits& FlatTree(Bits& bits, unsigned values, unsigned length) {
  // The first byte is the number of bytes that follow, less one. Each of those holds a repeat
  // count less one in its high half and a length less one in its low half: 64 values of 6 bits
  // give 3, then 0xF5 four times. `values` must be a multiple of 16, and at least 16.
  bits.Put(values / 16 - 1, 8);
  for (unsigned i = 0; i < values / 16; ++i) bits.Put(0xF0 | (length - 1), 8);
  return bits;
}

TEST(DecodersTest, HostileStreamsAreDamage) {
  struct Case {
    const char* what;
    std::uint16_t method;
    std::uint16_t flags;
    std::uint64_t size;
    Bits bits;
  };
  Bits two_trees;
  FlatTree(FlatTree(two_trees, 64, 6), 64, 6);
  // Each stream breaks one rule. Code 300 fails because next_free() is still 257 after the first
  // code, and 257 as first code fails because there is no previous string. Four widenings lead
  // from 9 to 13 bits, each pair written at the size then in force, and the fifth is refused. The
  // tree counts come to 16, and to 4 * 16 + 1 = 65; 64 codes of one bit cannot exist, as one bit
  // holds two.
  Case cases[] = {
      {"shrink: control code then 3", 1, 0, 5, Bits().Put('a', 9).Put(256, 9).Put(3, 9)},
      {"shrink: code not yet defined", 1, 0, 5, Bits().Put('a', 9).Put(300, 9)},
      {"shrink: first code refers back", 1, 0, 5, Bits().Put(257, 9)},
      {"shrink: widened past 13 bits", 1, 0, 5,
       Bits()
           .Put(256, 9)
           .Put(1, 9)
           .Put(256, 10)
           .Put(1, 10)
           .Put(256, 11)
           .Put(1, 11)
           .Put(256, 12)
           .Put(1, 12)
           .Put(256, 13)
           .Put(1, 13)},
      {"reduce: a follower set of 33", 2, 0, 5, Bits().Put(33, 6)},
      {"reduce: data ends early", 5, 0, 5, NoFollowers().Put('a', 8)},
      {"implode: tree counts short of 64", 6, 0, 5, Bits().Put(0, 8).Put(0xF5, 8)},
      {"implode: tree counts past 64", 6, 0, 5,
       Bits().Put(4, 8).Put(0xF5, 8).Put(0xF5, 8).Put(0xF5, 8).Put(0xF5, 8).Put(0x05, 8)},
      {"implode: more codes than 16 bits hold", 6, 0, 5,
       Bits().Put(3, 8).Put(0xF0, 8).Put(0xF0, 8).Put(0xF0, 8).Put(0xF0, 8)},
      {"implode: data ends early", 6, 0, 5, std::move(Bits(two_trees).Put(1, 1).Put('a', 8))},
      {"deflate64: block type 3", 9, 0, 5, Bits().Put(7, 3)},
      {"deflate64: stored length unconfirmed", 9, 0, 1,
       Bits().Put(1, 3).Put(0, 5).Put(1, 16).Put(0, 16).Put('a', 8)},
      {"deflate64: copy before the start", 9, 0, 5,
       // fixed codes: literal 'a' (8 bits: 0x30 + 0x61), length 3 (code 257, 7 bits: 1), distance 2
       Bits().Put(3, 3).PutCode(0x30 + 'a', 8).PutCode(1, 7).PutCode(1, 5)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EntryFacts facts{c.method, c.flags, c.size, c.bits.bytes().size()};
    EXPECT_EQ(DecodeBytes(facts, c.bits.bytes()).status, DecodeStatus::kDamaged);
  }
}

TEST(DecodersTest, EmptyEntries) {
  const std::vector<std::uint8_t> nothing;
  // Unshrink's loop does not run at size 0, but Unreduce reads its follower sets before it looks
  // at the size, so for methods 2 and 5 the loop condition alone does not give kDone.
  for (const std::uint16_t method :
       {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{5}, std::uint16_t{6}}) {
    EXPECT_EQ(DecodeBytes({method, 6, 0, 0}, nothing).status, DecodeStatus::kDone) << method;
  }
  // Deflate64 still needs its last block.
  EXPECT_EQ(DecodeBytes({9, 0, 0, 0}, nothing).status, DecodeStatus::kDamaged);
  // A last block with fixed codes (bits 1, then type 1) and the 7-bit end code of zeros: 10 bits,
  // hence two bytes.
  EXPECT_EQ(DecodeBytes({9, 0, 0, 2}, {0x03, 0x00}).status, DecodeStatus::kDone);
}

TEST(DecodersTest, ReaderAndWriterFailuresAreTheirs) {
  const ZipEntry entry = Corpus("zip2-implode.zip");
  std::size_t calls = 0;
  const ReadCompressed failing_read = [&](std::uint8_t* buffer,
                                          std::size_t size) -> std::ptrdiff_t {
    // The first call succeeds, so the failure comes in the middle of decoding. A negative result
    // must surface as kReadFailed, apart from 0, which means the data has ended.
    if (calls++ > 0) return -1;
    const std::size_t count = std::min<std::size_t>(size, 100);
    std::memcpy(buffer, entry.data.data(), count);
    return static_cast<std::ptrdiff_t>(count);
  };
  const WriteDecoded writer = [](const std::uint8_t*, std::size_t) { return true; };
  EXPECT_EQ(Decode(entry.facts, failing_read, writer), DecodeStatus::kReadFailed);

  std::size_t next = 0;
  const ReadCompressed read = [&](std::uint8_t* buffer, std::size_t size) -> std::ptrdiff_t {
    const std::size_t count = std::min(size, entry.data.size() - next);
    std::memcpy(buffer, entry.data.data() + next, count);
    next += count;
    return static_cast<std::ptrdiff_t>(count);
  };
  const WriteDecoded refusing = [](const std::uint8_t*, std::size_t) { return false; };
  EXPECT_EQ(Decode(entry.facts, read, refusing), DecodeStatus::kWriteStopped);

  EntryFacts stored = entry.facts;
  // Stored (0) and deflate (8) are among the methods turned down. `read` has already been advanced
  // by the run above, which does not matter as kUnsupported is expected whatever the data.
  for (const int method : {0, 7, 8, 10, 12, 14, 99}) {
    stored.method = static_cast<std::uint16_t>(method);
    EXPECT_FALSE(Decodes(stored.method));
    EXPECT_EQ(Decode(stored, read, writer), DecodeStatus::kUnsupported);
  }
}

}  // namespace
}  // namespace unzip::methods
