// Raw records <-> typed record buffers.
#include <bit>
#include <cstring>

#include "dbase/dbf_handle.h"
#include "dbase/number_text.h"
#include "dbase/short_copy.h"
#include "support/country.h"

namespace dbase {

namespace {

// Characters a D field's slot holds: its length + 2 (10 for the usual D(8));
// the date text of a shorter foreign field is cut to that room.
int DateRoom(int length) { return length + 2; }

using Kind = FieldKind;

int SlotSize(const FieldDescriptor& field) {
  return SlotBytes(field.type, field.length, field.decimals);
}

// Number fields are mostly leading blanks: skipped eight at a time.
std::string_view LeadingBlanksRemoved(const char* text, int length) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (word != kBlanks) {
      // The first byte that is not a blank (bytes in memory order).
      word ^= kBlanks;
      if constexpr (std::endian::native == std::endian::little)
        i += std::countr_zero(word) / 8;
      else
        i += std::countl_zero(word) / 8;
      return std::string_view(text + i, std::size_t(length - i));
    }
  }
  while (i < length && text[i] == ' ') ++i;
  return std::string_view(text + i, std::size_t(length - i));
}

// An N field's text read as the buffer holds it: 0 when it is no number.
double StoredReal(const char* text, int length) {
  double value = 0.0;
  if (!ParseRealText(LeadingBlanksRemoved(text, length), &value)) value = 0.0;
  return value;
}
std::int32_t StoredWhole(const char* text, int length) {
  std::int32_t value = 0;
  if (!ParseIntText(LeadingBlanksRemoved(text, length), &value)) value = 0;
  return value;
}

}  // namespace

bool StoredLogical(std::string_view stored) {
  const char c = stored.empty() ? ' ' : stored[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

double StoredNumber(const FieldDescriptor& field, std::string_view stored) {
  const char* text = stored.data();
  const int length = int(stored.size());
  switch (KindOf(field.type, field.decimals)) {
    case Kind::kReal: return StoredReal(text, length);
    case Kind::kWhole: return StoredWhole(text, length);
    default: return 0.0;
  }
}

bool CarryNumber(std::string_view stored, const FieldDescriptor& to, char* out, double* before,
                 double* after) {
  return CarryRealText(stored, to.decimals, out, to.length, before, after);
}

void StoreWhole(std::int32_t value, const FieldDescriptor& to, char* out) {
  FormatIntField(value, out, to.length);
}

// The date text keeps the stored year whole, so the way back gives the
// stored date again, except where the text would read as an eight-character
// one (two blanks where the year ends): that takes its century from today.
void CarryDate(std::string_view stored, char* out) {
  const bool as_is = stored.size() == 8 && !(stored[2] == ' ' && stored[3] == ' ' &&
                                             !(stored[0] == ' ' && stored[1] == ' '));
  if (as_is) {
    std::memcpy(out, stored.data(), 8);
    return;
  }
  // There and back in one order gives the same date in every order.
  constexpr support::DateOrder kAny = support::DateOrder::kAmerican;
  support::TextToDate(kAny, support::DateToLongText(kAny, stored), out);
}

std::uint16_t BufferSize(const FieldDescriptor* fields, int count) {
  int size = 1;
  for (int i = 0; i < count; ++i) size += SlotSize(fields[i]);
  return static_cast<std::uint16_t>(size);
}

const std::vector<FieldSlot>& LayOutSlots(DbfHandle& handle) {
  handle.slots.clear();
  handle.slots.reserve(handle.fields.size());
  int at = 1;
  for (const FieldDescriptor& field : handle.fields) {
    FieldSlot slot;
    slot.kind = KindOf(field.type, field.decimals);  // the field-type table
    slot.length = field.length;
    slot.decimals = field.decimals;
    slot.raw_offset = field.offset;
    slot.slot_offset = static_cast<std::uint16_t>(at);
    at += SlotSize(field);
    handle.slots.push_back(slot);
  }
  return handle.slots;
}

void RecordToBuffer(DbfHandle& handle, support::DateOrder order) {
  const std::uint8_t* raw = handle.raw_record.data();
  std::uint8_t* buffer = handle.record_buffer;
  if (buffer == nullptr || handle.raw_record.empty()) return;
  buffer[0] = raw[0] == '*' ? 1 : 0;
  for (const FieldSlot& field : Slots(handle)) {
    const char* text = reinterpret_cast<const char*>(raw + field.raw_offset);
    std::uint8_t* slot = buffer + field.slot_offset;
    int length = field.length;
    // Texts first: most fields are, and a plain branch predicts them
    // better than the jump table.
    if (field.kind == Kind::kText) {
      slot[0] = field.length;
      CopyShort(slot + 1, text, std::size_t(length));
      continue;
    }
    switch (field.kind) {
      case Kind::kDate: {
        // Shorter fields (foreign files) are read as if blank-padded to 8;
        // a field of only blanks and NULs holds no date.
        char stored[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        std::memcpy(stored, text, std::size_t(length < 8 ? length : 8));
        std::uint64_t word;
        std::memcpy(&word, stored, sizeof word);
        if ((word & ~0x2020202020202020ULL) == 0) std::memset(stored, ' ', sizeof stored);
        char date_text[8];
        support::DateToText(order, std::string_view(stored, sizeof stored), date_text);
        const int n = DateRoom(length) < 8 ? DateRoom(length) : 8;
        slot[0] = std::uint8_t(n);
        std::memcpy(slot + 1, date_text, std::size_t(n));
        break;
      }
      case Kind::kLogical:
        slot[0] = StoredLogical(std::string_view(text, std::size_t(length))) ? 1 : 0;
        break;
      case Kind::kReal: {
        Real48 real = Real48::From(StoredReal(text, length));
        std::memcpy(slot, real.bytes, sizeof real);
        break;
      }
      case Kind::kWhole: {
        Int32Slot number;
        number.Set(StoredWhole(text, length));
        std::memcpy(slot, number.bytes, sizeof number);
        break;
      }
      case Kind::kText:
      case Kind::kNone: break;
    }
  }
}

void BufferToRecord(DbfHandle& handle, support::DateOrder order) {
  std::uint8_t* raw = handle.raw_record.data();
  const std::uint8_t* buffer = handle.record_buffer;
  if (buffer == nullptr || handle.raw_record.empty()) return;
  raw[0] = buffer[0] != 0 ? '*' : ' ';
  for (const FieldSlot& field : Slots(handle)) {
    char* text = reinterpret_cast<char*>(raw + field.raw_offset);
    const std::uint8_t* slot = buffer + field.slot_offset;
    int length = field.length;
    if (field.kind == Kind::kText) {
      int k = slot[0] < length ? slot[0] : length;
      CopyShort(text, slot + 1, std::size_t(k));
      FillBlanks(text + k, std::size_t(length - k));
      continue;
    }
    switch (field.kind) {
      case Kind::kDate: {
        const int room = DateRoom(length) < 10 ? DateRoom(length) : 10;
        int k = slot[0] < room ? slot[0] : room;
        // The blank forms, empty text included, give eight blanks.
        char stored[8];
        support::TextToDate(
            order, std::string_view(reinterpret_cast<const char*>(slot + 1), std::size_t(k)),
            stored);
        int n = length < 8 ? length : 8;
        std::memcpy(text, stored, std::size_t(n));
        FillBlanks(text + n, std::size_t(length - n));
        break;
      }
      case Kind::kLogical:
        if (length > 0) text[0] = slot[0] != 0 ? 'T' : 'F';
        break;
      case Kind::kReal: {
        Real48 real;
        std::memcpy(real.bytes, slot, sizeof real);
        FormatRealField(real.Value(), field.decimals, text, length);
        break;
      }
      case Kind::kWhole: {
        Int32Slot number;
        std::memcpy(number.bytes, slot, sizeof number);
        FormatIntField(number.Value(), text, length);
        break;
      }
      case Kind::kText:
      case Kind::kNone: break;
    }
  }
}

namespace {

void WriteBlanks(DbfHandle& handle, support::DateOrder order, std::uint8_t* buffer) {
  buffer[0] = 0;
  char empty_date[8];
  support::DateToText(order, "        ", empty_date);
  for (const FieldSlot& field : Slots(handle)) {
    std::uint8_t* slot = buffer + field.slot_offset;
    switch (field.kind) {
      case Kind::kText:
        slot[0] = field.length;
        FillBlanks(slot + 1, field.length);
        break;
      case Kind::kDate: {
        const int n = DateRoom(field.length) < 8 ? DateRoom(field.length) : 8;
        slot[0] = std::uint8_t(n);
        std::memcpy(slot + 1, empty_date, std::size_t(n));
        break;
      }
      case Kind::kLogical: slot[0] = 0; break;
      case Kind::kReal: std::memset(slot, 0, sizeof(Real48)); break;
      case Kind::kWhole: std::memset(slot, 0, sizeof(Int32Slot)); break;
      case Kind::kNone: break;
    }
  }
}

}  // namespace

// ClearRecord runs once per converted record: the blank values are built
// once per table (and date order) and copied from then on.
void BlankBuffer(DbfHandle& handle, support::DateOrder order) {
  if (handle.record_buffer == nullptr) return;
  if (handle.blank_image.empty() || handle.blank_order != order) {
    handle.blank_image.assign(BufferSize(handle.fields.data(), int(handle.fields.size())), 0);
    WriteBlanks(handle, order, handle.blank_image.data());
    handle.blank_order = order;
  }
  std::memcpy(handle.record_buffer, handle.blank_image.data(), handle.blank_image.size());
}

}  // namespace dbase
