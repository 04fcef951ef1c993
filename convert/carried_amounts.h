// Amounts the engine cannot read as numbers (a field of asterisks,
// "12,345.6"). The record buffer would carry them as 0.00, so the stored
// text goes into the new record instead, and the log lists the entry.
#pragma once

#include <string>
#include <string_view>

#include "convert/conversion_log.h"

namespace convert {

// The stored text for a new field of `length`: unchanged when it is that
// long, else trimmed and right-aligned when it fits, else the field's
// overflow mark (asterisks).
struct CarriedAmount {
  std::string text;
  bool fitted = false;
};
CarriedAmount CarryAmount(std::string_view stored, int length);

// Writes `stored` into field `field` of the record just appended in the
// current area (`length` wide) and notes it for the log. `where` names the
// old record, `name` the field.
void CarryOver(std::string_view stored, int field, int length, const std::string& where,
               const std::string& name, ConversionCounts& counts);
// The same into `field`, the field's `length` characters of a new record
// not yet appended.
void CarryOverInto(std::string_view stored, char* field, int length, const std::string& where,
                   const std::string& name, ConversionCounts& counts);

}  // namespace convert
