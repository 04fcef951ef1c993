// Expression records: a list of items, each computing one value into a
// result variable (always a temporary); the record's value is the last
// item's result.
#include "runtime/expressions.h"

#include <cctype>

#include "runtime/run_errors.h"
#include "runtime/tables.h"

namespace runtime {
namespace {

// Expression records may name other records; a program that makes them
// name each other in a circle ends with a run-time error here.
constexpr int kMaxDepth = 32;

enum : std::uint8_t { kEndItem = 0xFF, kOperatorItem = 0x00, kNegate = 0x63 };
enum : std::uint8_t { kEqualOperator = 7 };
enum : std::uint8_t { kLenFunction = 0x22, kTrimFunction = 0x40, kUpperFunction = 0x42 };

// Declared ahead because Fetch and Evaluate call each other: an operand may name a record whose
// items again hold operands.
Value Fetch(Session& session, Operand operand, int depth);

// Reads the item bytes one after another, never past the record's end.
struct ItemReader {
  // Held by reference, so a reader must not outlive the session's image; Evaluate keeps its reader
  // local.
  const Image& image;
  ExpressionRecord record;
  std::uint32_t at;
  std::uint8_t Byte() {
    if (at >= record.end) Fail(RunError::kBadReference);
    return image.Byte(record.segment, at++);
  }
  std::uint16_t Word() {
    // The low byte is read in its own statement because C++ leaves the order of the two sides of |
    // open, and each Byte() call moves the position. Bytes 34 12 give 0x1234.
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }
  // A kind byte, perhaps preceded by a change of sign, and its reference.
  Operand ReadOperand(bool* negate) {
    std::uint8_t kind = Byte();
    *negate = kind == kNegate;
    // Only one sign byte is taken; whatever follows it is the kind, so a negated operand takes
    // four bytes and a plain one three.
    if (*negate) kind = Byte();
    const std::uint16_t reference = Word();
    return {kind, reference};
  }
};

// The returned reference points into the argument itself, so it holds only as long as the caller's
// value does.
const std::string& CharacterArgument(const Value& value) {
  if (value.kind != Kind::kCharacter) Fail(RunError::kNotCharacter);
  return value.text;
}

Value CallFunction(std::uint8_t function, const std::vector<Value>& arguments) {
  // Checked before arguments[0] is touched, since an item of kind 1 arrives here with an empty
  // list.
  if (arguments.size() != 1) Fail(RunError::kUnknownCall);
  const std::string& text = CharacterArgument(arguments[0]);
  switch (function) {
    case kLenFunction: return Value::Numeric(static_cast<double>(text.size()), 10, 0);
    case kTrimFunction: {
      // Cuts trailing bytes up to 0x20, control characters as well as blanks: "AB", a tab and a
      // blank shrink from length 4 to 2, and an all-blank text becomes empty. The cast keeps bytes
      // above 0x7F from comparing as negative where char is signed.
      std::size_t length = text.size();
      while (length > 0 && static_cast<std::uint8_t>(text[length - 1]) <= 0x20) --length;
      return Value::Character(text.substr(0, length));
    }
    case kUpperFunction: {
      std::string upper = text;
      for (char& c : upper) {
        // Only a to z change; accented letters and other bytes pass through whatever the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return Value::Character(upper);
    }
    default: Fail(RunError::kUnknownCall);
  }
}

Value ApplyOperator(const Session& session, std::uint8_t code, Value left, Value right) {
  if (code != kEqualOperator) Fail(RunError::kUnknownCall);
  return Value::Logical(Equal(left, right, session.settings.exact));
}

Value Negated(Value value, bool negate) {
  if (!negate) return value;
  // Reached only when a sign was given, so a character, logical or missing operand fails here only
  // if it is negated.
  if (value.kind != Kind::kNumeric) Fail(RunError::kTypeMismatch);
  value.number = -value.number;
  return value;
}

// Runs the items in order, storing each result in the program's memory before the next item is
// read, so a later item can name an earlier result as a variable operand. FetchOperand starts at
// depth 0 and each nested record adds one, so depth 32 still runs and 33 fails.
Value Evaluate(Session& session, std::uint16_t offset, int depth) {
  if (depth > kMaxDepth) Fail(RunError::kBadReference);
  const Image& image = session.image;
  ItemReader items{image, ReadExpressionRecord(image, offset), 0};
  items.at = items.record.start;
  bool any = false;
  Variable result;
  for (;;) {
    const std::uint8_t item = items.Byte();
    if (item == kEndItem) break;
    Value value;
    if (item == kOperatorItem) {
      const std::uint8_t code = items.Byte();
      bool negate_left = false, negate_right = false;
      const Operand left = items.ReadOperand(&negate_left);
      const Operand right = items.ReadOperand(&negate_right);
      const std::uint16_t target = items.Word();
      value = ApplyOperator(session, code, Negated(Fetch(session, left, depth + 1), negate_left),
                            Negated(Fetch(session, right, depth + 1), negate_right));
      result = FindVariable(image, target);
    } else if (item <= 5) {
      const std::uint8_t function = items.Byte();
      std::vector<Value> arguments;
      for (int i = 0; i < item - 1; ++i) {
        bool negate = false;
        const Operand argument = items.ReadOperand(&negate);
        arguments.push_back(Negated(Fetch(session, argument, depth + 1), negate));
      }
      const std::uint16_t target = items.Word();
      value = CallFunction(function, arguments);
      result = FindVariable(image, target);
    } else {
      Fail(RunError::kBadReference);
    }
    StoreVariable(image, result, value);
    any = true;
  }
  // A record that starts with the end marker has no result variable to read back.
  if (!any) Fail(RunError::kBadReference);
  Value value;
  // The value is read back from the variable rather than kept from the loop, so the caller gets it
  // as the program's memory holds it.
  FetchVariable(image, FindVariable(image, result.reference), &value);
  return value;
}

Value Fetch(Session& session, Operand operand, int depth) {
  switch (operand.kind) {
    case kNoOperand: return {};
    case kConstantOperand: {
      Value value = ReadConstant(session.image, operand.reference);
      // Expressions are evaluated only through kExpressionOperand, where the depth is counted.
      if (value.kind == Kind::kExpression) Fail(RunError::kBadReference);
      return value;
    }
    case kVariableOperand: {
      const Variable variable = FindVariable(session.image, operand.reference);
      Value value;
      // A variable that has a value hides a field of the same name; the field is tried only when
      // the variable has none.
      if (FetchVariable(session.image, variable, &value)) return value;
      if (CurrentFieldValue(session, variable.name, &value)) return value;
      Fail(RunError::kNoVariable);
    }
    // The depth goes on unchanged because Evaluate already added one when it fetched this operand.
    case kExpressionOperand: return Evaluate(session, operand.reference, depth);
    default: Fail(RunError::kBadReference);
  }
}

}  // namespace

Value FetchOperand(Session& session, Operand operand) { return Fetch(session, operand, 0); }

bool Equal(const Value& left, const Value& right, bool exact) {
  // Different kinds are a run-time error, not merely unequal.
  if (left.kind != right.kind) Fail(RunError::kTypeMismatch);
  switch (left.kind) {
    case Kind::kCharacter:
    case Kind::kDate: {
      // As many characters as the right value has; past its end the left
      // value's NUL meets a character and they differ.
      const std::string& l = left.text;
      const std::string& r = right.text;
      // The comparison is not symmetric without exact: "ABC" equals "AB", but "AB" does not equal
      // "ABC", and an empty right value equals every left one. With exact the lengths must match
      // too. Dates follow the same path.
      if (exact && l.size() != r.size()) return false;
      if (l.size() < r.size()) return false;
      return l.compare(0, r.size(), r) == 0;
    }
    case Kind::kNumeric: return left.number == right.number;
    case Kind::kLogical: return left.logical == right.logical;
    default: Fail(RunError::kTypeMismatch);
  }
}

}  // namespace runtime
