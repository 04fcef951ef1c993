// Field registration: SayGet works out width, picture and range from the
// type, draws prompt and value and keeps the field pending for ReadGets.
#include "console/gets.h"

#include <new>

#include "console/console_state.h"
#include "console/conventions.h"
#include "console/get_list.h"
#include "console/numbers.h"
#include "console/screen.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "support/country.h"
#include "support/errors.h"

namespace console {

namespace {

struct Range {
  const char* min;
  const char* max;
};

// Automatic range by width; a null minimum means none. The tables list the
// width from which each entry applies, widest last.
struct RangeStep {
  int from_width;
  Range range;
};

// Walks the steps in order and keeps the last one whose from_width the field reaches, so a table
// must list its widths ascending. With kUnsigned8, width 2 gives 0 to 99, width 3 or more gives 0
// to 255, and width 1 meets no step and returns null limits.
template <std::size_t N>
Range RangeFor(const RangeStep (&steps)[N], int width) {
  Range chosen{nullptr, nullptr};
  for (const auto& step : steps) {
    if (width >= step.from_width) chosen = step.range;
  }
  return chosen;
}

constexpr RangeStep kUnsigned8[] = {{2, {"0", "99"}}, {3, {"0", "255"}}};
constexpr RangeStep kSigned16[] = {{5, {"-9999", "32767"}}, {6, {"-32768", "32767"}}};
constexpr RangeStep kSigned8[] = {{3, {"-99", "127"}}, {4, {"-128", "127"}}};
constexpr RangeStep kSigned32[] = {{10, {"-999999999", "2147483647"}},
                                   {11, {"-2147483648", "2147483647"}}};

void SetRange(GetField& field, Range range) {
  if (range.min == nullptr) return;
  field.range_on = true;
  field.range_min = range.min;
  field.range_max = range.max;
}

// Eight characters, the width Shape gives a date. The separator follows the date order in State(),
// so the order must be set before a date field is registered.
std::string DatePicture() {
  const char separator = support::DateSeparator(State().date_order);
  return std::string("99") + separator + "99" + separator + "99";
}

// With width 8 and decimals 2, at is 6 and the picture becomes "#####.##" where the separator is a
// point. No separator goes in when decimals is zero or negative, or when it is at least the width,
// since at then falls below 1.
std::string RealPicture(int width, int decimals) {
  std::string picture(static_cast<std::size_t>(width), '#');
  const int at = width - decimals;  // 1-based position of the separator
  if (decimals > 0 && at >= 1) {
    picture[static_cast<std::size_t>(at - 1)] = Conventions().decimal_separator;
  }
  return picture;
}

// Width, picture and range by type. A width that would come out as 0 stays
// at the record's 1, so that every field has a cell to edit.
void Shape(GetField& field, int width) {
  switch (field.type) {
    case GetType::kLogical:
    case GetType::kChar: break;
    case GetType::kByte:
      field.width = width == 0 ? 3 : width;
      SetRange(field, RangeFor(kUnsigned8, field.width));
      break;
    case GetType::kDate:
      field.width = 8;
      field.picture = DatePicture();
      break;
    case GetType::kTime:
      field.width = width == 5 ? 5 : 8;
      field.picture = field.width == 5 ? "99:99" : "99:99:99";
      field.decimals = 0;
      break;
    case GetType::kReal:
      if (width > 0) field.width = width;
      field.picture = RealPicture(field.width, field.decimals);
      break;
    // Width 0 takes the length of the text as it is now, capped at 255, so a variable that must
    // accept longer input needs an explicit width.
    case GetType::kString: {
      const auto* text = static_cast<const std::string*>(field.variable);
      const int length = static_cast<int>(std::min<std::size_t>(text->size(), 255));
      field.width = width == 0 ? length : width;
      if (field.width == 0) field.width = 1;
      break;
    }
    case GetType::kWord:
      field.width = width == 0 ? 5 : width;
      // Five columns have room for numbers above the type's limit, so that limit is set; two to
      // four columns get as many nines, width 3 giving "999", and one column gets no range.
      if (field.width >= 5) {
        SetRange(field, {"0", "65535"});
      } else if (field.width >= 2) {
        field.range_on = true;
        field.range_min = "0";
        field.range_max = std::string(static_cast<std::size_t>(field.width), '9');
      }
      break;
    case GetType::kInteger:
      field.width = width == 0 ? 6 : width;
      SetRange(field, RangeFor(kSigned16, field.width));
      break;
    case GetType::kShortInt:
      // The default of three columns has the range -99 to 127; the full -128 needs an explicit
      // width of 4.
      field.width = width == 0 ? 3 : width;
      SetRange(field, RangeFor(kSigned8, field.width));
      break;
    case GetType::kLongInt:
      field.width = width == 0 ? 11 : width;
      SetRange(field, RangeFor(kSigned32, field.width));
      break;
    default: break;
  }
}

// Width columns of a string variable with the picture's literals over it.
std::string TextValue(const GetField& field) {
  // A longer text is cut and a shorter one padded to exactly width characters before the literals
  // go over it. An empty date thus becomes "  /  /  " where the separator is a slash, while the
  // variable stays as it is.
  const auto* text = static_cast<const std::string*>(field.variable);
  std::string shown = text->substr(0, static_cast<std::size_t>(field.width));
  shown.resize(static_cast<std::size_t>(field.width), ' ');
  for (std::size_t i = 0; i < field.picture.size() && i < shown.size(); ++i) {
    if (!IsFillCharacter(field.picture[i])) shown[i] = field.picture[i];
  }
  return shown;
}

}  // namespace

// This is the shared list itself. Adding a field may move its elements and ClearGets removes them,
// so a reference to a single GetField must not be kept across either.
std::vector<GetField>& PendingGets() { return State().pending_gets; }

bool IsFillCharacter(char c) {
  switch (c) {
    case '9':
    case '#':
    case '!':
    case 'A':
    case 'L':
    case 'X':
    case 'Y':
    case 'a':
    case 'x': return true;
    default: return false;
  }
}

// The column is a screen column. One outside the picture, or a field without a picture, counts as
// no literal, so the loops that step over literals stop at the field's edges.
bool IsLiteral(const GetField& field, int column) {
  const int at = column - field.field_column;
  if (field.picture.empty() || at < 0 || at >= static_cast<int>(field.picture.size())) return false;
  return !IsFillCharacter(field.picture[static_cast<std::size_t>(at)]);
}

// The type alone decides how the variable's bytes are read, so it must match what the pointer
// really points to. An unknown code gives an empty text without touching the variable.
std::string ValueText(const GetField& field) {
  const void* v = field.variable;
  switch (field.type) {
    case GetType::kLogical: {
      const auto& conventions = Conventions();
      return std::string(1, *static_cast<const std::uint8_t*>(v) != 0 ? conventions.shown_true
                                                                      : conventions.shown_false);
    }
    case GetType::kByte: return IntegerText(*static_cast<const std::uint8_t*>(v), field.width);
    case GetType::kChar: return std::string(1, *static_cast<const char*>(v));
    case GetType::kDate:
    case GetType::kTime:
    case GetType::kString: return TextValue(field);
    case GetType::kReal:
      return RealText(*static_cast<const double*>(v), field.width, field.decimals);
    case GetType::kWord: return IntegerText(*static_cast<const std::uint16_t*>(v), field.width);
    case GetType::kInteger: return IntegerText(*static_cast<const std::int16_t*>(v), field.width);
    case GetType::kShortInt: return IntegerText(*static_cast<const std::int8_t*>(v), field.width);
    case GetType::kLongInt: return IntegerText(*static_cast<const std::int32_t*>(v), field.width);
    default: return {};
  }
}

namespace {

void Register(int column, int row, std::string_view prompt, void* variable, GetType type,
              std::uint8_t width, std::uint8_t decimals) {
  // At 128 pending fields the new one is refused: the message appears in its place, and ReadGets
  // will not edit its variable.
  if (PendingGets().size() >= kMaxPendingGets) {
    crt::GotoXY(column, row);
    crt::WriteLn("Too many GETs");
    return;
  }
  // The prompt, picture and range texts and the list itself may need memory. On failure error 217
  // is signalled and nothing has been added to the list.
  try {
    GetField field;
    field.prompt = prompt.substr(0, 255);
    field.row = row;
    field.prompt_column = column;
    field.type = type;
    field.variable = variable;
    field.prompt_color = Settings().say_color;
    field.field_color = Settings().get_color;
    field.field_column = column + static_cast<int>(field.prompt.size());
    // Read as signed: 255 becomes -1, which RealPicture treats as no decimals.
    field.decimals = static_cast<std::int8_t>(decimals);
    // Type, variable and decimals must be set by now because Shape reads them, and last_column has
    // to wait for the width it chooses. With field_column 6 and width 8 the last column is 13.
    Shape(field, width);
    field.last_column = field.field_column + field.width - 1;
    PendingGets().push_back(std::move(field));
  } catch (const std::bad_alloc&) {
    crt::GotoXY(column, row);
    support::SignalError(217, "[SayGet]");
    return;
  }
  // The new field is the last one, so the list's size is its 1-based number.
  ShowGet(static_cast<int>(PendingGets().size()), false);
  const GetField& field = PendingGets().back();
  if (field.last_column < bios::kColumns) crt::GotoXY(field.last_column + 2, row);
}

}  // namespace

void SayGet(int column, int row, std::string_view prompt, bool* variable) {
  // ValueText and Store reach the bool through one std::uint8_t, so a wider bool would be read and
  // written only in part.
  static_assert(sizeof(bool) == 1, "a logical field's variable is one byte");
  Register(column, row, prompt, variable, GetType::kLogical, 0, 0);
}
void SayGet(int column, int row, std::string_view prompt, char* variable) {
  Register(column, row, prompt, variable, GetType::kChar, 0, 0);
}
void SayGet(int column, int row, std::string_view prompt, std::uint8_t* variable,
            std::uint8_t width) {
  Register(column, row, prompt, variable, GetType::kByte, width, 0);
}
void SayGet(int column, int row, std::string_view prompt, std::uint16_t* variable,
            std::uint8_t width) {
  Register(column, row, prompt, variable, GetType::kWord, width, 0);
}
void SayGet(int column, int row, std::string_view prompt, std::int8_t* variable,
            std::uint8_t width) {
  Register(column, row, prompt, variable, GetType::kShortInt, width, 0);
}
void SayGet(int column, int row, std::string_view prompt, std::int16_t* variable,
            std::uint8_t width) {
  Register(column, row, prompt, variable, GetType::kInteger, width, 0);
}
void SayGet(int column, int row, std::string_view prompt, std::int32_t* variable,
            std::uint8_t width) {
  Register(column, row, prompt, variable, GetType::kLongInt, width, 0);
}
void SayGet(int column, int row, std::string_view prompt, double* variable, std::uint8_t width,
            std::uint8_t decimals) {
  Register(column, row, prompt, variable, GetType::kReal, width, decimals);
}
void SayGet(int column, int row, std::string_view prompt, std::string* variable, GetType type,
            std::uint8_t width, std::uint8_t decimals) {
  Register(column, row, prompt, variable, type, width, decimals);
}

void SayGet(int column, int row, std::string_view prompt, void* variable, std::uint8_t type,
            std::uint8_t width, std::uint8_t decimals) {
  Register(column, row, prompt, variable, static_cast<GetType>(type), width, decimals);
}

void ShowGet(int number, bool field_mode) {
  if (number < 1 || number > static_cast<int>(PendingGets().size())) return;
  const GetField& field = PendingGets()[static_cast<std::size_t>(number - 1)];
  if (field_mode) {
    WriteAt(ValueText(field), field.row, field.field_column, field.field_color);
    return;
  }
  if (!field.prompt.empty())
    WriteAt(field.prompt, field.row, field.prompt_column, field.prompt_color);
  WriteAt(ValueText(field), field.row, field.field_column, field.prompt_color);
}

// Clearing alone may keep the list's memory, so shrink_to_fit asks for its release too.
void ClearGets() {
  PendingGets().clear();
  PendingGets().shrink_to_fit();
}

}  // namespace console
