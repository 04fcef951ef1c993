// Values as the run time handles them: constant records, the variable
// directory and the value area behind the header block.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/image.h"

namespace runtime {

// The high four bits of a type byte.
enum class Kind : std::uint8_t {
  kNone = 0,
  kDate = 1,
  kLogical = 2,
  kExpression = 3,
  kCharacter = 4,
  kNumeric = 8
};

struct Value {
  Kind kind = Kind::kNone;
  std::string text;           // character value (without its NUL); a date as YYYYMMDD
  double number = 0;          // numeric value
  std::uint8_t width = 10;    // numeric display width
  std::uint8_t decimals = 0;  // numeric decimals
  bool logical = false;

  static Value Character(std::string text);
  static Value Numeric(double number, std::uint8_t width, std::uint8_t decimals);
  static Value Logical(bool truth);
};

// Operand kinds named by a call or an expression item.
using enum int53::OperandKind;

// A constant record of the constant block at `offset`, read by its own
// type byte. An expression record comes back as kExpression with its item
// bytes in text.
Value ReadConstant(const Image& image, std::uint16_t offset);
// The bytes of an expression record (its items), checked to lie in memory.
struct ExpressionRecord {
  std::uint16_t segment;
  std::uint32_t start, end;  // the items: [start, end) within the segment
};
ExpressionRecord ReadExpressionRecord(const Image& image, std::uint16_t offset);

// A variable entry of the directory, found by its reference (slot * 2).
struct Variable {
  std::uint16_t reference = 0;
  std::uint16_t segment = 0;
  std::uint32_t entry = 0;  // offset of its 16 bytes in the directory segment
  std::string name;         // trailing blanks removed
  bool has_value = false;
};
Variable FindVariable(const Image& image, std::uint16_t reference);
// Its value; false while it holds none.
bool FetchVariable(const Image& image, const Variable& variable, Value* value);
// Stores the value as StoreValue does: a previous value of another type or
// length is freed first (the values above it move down, their entries'
// offsets with them), a new one goes to the top of the value area, which
// is raised. A full area is kValueAreaFull.
void StoreVariable(const Image& image, const Variable& variable, const Value& value);

// The value as text, as ShowValue writes it.
std::string DisplayText(const Value& value);

}  // namespace runtime
