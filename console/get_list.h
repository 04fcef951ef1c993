// The pending input fields (GETs) shared by registration and the editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/gets.h"

namespace console {

// One registered field.
struct GetField {
  std::string prompt;
  std::string picture;  // dates, times and reals, else empty
  std::uint8_t prompt_color = 0;
  std::uint8_t field_color = 0;
  int row = 0;
  int prompt_column = 0;
  int field_column = 0;  // prompt column + prompt length, not cut to 8 bits
  void* variable = nullptr;
  int last_column = 0;
  int decimals = 0;  // signed
  bool range_on = false;
  std::string range_min;
  std::string range_max;
  GetType type = GetType::kLogical;
  int width = 1;
};

constexpr std::size_t kMaxPendingGets = 128;

std::vector<GetField>& PendingGets();

// Whether the type is one of the eleven (a field of another code shows
// nothing and stores nothing).
inline bool KnownType(GetType type) { return type <= GetType::kLongInt; }
// The whole-number and real types, which Enter shows again right-aligned.
inline bool NumericType(GetType type) {
  return type == GetType::kByte || type == GetType::kReal || type == GetType::kInteger ||
         type == GetType::kShortInt || type == GetType::kLongInt;
}

// The value text of the field's variable: what ShowGet draws and the
// editor starts from.
std::string ValueText(const GetField& field);

// Fill positions of a picture; every other picture character is a literal.
bool IsFillCharacter(char c);
bool IsLiteral(const GetField& field, int column);

}  // namespace console
