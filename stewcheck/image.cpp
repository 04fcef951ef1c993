// The blocks of stewcheck's image as bytes.
#include "stewcheck/image.h"

#include <cstring>
#include <stdexcept>

namespace stewcheck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a small program's memory image byte by byte and reads results back out of it. LayoutFor
// sizes the blocks with the same builders LayImage copies from, so the two agree. The environment
// block is needed first, since its size goes into the layout, then an image of at least
// layout.size bytes. Blocks start on multiples of 16 because the header refers to them by segment,
// offset / 16. CharacterValue follows a variable from its slot through its directory entry to its
// text.
constexpr std::uint8_t kCharacterType = 0x40;
constexpr std::uint8_t kNumericType = 0x80;
constexpr std::uint8_t kExpressionType = 0x40;  // the call names the kind, not this byte

// Expression items.
constexpr std::uint8_t kEqual = 7;
constexpr std::uint8_t kLen = 0x22;
constexpr std::uint8_t kTrim = 0x40;
constexpr std::uint8_t kUpper = 0x42;
constexpr std::uint8_t kEndItem = 0xFF;

const char kRefusalText[] = "This is not a Stewardship File !!!";
const char kMemoRefusalText[] = " has memo fields, whose text would be lost. Nothing was changed.";
const char kWorkFileLeftText[] =
    "ME.XYZ is left from an earlier run, whose table is whole: delete it, run again.";
const char kBusyRefusalText[] =
    "Another program is working in this directory; nothing was changed. Run again when it is done.";
const char kTemplateRefusalText[] = "DEFAULT.HLP is no plain file that can be read; nothing was changed.";

std::size_t RoundUp16(std::size_t n) { return (n + 15) / 16 * 16; }

void PutWord(Bytes& out, std::uint16_t word) {
  out.push_back(static_cast<std::uint8_t>(word & 0xFF));
  out.push_back(static_cast<std::uint8_t>(word >> 8));
}

void SetWord(std::uint8_t* at, std::uint16_t word) {
  at[0] = static_cast<std::uint8_t>(word & 0xFF);
  at[1] = static_cast<std::uint8_t>(word >> 8);
}

std::uint16_t GetWord(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Appends records in order and checks that each lands at its listed offset.
class ConstantWriter {
 public:
  // The length byte counts the text and its NULs, so together they may not pass 255: "ME.XYZ" is
  // stored as 40h, 7, six characters and a NUL, 9 bytes in all.
  void Character(Constant at, std::string_view text, int extra_nuls = 0) {
    Start(at);
    block_.push_back(kCharacterType);
    block_.push_back(static_cast<std::uint8_t>(text.size() + 1 + extra_nuls));
    block_.insert(block_.end(), text.begin(), text.end());
    block_.insert(block_.end(), 1 + extra_nuls, 0);
  }
  void Numeric(Constant at, double value, std::uint8_t width) {
    Start(at);
    block_.push_back(kNumericType);
    block_.push_back(width);
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);  // the host is little-endian, as the format
    block_.insert(block_.end(), bytes, bytes + 8);
  }
  // An expression record: its items, the end item and one byte 00h.
  void Expression(Constant at, const Bytes& items) {
    Start(at);
    block_.push_back(kExpressionType);
    // The count covers the end item and the final 00h: the 14 bytes of TypedNameItems give 16.
    block_.push_back(static_cast<std::uint8_t>(items.size() + 2));
    block_.insert(block_.end(), items.begin(), items.end());
    block_.push_back(kEndItem);
    block_.push_back(0);
  }
  void Fill(Constant at) {
    Start(at);
    block_.resize(RoundUp16(block_.size()), 0);
  }
  Bytes Take() {
    block_.resize(RoundUp16(block_.size()), 0);
    return std::move(block_);
  }

 private:
  void Start(Constant at) {
    // Expression items refer to constants by these offsets, so a text changed in length makes the
    // next record throw until the offsets listed after it are moved too. The first two records
    // take 9 and 10 bytes, so the third must be listed at 19.
    if (block_.size() != at) throw std::logic_error("constant record off its offset");
  }
  Bytes block_;
};

// One-argument function call: 02h, function, argument, result.
void Function(Bytes& items, std::uint8_t function, OperandKind kind, std::uint16_t argument,
              Variable result) {
  items.push_back(2);
  items.push_back(function);
  items.push_back(kind);
  PutWord(items, argument);
  PutWord(items, result);
}

void Operator(Bytes& items, std::uint8_t op, OperandKind kind1, std::uint16_t operand1,
              OperandKind kind2, std::uint16_t operand2, Variable result) {
  items.push_back(0);
  items.push_back(op);
  items.push_back(kind1);
  PutWord(items, operand1);
  items.push_back(kind2);
  PutWord(items, operand2);
  PutWord(items, result);
}

// TRIM(UPPER(FNAME)) into TEMP01.
Bytes TypedNameItems() {
  Bytes items;
  Function(items, kUpper, kVariableOperand, kFName, kTemp00);
  Function(items, kTrim, kVariableOperand, kTemp00, kTemp01);
  return items;
}

// TRIM(UPPER(FNAME)) = the constant.
Bytes TypedNameIs(Constant name) {
  // The constant must be in upper case without trailing blanks, as only the typed name is
  // converted: "codes.dbf " matches CODES.DBF. The result goes to TEMP02 because TEMP00 and TEMP01
  // hold the steps before it.
  Bytes items = TypedNameItems();
  Operator(items, kEqual, kVariableOperand, kTemp01, kConstantOperand, name, kTemp02);
  return items;
}

}  // namespace

Bytes ConstantBlock() {
  ConstantWriter w;
  w.Character(kWorkFileName, "ME.XYZ");
  w.Character(kMeFileName, "ME1.DBF");
  w.Character(kPrompt, "Enter File Name : ");
  w.Numeric(kZero, 0.0, 1);
  Bytes is_empty;
  Function(is_empty, kLen, kVariableOperand, kFName, kTemp00);
  Operator(is_empty, kEqual, kVariableOperand, kTemp00, kConstantOperand, kZero, kTemp01);
  w.Expression(kNameIsEmpty, is_empty);
  w.Character(kMembrshp, "MEMBRSHP.DBF");
  w.Expression(kIsMembrshp, TypedNameIs(kMembrshp));
  w.Character(kRefusal, kRefusalText);
  w.Character(kSystem, "SYSTEM.DBF");
  w.Expression(kIsSystem, TypedNameIs(kSystem));
  w.Character(kRefusalSystem, kRefusalText);
  w.Character(kCodes, "CODES.DBF");
  w.Expression(kIsCodes, TypedNameIs(kCodes));
  w.Character(kRefusalCodes, kRefusalText);
  w.Character(kTemplate, "DEFAULT.HLP");
  w.Character(kDelWorkFile, "DEL ME.XYZ\r", 1);
  w.Character(kDelWorkTable, "DEL STW-WORK.DBF\r", 1);
  w.Fill(kOriginalEnd);
  w.Expression(kTypedName, TypedNameItems());
  w.Character(kMemoRefusal, kMemoRefusalText);
  w.Character(kWorkFileWarning, kWorkFileLeftText);
  w.Character(kBusyRefusal, kBusyRefusalText);
  w.Character(kTemplateRefusal, kTemplateRefusalText);
  return w.Take();
}

// Two-byte slots come first, then 16-byte entries from kFirstEntry on. A slot holds its entry's
// distance from kFirstEntry: FNAME, slot 32 and entry 30, has 480 at byte 64.
Bytes VariableDirectory() {
  struct Named {
    const char* name;
    int slot;
    int entry;
  };
  // The program's own variables come after the 30 temporaries.
  constexpr Named kNamed[] = {{"FNAME", 32, 30}, {"MEFILE", 31, 31}, {"WRKFILE", 30, 32}};
  constexpr int kTemporaries = 30;
  constexpr std::size_t kEntrySize = 16;

  Bytes dir(kFirstEntry + kVariableCount * kEntrySize, 0);
  auto entry_at = [&](int entry) { return dir.data() + kFirstEntry + entry * kEntrySize; };
  auto fill_entry = [&](int slot, int entry, std::string_view name, bool named) {
    SetWord(dir.data() + slot * 2, static_cast<std::uint16_t>(entry * kEntrySize));
    // Bytes 0-9 hold the name padded with blanks, 10-11 the reference or value offset, 12 the
    // type, 13-14 the length and 15 whether it is named. A name over 10 characters would spill
    // into the fields behind it.
    std::uint8_t* e = entry_at(entry);
    std::memset(e, ' ', 10);
    std::memcpy(e, name.data(), name.size());
    SetWord(e + 10, static_cast<std::uint16_t>(slot * 2));  // its own reference until a value
    e[12] = 0;                                              // no value yet
    SetWord(e + 13, 0);
    e[15] = named ? 1 : 0;
  };
  for (int slot = 0; slot < kTemporaries; ++slot) {
    // The last character simply counts on from '0': slot 10 gives ':' and slot 29 'M'. The array
    // has no NUL, so its size is passed along.
    const char name[] = {'\x05', 'T', 'E', 'M', 'P', '0', static_cast<char>('0' + slot)};
    fill_entry(slot, slot, std::string_view(name, sizeof name), false);
  }
  for (const Named& n : kNamed) fill_entry(n.slot, n.entry, n.name, true);
  return dir;
}

Bytes HeaderBlock() {
  // Only the part below the value area, which starts empty; LayoutFor leaves kSegmentBytes for
  // both. The three segment words stay 0 until LayImage fills them in.
  Bytes header(kValueAreaTop, 0);
  SetWord(&header[int53::kFirstEntry], kFirstEntry);
  SetWord(&header[int53::kValueTop], kValueAreaTop);
  SetWord(&header[int53::kEntryCount], kVariableCount);
  SetWord(&header[int53::kAbsenceMessage], kAbsenceMessageAt);
  header[int53::kProcedureNumber] = 1;
  header[int53::kProgramNumber] = 0;
  SetWord(&header[int53::kLineNumber], 0);
  SetWord(&header[int53::kRunTimeWord], 0);
  const std::string_view message = "dBFast/DOS not active$";
  std::memcpy(&header[kAbsenceMessageAt], message.data(), message.size());
  return header;
}

// Each string keeps its NUL and one more zero ends the list: "A=1" and "B=2" give 4 + 4 + 1 = 9
// bytes. A null or empty list gives a single zero.
Bytes EnvironmentBlock(const char* const* environment) {
  Bytes block;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    block.insert(block.end(), *entry, *entry + std::strlen(*entry));
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

Layout LayoutFor(std::size_t environment_bytes) {
  constexpr std::size_t kCodeStandIn = 16;
  constexpr std::size_t kStack = 32;
  Layout layout;
  // With 16 bytes of code and 32 of stack, the constants start at 48, segment 3. ConstantBlock
  // comes already padded; the directory does not and is rounded here.
  layout.code = 0;
  layout.stack = layout.code + kCodeStandIn;
  layout.constants = layout.stack + kStack;
  layout.directory = layout.constants + ConstantBlock().size();
  layout.header = layout.directory + RoundUp16(VariableDirectory().size());
  layout.environment = layout.header + kSegmentBytes;
  layout.size = layout.environment + RoundUp16(environment_bytes);
  return layout;
}

// The environment must be the bytes whose count went into LayoutFor. The stack and the value area
// are not written and keep what the image held.
void LayImage(std::span<std::uint8_t> image, const Layout& layout,
              std::span<const std::uint8_t> environment) {
  if (image.size() < layout.size) throw std::logic_error("image smaller than its layout");
  // The code stand-in: the program's calls are made by the host code; the
  // block only marks its place (INT 53h, RETF).
  const std::uint8_t code[] = {0xCD, 0x53, 0xCB};
  std::memcpy(&image[layout.code], code, sizeof code);
  auto lay = [&](std::size_t at, const Bytes& block) {
    std::memcpy(&image[at], block.data(), block.size());
  };
  lay(layout.constants, ConstantBlock());
  lay(layout.directory, VariableDirectory());
  lay(layout.header, HeaderBlock());
  std::memcpy(&image[layout.environment], environment.data(), environment.size());
  // Has to follow the copying of the header block, whose zeros would wipe these words out.
  std::uint8_t* header = &image[layout.header];
  auto segment = [](std::size_t at) { return static_cast<std::uint16_t>(at / 16); };
  SetWord(header + int53::kConstantSegment, segment(layout.constants));
  SetWord(header + int53::kDirectorySegment, segment(layout.directory));
  SetWord(header + int53::kEnvironmentSegment, segment(layout.environment));
}

std::optional<std::string> CharacterValue(std::span<const std::uint8_t> image, const Layout& layout,
                                          Variable variable) {
  constexpr std::size_t kEntrySize = 16;
  if (image.size() < layout.size) return std::nullopt;
  const std::uint8_t* dir = &image[layout.directory];
  // A Variable is the byte position of its slot, so it is added without doubling.
  const std::size_t entry = kFirstEntry + GetWord(dir + variable);
  if (entry + kEntrySize > layout.header - layout.directory) return std::nullopt;
  const std::uint8_t* e = dir + entry;
  // The high four bits give the kind; the 0 of an entry without a value fails here as well.
  if ((e[12] >> 4) != (kCharacterType >> 4)) return std::nullopt;
  const std::size_t offset = GetWord(e + 10);
  const std::size_t length = GetWord(e + 13);  // with its NUL
  // The offset counts from the header and must lie past its fixed part. A length of 1 is an empty
  // text; "CODES.DBF" has length 10 and returns 9 characters.
  if (length == 0 || offset < kValueAreaTop || offset + length > kSegmentBytes) return std::nullopt;
  const auto* value = reinterpret_cast<const char*>(&image[layout.header + offset]);
  return std::string(value, length - 1);
}

// The result points into the image and must not outlive it; without a '$' it runs to the start of
// the value area.
std::string_view AbsenceMessage(std::span<const std::uint8_t> image, const Layout& layout) {
  const auto* header = reinterpret_cast<const char*>(&image[layout.header]);
  const std::string_view message(header + kAbsenceMessageAt, kValueAreaTop - kAbsenceMessageAt);
  return message.substr(0, message.find('$'));
}

}  // namespace stewcheck
