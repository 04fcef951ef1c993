// Raw records <-> typed record buffers.
#include <cstring>

#include "dbase/dbf_handle.h"
#include "dbase/number_text.h"
#include "dbase/slots.h"
#include "support/country.h"

namespace {

int SlotSize(const FieldDescriptor& field) {
  switch (field.type) {
    case 'C': return field.length + 1;
    case 'D': return int(sizeof(DateSlot)); // always a 10-character text
    case 'L': return 1;
    case 'N': return field.decimals > 0 ? int(sizeof(Real48)) : int(sizeof(Int32Slot));
    case 'M': return int(sizeof(Int32Slot));
    default: return 0;
  }
}

std::string_view LeadingBlanksRemoved(const char* text, int length) {
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  return std::string_view(text + i, std::size_t(length - i));
}

// The empty date text of the current order.
const char* EmptyDateText() {
  switch (DateOrder) {
    case 3: return "  -  -  ";
    case 4: case 5: case 6: return "  .  .  ";
    default: return "  /  /  ";
  }
}

bool IsBlankDateText(std::string_view text) {
  static constexpr std::string_view kBlankForms[] = {
      "",         "        ",   "          ", "  /  /  ", "  /  /    ",
      "  -  -  ", "  -  -    ", "  .  .  ",   "  .  .    "};
  for (std::string_view form : kBlankForms)
    if (text == form) return true;
  return false;
}

void PutDateText(std::uint8_t* slot, std::string_view text) {
  std::size_t n = text.size() < 10 ? text.size() : 10;
  slot[0] = static_cast<std::uint8_t>(n);
  std::memcpy(slot + 1, text.data(), n);
}

}  // namespace

std::uint16_t BufferSize(const FieldDescriptor* fields, int count) {
  int size = 1;
  for (int i = 0; i < count; ++i) size += SlotSize(fields[i]);
  return static_cast<std::uint16_t>(size);
}

void RecordToBuffer(DbfHandle& handle) {
  const std::uint8_t* raw = handle.raw_record.data();
  std::uint8_t* slot = handle.record_buffer;
  if (slot == nullptr || handle.raw_record.empty()) return;
  *slot++ = raw[0] == '*' ? 1 : 0;
  for (const FieldDescriptor& field : handle.fields) {
    const char* text = reinterpret_cast<const char*>(raw + field.offset);
    int length = field.length;
    switch (field.type) {
      case 'C':
        slot[0] = field.length;
        std::memcpy(slot + 1, text, length);
        break;
      case 'D': {
        // Shorter fields (foreign files) are read as if blank-padded to 8;
        // a field of only blanks and NULs holds no date.
        char stored[8];
        bool empty = true;
        for (int i = 0; i < 8; ++i) {
          stored[i] = i < length ? text[i] : ' ';
          if (stored[i] != ' ' && stored[i] != '\0') empty = false;
        }
        if (empty) PutDateText(slot, DateToText("        "));
        else PutDateText(slot, DateToText(std::string_view(stored, 8)));
        break;
      }
      case 'L': {
        char c = length > 0 ? text[0] : ' ';
        slot[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
        break;
      }
      case 'N':
        if (field.decimals > 0) {
          double value = 0.0;
          if (!ParseRealText(LeadingBlanksRemoved(text, length), &value)) value = 0.0;
          Real48 real = Real48::From(value);
          std::memcpy(slot, real.bytes, sizeof real);
          break;
        }
        [[fallthrough]];
      case 'M': {
        std::int32_t value = 0;
        if (!ParseIntText(LeadingBlanksRemoved(text, length), &value)) value = 0;
        Int32Slot number;
        number.Set(value);
        std::memcpy(slot, number.bytes, sizeof number);
        break;
      }
      default: break;
    }
    slot += SlotSize(field);
  }
}

void BufferToRecord(DbfHandle& handle) {
  std::uint8_t* raw = handle.raw_record.data();
  const std::uint8_t* slot = handle.record_buffer;
  if (slot == nullptr || handle.raw_record.empty()) return;
  raw[0] = *slot++ != 0 ? '*' : ' ';
  for (const FieldDescriptor& field : handle.fields) {
    char* text = reinterpret_cast<char*>(raw + field.offset);
    int length = field.length;
    switch (field.type) {
      case 'C': {
        int k = slot[0] < length ? slot[0] : length;
        std::memcpy(text, slot + 1, k);
        std::memset(text + k, ' ', length - k);
        break;
      }
      case 'D': {
        int k = slot[0] < 10 ? slot[0] : 10;
        std::string_view date(reinterpret_cast<const char*>(slot + 1), k);
        std::string stored = IsBlankDateText(date) ? std::string("        ") : TextToDate(date);
        int n = int(stored.size()) < length ? int(stored.size()) : length;
        if (n > 8) n = 8;
        std::memcpy(text, stored.data(), n);
        std::memset(text + n, ' ', length - n);
        break;
      }
      case 'L':
        if (length > 0) text[0] = slot[0] != 0 ? 'T' : 'F';
        break;
      case 'N':
        if (field.decimals > 0) {
          Real48 real;
          std::memcpy(real.bytes, slot, sizeof real);
          FormatRealField(real.Value(), field.decimals, text, length);
          break;
        }
        [[fallthrough]];
      case 'M': {
        Int32Slot number;
        std::memcpy(number.bytes, slot, sizeof number);
        FormatIntField(number.Value(), text, length);
        break;
      }
      default: break;
    }
    slot += SlotSize(field);
  }
}

void BlankBuffer(DbfHandle& handle) {
  std::uint8_t* slot = handle.record_buffer;
  if (slot == nullptr) return;
  *slot++ = 0;
  for (const FieldDescriptor& field : handle.fields) {
    switch (field.type) {
      case 'C':
        slot[0] = field.length;
        std::memset(slot + 1, ' ', field.length);
        break;
      case 'D': PutDateText(slot, EmptyDateText()); break;
      case 'L': slot[0] = 0; break;
      case 'N':
      case 'M': std::memset(slot, 0, SlotSize(field)); break;
      default: break;
    }
    slot += SlotSize(field);
  }
}
