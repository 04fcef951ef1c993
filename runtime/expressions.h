// Operand fetches and expression evaluation.
#pragma once

#include "runtime/session.h"
#include "runtime/values.h"

namespace runtime {

// The value of an operand: a constant, a variable (one without a value
// stands for the field of that name in the current table), or an
// expression record evaluated now. kNoOperand gives a value of kind kNone.
Value FetchOperand(Session& session, Operand operand);

// Equality of two values (operator 7); character values under EXACT as set.
bool Equal(const Value& left, const Value& right, bool exact);

}  // namespace runtime
