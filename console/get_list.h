// The pending input fields (GETs) shared by registration and the editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GetField {
  std::string prompt;
  std::string picture;  // types 3, 4 and 5, else empty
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
  std::uint8_t type = 0;
  int width = 1;
};

constexpr std::size_t kMaxPendingGets = 128;

std::vector<GetField>& PendingGets();

// The value text of the field's variable: what ShowGet draws and the
// editor starts from.
std::string ValueText(const GetField& field);

// Fill positions of a picture; every other picture character is a literal.
bool IsFillCharacter(char c);
bool IsLiteral(const GetField& field, int column);
