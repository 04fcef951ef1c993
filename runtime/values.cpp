/*
 * Converts typed values to and from the bytes the program image keeps: constant records, 16-byte
 * directory entries and a packed value area. FindVariable turns a reference into a Variable, which
 * FetchVariable and StoreVariable then use to read the entry afresh. Storing runs the value
 * through Serialise, closes the gap of an old value with FreeValue where needed, and appends at
 * the top mark kept in the header. The image is the shared state: a store may move other
 * variables' bytes, so an offset into the value area must not be kept across one.
 */
#include "runtime/values.h"

#include <cstdio>
#include <cstring>

#include "runtime/run_errors.h"

namespace runtime {
namespace {

// Entry layout in the variable directory.
enum EntryOffset : std::uint32_t {
  // The fields are packed, so the length word sits at the odd offset 13. Byte 15 is neither read
  // nor written here.
  kName = 0,
  kValueOffset = 10,
  kTypeByte = 12,
  kLength = 13,
  kEntrySize = 16
};

// A type byte of 82h gives 8, kNumeric; the low nibble, 2, holds the decimals. A nibble without an
// enumerator passes through the cast, so callers need a default case or CheckKind.
Kind KindOf(std::uint8_t type_byte) { return static_cast<Kind>(type_byte >> 4); }

// Bytes a value of this kind and length word takes in the value area.
std::uint32_t StoredSize(Kind kind, std::uint16_t length) {
  // A numeric's length word is its display width, so its size is fixed at 8. A logical takes no
  // bytes because its truth is kept in the length word.
  switch (kind) {
    case Kind::kCharacter:
    case Kind::kDate: return length;
    case Kind::kNumeric: return 8;
    default: return 0;
  }
}

// Admits the kinds a variable can hold; kNone and kExpression fail just as an unknown nibble does.
void CheckKind(Kind kind) {
  switch (kind) {
    case Kind::kCharacter:
    case Kind::kDate:
    case Kind::kNumeric:
    case Kind::kLogical: return;
    default: Fail(RunError::kBadReference);
  }
}

// The value as the value area holds it, with its type byte and length word.
struct Stored {
  std::uint8_t type_byte;
  std::uint16_t length;
  std::string bytes;
};

Stored Serialise(const Value& value) {
  Stored stored{static_cast<std::uint8_t>(static_cast<std::uint8_t>(value.kind) << 4), 0, {}};
  switch (value.kind) {
    case Kind::kCharacter:
    case Kind::kDate: {
      // The NUL added below brings the longest text to 0xFFFF bytes, the most the length word can
      // hold. An empty text still stores one byte, with length 1.
      std::string text = value.text.substr(0, 0xFFFE);
      stored.bytes = text;
      stored.bytes += '\0';
      stored.length = static_cast<std::uint16_t>(stored.bytes.size());
      break;
    }
    case Kind::kNumeric: {
      // Two decimals give 82h. The mask keeps a larger count from spilling into the kind.
      stored.type_byte = static_cast<std::uint8_t>(stored.type_byte | (value.decimals & 0x0F));
      stored.length = value.width;
      char bytes[8];
      std::memcpy(bytes, &value.number, 8);  // the host is little-endian, as the PC
      stored.bytes.assign(bytes, 8);
      break;
    }
    case Kind::kLogical: stored.length = value.logical ? 1 : 0; break;
    default: Fail(RunError::kBadReference);
  }
  return stored;
}

// Frees `size` bytes at `offset` of the value area: what lies above moves
// down, and so do the offsets of the entries whose values lie there.
void FreeValue(const Image& image, std::uint16_t offset, std::uint32_t size) {
  if (size == 0) return;
  const std::uint16_t segment = image.HeaderSegment();
  const std::uint32_t top = image.HeaderWord(kValueTop);
  // These checks come before the move, since the subtractions below would wrap if the value
  // reached past the top.
  if (offset < kValueAreaStart || offset + size > top || top > image.ValueAreaEnd()) {
    Fail(RunError::kBadReference);
  }
  std::uint8_t* area = image.Bytes(segment, offset, top - offset);
  // With values at 1000 (6 bytes) and 1006 (8 bytes) and the top at 1014, freeing the first moves
  // 8 bytes down to 1000 and leaves the top at 1008.
  std::memmove(area, area + size, top - offset - size);
  const std::uint16_t directory = image.HeaderWord(kDirectorySegment);
  const std::uint32_t first = image.HeaderWord(kFirstEntry);
  const std::uint32_t count = image.HeaderWord(kEntryCount);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = first + i * kEntrySize;
    const Kind kind = KindOf(image.Byte(directory, entry + kTypeByte));
    // Entries with no stored bytes are skipped: their offset word holds a reference, which could
    // pass for an offset and be changed by mistake.
    if (StoredSize(kind, 1) == 0) continue;
    const std::uint16_t at = image.Word(directory, entry + kValueOffset);
    // The freed entry itself has at == offset and is left alone; StoreVariable resets it
    // afterwards.
    if (at > offset && at < top) {
      image.SetWord(directory, entry + kValueOffset, static_cast<std::uint16_t>(at - size));
    }
  }
  image.SetHeaderWord(kValueTop, static_cast<std::uint16_t>(top - size));
}

}  // namespace

Value Value::Character(std::string text) {
  Value value;
  value.kind = Kind::kCharacter;
  value.text = std::move(text);
  return value;
}

// The decimals are kept whole here, but Serialise stores only their low four bits.
Value Value::Numeric(double number, std::uint8_t width, std::uint8_t decimals) {
  Value value;
  value.kind = Kind::kNumeric;
  value.number = number;
  value.width = width;
  value.decimals = decimals;
  return value;
}

Value Value::Logical(bool truth) {
  Value value;
  value.kind = Kind::kLogical;
  value.logical = truth;
  return value;
}

Value ReadConstant(const Image& image, std::uint16_t offset) {
  const std::uint16_t segment = image.ConstantSegment();
  const std::uint8_t type_byte = image.Byte(segment, offset);
  // A byte count for text and expressions, but the display width for a numeric, whose body is 8
  // bytes whatever n says.
  const std::uint8_t n = image.Byte(segment, offset + 1u);
  const std::uint32_t start = offset + 2u;
  Value value;
  value.kind = KindOf(type_byte);
  switch (value.kind) {
    case Kind::kCharacter:
    case Kind::kDate:
    case Kind::kExpression: {
      const char* bytes = reinterpret_cast<const char*>(image.Bytes(segment, start, n));
      // Text ends at its first NUL, or after n bytes if it has none. Expression items may contain
      // zero bytes, so they are taken in full.
      const std::size_t length = value.kind == Kind::kExpression ? n : strnlen(bytes, n);
      value.text.assign(bytes, length);
      break;
    }
    case Kind::kNumeric:
      std::memcpy(&value.number, image.Bytes(segment, start, 8), 8);
      value.width = n;
      value.decimals = type_byte & 0x0F;
      break;
    case Kind::kLogical: {
      const std::uint8_t c = image.Byte(segment, start);
      value.logical = c == 'T' || c == 't' || c == 'Y' || c == 'y';
      break;
    }
    default: Fail(RunError::kBadReference);
  }
  return value;
}

ExpressionRecord ReadExpressionRecord(const Image& image, std::uint16_t offset) {
  const std::uint16_t segment = image.ConstantSegment();
  const std::uint8_t n = image.Byte(segment, offset + 1u);
  // Called for its range check alone; the pointer is not needed. The type byte is not looked at,
  // so the caller must know that the record is an expression.
  image.Bytes(segment, offset + 2u, n);
  return {segment, offset + 2u, offset + 2u + n};
}

Variable FindVariable(const Image& image, std::uint16_t reference) {
  // References are byte offsets into a table of words, so they are even. Reference 64 is slot 32;
  // if its word holds 480, the entry starts 480 bytes after the first one.
  if (reference % 2 != 0 || reference / 2 >= image.HeaderWord(kEntryCount)) {
    Fail(RunError::kBadReference);
  }
  Variable variable;
  variable.reference = reference;
  variable.segment = image.HeaderWord(kDirectorySegment);
  variable.entry =
      image.HeaderWord(kFirstEntry) + std::uint32_t{image.Word(variable.segment, reference)};
  const std::uint8_t* entry = image.Bytes(variable.segment, variable.entry, kEntrySize);
  std::size_t length = 10;
  while (length > 0 && (entry[length - 1] == ' ' || entry[length - 1] == 0)) --length;
  variable.name.assign(reinterpret_cast<const char*>(entry), length);
  // A snapshot: StoreVariable takes the Variable as const and does not update this flag.
  variable.has_value = entry[kTypeByte] != 0;
  return variable;
}

bool FetchVariable(const Image& image, const Variable& variable, Value* value) {
  const std::uint8_t type_byte = image.Byte(variable.segment, variable.entry + kTypeByte);
  // The caller's value is left untouched when the variable holds none.
  if (type_byte == 0) return false;
  const std::uint16_t length = image.Word(variable.segment, variable.entry + kLength);
  const std::uint16_t at = image.Word(variable.segment, variable.entry + kValueOffset);
  *value = Value{};
  value->kind = KindOf(type_byte);
  CheckKind(value->kind);
  const std::uint16_t segment = image.HeaderSegment();
  switch (value->kind) {
    case Kind::kCharacter:
    case Kind::kDate: {
      const char* bytes = reinterpret_cast<const char*>(image.Bytes(segment, at, length));
      value->text.assign(bytes, strnlen(bytes, length));
      break;
    }
    case Kind::kNumeric:
      std::memcpy(&value->number, image.Bytes(segment, at, 8), 8);
      // The stored width is a word but Value has one byte for it, so larger widths are held at
      // 255.
      value->width = static_cast<std::uint8_t>(length > 255 ? 255 : length);
      value->decimals = type_byte & 0x0F;
      break;
    default: value->logical = length != 0; break;
  }
  return true;
}

void StoreVariable(const Image& image, const Variable& variable, const Value& value) {
  // Serialising first means that a kind that cannot be stored fails before the image is changed.
  const Stored stored = Serialise(value);
  const std::uint16_t directory = variable.segment;
  const std::uint32_t entry = variable.entry;
  const std::uint8_t old_type = image.Byte(directory, entry + kTypeByte);
  const std::uint16_t old_length = image.Word(directory, entry + kLength);
  const std::uint16_t old_at = image.Word(directory, entry + kValueOffset);
  const Kind old_kind = KindOf(old_type);
  const std::uint32_t size = static_cast<std::uint32_t>(stored.bytes.size());
  const std::uint16_t segment = image.HeaderSegment();
  if (old_type != 0) {
    CheckKind(old_kind);
    // A logical has size 0 and so goes the long way round, which rewrites its length word.
    if (old_kind == KindOf(stored.type_byte) && old_length == stored.length && size > 0) {
      // Same type and length: the value is replaced where it lies.
      if (old_at < kValueAreaStart || old_at + size > image.HeaderWord(kValueTop)) {
        Fail(RunError::kBadReference);
      }
      std::memcpy(image.Bytes(segment, old_at, size), stored.bytes.data(), size);
      *image.Bytes(directory, entry + kTypeByte, 1) = stored.type_byte;
      return;
    }
    // The entry is marked empty right after its bytes go. If the area then proves full, the
    // variable has lost its old value but does not point at bytes that now belong to another.
    FreeValue(image, old_at, StoredSize(old_kind, old_length));
    *image.Bytes(directory, entry + kTypeByte, 1) = 0;
    image.SetWord(directory, entry + kValueOffset, variable.reference);
  }
  if (size > 0) {
    // Read after FreeValue, which may have lowered it.
    const std::uint32_t top = image.HeaderWord(kValueTop);
    const std::uint32_t end = image.ValueAreaEnd();
    if (top < kValueAreaStart || top > end) Fail(RunError::kBadReference);
    // The second test keeps the new top within the header's 16-bit word.
    if (top + size > end || top + size > 0xFFFF) Fail(RunError::kValueAreaFull);
    std::memcpy(image.Bytes(segment, top, size), stored.bytes.data(), size);
    image.SetWord(directory, entry + kValueOffset, static_cast<std::uint16_t>(top));
    image.SetHeaderWord(kValueTop, static_cast<std::uint16_t>(top + size));
  } else {
    image.SetWord(directory, entry + kValueOffset, variable.reference);
  }
  // The type byte goes in last, so the entry counts as empty until its offset and length are set.
  image.SetWord(directory, entry + kLength, stored.length);
  *image.Bytes(directory, entry + kTypeByte, 1) = stored.type_byte;
}

std::string DisplayText(const Value& value) {
  switch (value.kind) {
    case Kind::kCharacter: return value.text;
    case Kind::kNumeric: {
      char text[400];
      // The width is a minimum: 1234.5 with width 4 and one decimal still shows as 1234.5.
      std::snprintf(text, sizeof text, "%*.*f", value.width, value.decimals, value.number);
      return text;
    }
    case Kind::kLogical: return value.logical ? ".T." : ".F.";
    case Kind::kDate: {
      const std::string& t = value.text;
      if (t.size() < 8 || t.find_first_not_of(' ') == std::string::npos) return "  /  /  ";
      // 19991231 becomes 12/31/99.
      return t.substr(4, 2) + "/" + t.substr(6, 2) + "/" + t.substr(2, 2);
    }
    default: return {};
  }
}

}  // namespace runtime
