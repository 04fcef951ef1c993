// Carrying an unreadable amount over as it was stored.
#include "convert/carried_amounts.h"

#include <cstring>

#include "dbase/dbase.h"

namespace convert {

// The table commands, written in the DOS style of the commands they mirror.
using namespace dbase;
using namespace dbase::halting;

CarriedAmount CarryAmount(std::string_view stored, int length) {
  // This comes before any trimming, so a text of the right length keeps its own spaces and
  // alignment.
  if (stored.size() == std::size_t(length)) return {std::string(stored), true};
  const std::size_t first = stored.find_first_not_of(' ');
  const std::size_t last = stored.find_last_not_of(' ');
  // A blank text has no first character to cut from; it becomes empty here and a field full of
  // spaces below.
  std::string_view text =
      first == std::string_view::npos ? std::string_view() : stored.substr(first, last - first + 1);
  if (text.size() > std::size_t(length)) return {std::string(std::size_t(length), '*'), false};
  // "12,345.6" in a field of 15 gets 15 - 8 = 7 spaces in front.
  return {std::string(std::size_t(length) - text.size(), ' ') + std::string(text), true};
}

namespace {

// The note quotes the text as stored, before trimming, so the log still shows it when the field
// holds only asterisks.
void Note(std::string_view stored, const CarriedAmount& carried, const std::string& where,
          const std::string& name, ConversionCounts& counts) {
  counts.notes.push_back(where + ": " + name + " \"" + std::string(stored) +
                         "\" does not read as a number; " +
                         (carried.fitted ? "carried over as stored"
                                         : "too long for the new field, which shows asterisks") +
                         ", left out of the totals");
}

}  // namespace

void CarryOver(std::string_view stored, int field, int length, const std::string& where,
               const std::string& name, ConversionCounts& counts) {
  CarriedAmount carried = CarryAmount(stored, length);
  // Writes to the current area's record, so the caller must have the new table selected and the
  // record appended.
  PutRawField(field, carried.text);
  Note(stored, carried, where, name, counts);
}

void CarryOverInto(std::string_view stored, char* field, int length, const std::string& where,
                   const std::string& name, ConversionCounts& counts) {
  CarriedAmount carried = CarryAmount(stored, length);
  // CarryAmount returns exactly `length` characters in every case, so the copy fills the field
  // completely and adds no terminator that would spill into the next field.
  std::memcpy(field, carried.text.data(), std::size_t(length));
  Note(stored, carried, where, name, counts);
}

}  // namespace convert
