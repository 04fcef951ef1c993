// The field editor: ReadGets lets the user edit every pending field in
// turn, checks dates, times and ranges, and stores into the variables.
#include <algorithm>
#include <cstring>

#include "console/console_state.h"
#include "console/conventions.h"
#include "console/editor_key.h"
#include "console/get_list.h"
#include "console/gets.h"
#include "console/numbers.h"
#include "console/screen.h"
#include "platform/screen/bios.h"
#include "platform/screen/crt.h"
#include "support/country.h"

namespace console {

namespace {

// Internal key codes: control characters for the commands, and codes above
// the character range for End, PgUp, PgDn and the function keys, so that a
// typed character of code page 437 never acts as one of them.
enum Key : int {
  kCtrlA = 1,
  kCtrlB = 2,
  kCtrlC = 3,
  kCtrlD = 4,
  kCtrlE = 5,
  kCtrlF = 6,
  kCtrlG = 7,
  kBackspace = 8,
  kCtrlJ = 10,
  kCtrlK = 11,
  kEnter = 13,
  kCtrlQ = 17,
  kCtrlR = 18,
  kCtrlS = 19,
  kCtrlT = 20,
  kCtrlU = 21,
  kCtrlV = 22,
  kCtrlW = 23,
  kCtrlX = 24,
  kCtrlY = 25,
  kCtrlZ = 26,
  kEsc = 27,
  kEnd = 0x1F0,
  kPgDn = 0x1F1,
  kPgUp = 0x1F2,
  kFunctionKey = 0x200,  // plus the scan code
};

struct ExtendedKey {
  std::uint8_t scan;
  int key;
};

// Several scan codes may share one command, as 0x48 and 0x0F both give kCtrlE, so Act needs just
// one case for them.
constexpr ExtendedKey kExtended[] = {
    {0x48, kCtrlE}, {0x0F, kCtrlE}, {0x50, kCtrlX}, {0x4B, kCtrlS}, {0x4D, kCtrlD},
    {0x47, kCtrlK}, {0x4F, kEnd},   {0x49, kPgUp},  {0x51, kPgDn},  {0x52, kCtrlV},
    {0x53, kCtrlG}, {0x75, kCtrlW}, {0x73, kCtrlZ}, {0x74, kCtrlB},
};

// Waits until a key comes that Act can be given. An extended key arrives as 0 and then its scan
// code, and both must be read here, or the scan code would be taken for a typed character next
// time: 0 then 0x48 gives kCtrlE.
int NextKey() {
  for (;;) {
    const std::uint8_t code = ReadEditorKey();
    if (code == 9) return kCtrlX;
    if (code != 0) return code;
    const std::uint8_t scan = ReadEditorKey();
    // The table goes first because some of its codes, 0x47 for one, lie inside the function key
    // range tested below.
    for (const auto& extended : kExtended) {
      if (extended.scan == scan) return extended.key;
    }
    if (scan >= 0x3B && scan <= 0x71) return kFunctionKey + scan;
    // Any other extended key is ignored.
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// Letters and digits for Ctrl-T: A-Z, a-z, the accented letters 128-154 and 160-167.
bool IsWordCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  return IsDigit(c) || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
         (code >= 128 && code <= 154) || (code >= 160 && code <= 167);
}

// Edits one field in text_, a copy as wide as the field, and writes the variable only in Store.
// The cursor is a 1-based screen column; a place outside the field is how a command asks to leave
// it, to the left for the previous field and to the right for the next. The field number refers to
// the counter in ReadGets, so changing it here picks the field edited next.
class FieldEditor {
 public:
  FieldEditor(GetField& field, int& number, int count)
      : f_(field), number_(number), count_(count), entry_(number) {}

  void Run();

 private:
  std::size_t Index(int column) const { return static_cast<std::size_t>(column - f_.field_column); }
  std::size_t Index() const { return Index(cursor_); }
  bool Literal(int column) const { return IsLiteral(f_, column); }
  bool Leaving() const {
    return cursor_ < f_.field_column || cursor_ > f_.last_column || number_ > count_;
  }

  std::string StartText() const;
  void Draw() const;
  void PlaceCursor() const;
  bool RefusedInRealField(int key) const;
  void Act(int key);
  void Type(char c);
  bool Accepts(char c) const;
  void Delete();
  void DeleteWord();
  void WordRight();
  void WordLeft();
  void Left();
  void Right();
  void Normalise(bool cut_at_cursor);
  void SeparatorTyped();
  bool Check();
  bool DateValid() const;
  bool TimeValid();
  bool InRange() const;
  void RangeMessage() const;
  void Store() const;
  // The column where RealPicture put the separator: field column 10, width 8 and decimals 2 give
  // 15.
  int SeparatorColumn() const { return f_.field_column + f_.width - f_.decimals - 1; }

  GetField& f_;
  int& number_;
  const int count_;
  const int entry_;
  std::string text_;
  int cursor_ = 0;
  bool typed_ = false;
  bool unchecked_ = false;  // Ctrl-Q: store without any check
  int previous_ = 0;
};

std::string FieldEditor::StartText() const {
  std::string text = ValueText(f_);
  text.resize(static_cast<std::size_t>(f_.width), ' ');
  return text;
}

void FieldEditor::Draw() const {
  if (KnownType(f_.type)) WriteAt(text_, f_.row, f_.field_column, f_.field_color);
}

// Columns past 80 continue on the rows below; a position past the last
// cell of the page puts the cursor on that last cell.
void FieldEditor::PlaceCursor() const {
  constexpr long kColumns = bios::kColumns;
  // On an 80-column page, cursor column 85 of row 2 is cell 164 counted from 0, which becomes
  // column 5 of row 3.
  const long cell = (static_cast<long>(f_.row) - 1) * kColumns + (cursor_ - 1);
  const long last = static_cast<long>(ScreenRows()) * kColumns - 1;
  const long at = std::clamp(cell, 0L, last);
  crt::GotoXY(static_cast<int>(at % kColumns) + 1, static_cast<int>(at / kColumns) + 1);
}

bool FieldEditor::RefusedInRealField(int key) const {
  const char separator = Conventions().decimal_separator;
  if (key == static_cast<unsigned char>(separator)) {
    // One column beyond the separator is still accepted, because filling the whole part moves the
    // cursor over that literal before the user types the separator.
    return f_.decimals <= 0 || cursor_ > SeparatorColumn() + 1;
  }
  if (key == '-') {
    if (cursor_ > SeparatorColumn()) return true;
    // Away from the first column a minus needs an old one directly left of the cursor, under it or
    // to its right. With the old one in column 12, column 13 accepts and column 14 refuses.
    if (cursor_ != f_.field_column) {
      const auto minus = text_.find('-');
      if (minus == std::string::npos) return true;
      if (f_.field_column + static_cast<int>(minus) < cursor_ - 1) return true;
    }
  }
  return false;
}

void FieldEditor::Run() {
  text_ = StartText();
  Draw();
  cursor_ = f_.field_column;
  for (;;) {
    // Also moves on after SeparatorTyped, which leaves the cursor on the separator. The search
    // stops at the last column, so it cannot leave the field by itself.
    if (!f_.picture.empty()) {
      while (Literal(cursor_) && cursor_ < f_.last_column) ++cursor_;
    }
    PlaceCursor();
    const int key = NextKey();
    // A key refused here is dropped without a tone and does not become previous_.
    if (f_.type == GetType::kReal && RefusedInRealField(key)) continue;
    Act(key);
    previous_ = key;
    if (unchecked_) break;
    if (Leaving()) {
      if (Check()) break;
      // The typed text stays for correction, and a jump such as PgDn's count_ + 2 is taken back.
      cursor_ = f_.field_column;
      number_ = entry_;
    }
  }

  Store();
  // Read back from the variable, so the field shows what was really stored: after Ctrl-Q, 300 in a
  // byte field becomes 255.
  text_ = StartText();
  Draw();

  // A number beyond count_ skips this step and ends as -1, which stops ReadGets. Stepping back
  // from field 1 or on from the last gives 0 or count_ + 1 and ends the same way.
  if (number_ >= 1 && number_ <= count_) number_ += cursor_ > f_.last_column ? 1 : -1;
  if (number_ < 1 || number_ > count_) number_ = -1;
}

void FieldEditor::Left() {
  --cursor_;
  while (cursor_ >= f_.field_column && Literal(cursor_)) --cursor_;
}

// Beyond the last column this leaves for the next field, so typing into the last cell completes a
// field without Enter.
void FieldEditor::Right() {
  ++cursor_;
  while (cursor_ <= f_.last_column && Literal(cursor_)) ++cursor_;
}

void FieldEditor::Act(int key) {
  switch (key) {
    case kCtrlD: Right(); break;
    case kCtrlS: Left(); break;
    case kCtrlE: cursor_ = f_.field_column - 1; break;
    case kCtrlX: cursor_ = f_.last_column + 1; break;
    case kEnter:
    case kCtrlJ: {
      if (NumericType(f_.type) && typed_ && f_.width > 1) {
        // Typing over an old value leaves its tail behind: 45 over "  123" gives "45123", and
        // Enter then keeps the 45 left of the cursor. If the key before Enter was one of these,
        // the cursor no longer marks the end of the input and the whole text counts.
        const bool moved = previous_ == kCtrlD || previous_ == kBackspace || previous_ == kCtrlK ||
                           previous_ == kCtrlS || previous_ == kEnd;
        Normalise(!moved);
      }
      cursor_ = f_.last_column + 1;
      break;
    }
    case kCtrlK: cursor_ = f_.field_column; break;
    case kEnd:
      cursor_ = f_.last_column;
      while (cursor_ != f_.field_column && text_[Index(cursor_ - 1)] == ' ') --cursor_;
      while (cursor_ > f_.field_column && Literal(cursor_)) --cursor_;
      break;
    case kBackspace:
      if (cursor_ > f_.field_column) {
        Left();
        if (cursor_ >= f_.field_column) Delete();
      }
      break;
    case kCtrlG: Delete(); break;
    case kCtrlY:
      for (int column = cursor_; column <= f_.last_column; ++column) {
        text_[Index(column)] = Literal(column) ? f_.picture[Index(column)] : ' ';
      }
      Draw();
      break;
    case kCtrlT: DeleteWord(); break;
    case kCtrlF: WordRight(); break;
    case kCtrlA: WordLeft(); break;
    case kCtrlV:
      Settings().insert_mode = !Settings().insert_mode;
      EditCursor();
      break;
    case kCtrlU:
      // As at the start of the field: the text typed so far no longer counts.
      text_ = StartText();
      Draw();
      cursor_ = f_.field_column;
      typed_ = false;
      break;
    case kCtrlR:
      // Run then steps one field to the cursor's side. With more than one field, 2 - 1 gives the
      // first here, and for Ctrl-C count_ - 1 + 1 gives the last.
      number_ = 2;
      cursor_ = f_.field_column - 1;
      break;
    case kCtrlC:
      number_ = count_ - 1;
      cursor_ = f_.last_column + 1;
      break;
    case kCtrlW:
    case kPgDn:
    // Beyond count_, so Leaving holds wherever the cursor is, and Run ends the whole edit once
    // Check passes.
    case kPgUp: number_ = count_ + 2; break;
    case kCtrlQ:
      number_ = count_ + 1;
      unchecked_ = true;
      break;
    case kEsc:
    case kCtrlB:
    case kCtrlZ:
    case 0: break;
    default:
      if (key < 256) Type(static_cast<char>(key));
      break;  // function keys do nothing
  }
}

// The type is asked first and the picture second, and both must agree. Date and time fields have
// no rule by type, so the '9' positions of their picture limit them to digits and blanks.
bool FieldEditor::Accepts(char c) const {
  const char separator = Conventions().decimal_separator;
  const bool digit_or_blank = IsDigit(c) || c == ' ';
  bool by_type = true;
  switch (f_.type) {
    case GetType::kLogical: by_type = Contains(Conventions().logical_keys, c); break;
    case GetType::kByte:
    case GetType::kWord: by_type = digit_or_blank; break;
    case GetType::kInteger:
    case GetType::kShortInt:
    case GetType::kLongInt: by_type = digit_or_blank || c == '-'; break;
    case GetType::kReal: by_type = digit_or_blank || c == '-' || c == separator; break;
    default: break;
  }
  if (!by_type) return false;
  if (!f_.picture.empty()) {
    if (Literal(cursor_)) return false;  // literals cannot be changed
    const char at = f_.picture[Index()];
    if (at == '9') return digit_or_blank;
    if (at == '#') return digit_or_blank || c == '-' || c == separator;
  }
  return true;
}

void FieldEditor::Type(char c) {
  if (cursor_ < f_.field_column || cursor_ > f_.last_column || !Accepts(c)) {
    ErrorTone();
    return;
  }
  typed_ = true;
  if (Settings().insert_mode) {
    // Only the run up to the next literal moves, and its last character is lost: inserting 9 at
    // the start of 12/34/56 gives 91/34/56.
    int end = cursor_ + 1;  // first column after the run that moves
    while (end <= f_.last_column && !Literal(end)) ++end;
    for (int column = end - 1; column > cursor_; --column)
      text_[Index(column)] = text_[Index(column - 1)];
  }
  text_[Index()] = c;
  Draw();
  Right();
  if (f_.type == GetType::kReal && c == Conventions().decimal_separator) SeparatorTyped();
}

void FieldEditor::Delete() {
  if (cursor_ < f_.field_column || cursor_ > f_.last_column || Literal(cursor_)) return;
  // The run up to the next literal closes up and its last cell turns blank: at the start of
  // 12/34/56 this gives "2 /34/56".
  int end = cursor_ + 1;
  while (end <= f_.last_column && !Literal(end)) ++end;
  for (int column = cursor_; column < end - 1; ++column)
    text_[Index(column)] = text_[Index(column + 1)];
  text_[Index(end - 1)] = ' ';
  Draw();
}

void FieldEditor::DeleteWord() {
  if (cursor_ < f_.field_column || cursor_ > f_.last_column) return;
  // The character under the cursor decides: a blank removes blanks, a letter or digit removes such
  // characters, and another sign removes nothing.
  const bool blanks = text_[Index()] == ' ';
  for (;;) {
    const char at = text_[Index()];
    if (blanks ? at != ' ' : !IsWordCharacter(at)) break;
    const std::string before = text_;
    Delete();
    // With only blanks left Delete changes nothing, and the loop would never end without this
    // test.
    if (text_ == before) break;
  }
}

void FieldEditor::WordRight() {
  if (!f_.picture.empty() || cursor_ >= f_.last_column) return;
  const int width = f_.width;
  int at = static_cast<int>(Index());
  while (at < width && text_[static_cast<std::size_t>(at)] != ' ') ++at;
  while (at < width && text_[static_cast<std::size_t>(at)] == ' ') ++at;
  if (at < width) {
    cursor_ = f_.field_column + at;
    return;
  }
  // With no further word the cursor goes behind the last character; in a field filled to its last
  // column that means leaving it.
  const auto last = text_.find_last_not_of(' ');
  cursor_ = f_.field_column + (last == std::string::npos ? 0 : static_cast<int>(last) + 1);
}

void FieldEditor::WordLeft() {
  if (!f_.picture.empty() || cursor_ <= f_.field_column) return;
  // From inside a word this goes to the start of the word before it, so from D in "AB CD" it lands
  // on A; from a blank it finds the nearest word on the left.
  int at = static_cast<int>(Index());
  auto blank = [&](int i) { return text_[static_cast<std::size_t>(i)] == ' '; };
  while (at > 0 && !blank(at)) --at;
  while (at > 0 && blank(at)) --at;
  if (blank(at)) {
    cursor_ = f_.field_column;
    return;
  }
  while (at > 0 && !blank(at - 1)) --at;
  cursor_ = f_.field_column + at;
}

// Enter in a numeric field: the text is read as a number and shown again
// right-aligned; unless the cursor was just moved, only what stands left of
// the cursor counts.
void FieldEditor::Normalise(bool cut_at_cursor) {
  std::string number = text_;
  if (cut_at_cursor) {
    number = TrimLeft(TrimRight(text_.substr(0, std::min(Index(), text_.size()))));
  }
  text_ = RealText(TextToReal(number), f_.width, f_.decimals);
  Draw();
}

void FieldEditor::SeparatorTyped() {
  const int separator = SeparatorColumn();
  const std::string whole = TrimLeft(TrimRight(text_.substr(0, Index(separator))));
  text_ = RealText(TextToReal(whole), f_.width, f_.decimals);
  // A whole part such as "-0" is zero as a number and may lose its sign, so the minus is put back
  // directly before the separator for an entry such as -.50.
  if (!whole.empty() && whole.front() == '-' && TextToReal(whole) == 0 &&
      separator > f_.field_column) {
    text_[Index(separator - 1)] = '-';
  }
  Draw();
  cursor_ = separator;
}

bool FieldEditor::DateValid() const {
  std::string date = text_;
  support::ToAmericanDate(State().date_order, date);
  date.resize(8, ' ');
  bool blank = true;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (!Literal(f_.field_column + static_cast<int>(i)) && text_[i] != ' ') blank = false;
  }
  if (blank) return true;
  const std::string month = date.substr(0, 2), day = date.substr(3, 2), year = date.substr(6, 2);
  // A part must be two digits: a half-typed part such as "1 " would pass the
  // text comparisons below and be stored as a date no one can read.
  for (const std::string& part : {month, day, year}) {
    if (!IsDigit(part[0]) || !IsDigit(part[1])) return false;
  }
  if (month < "01" || month > "12" || day < "01" || day > "31") return false;
  if (month == "02" && day > "29") return false;
  const std::string_view short_months = ".04.06.09.11.";
  if (day > "30" && short_months.find("." + month + ".") != std::string_view::npos) return false;
  const int y = (year[0] - '0') * 10 + (year[1] - '0');
  // Of the two-digit years only 00 passes through y % 400, so 29 February is accepted for it.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (!leap && month == "02" && day > "28") return false;
  return true;
}

bool FieldEditor::TimeValid() {
  // Blanks become zeros before the test, so "1 :3 " turns into 10:30 and an empty time into zeros.
  std::replace(text_.begin(), text_.end(), ' ', '0');
  Draw();
  if (text_.size() == 8) return text_.substr(3, 2) <= "59" && text_.substr(6, 2) <= "59";
  if (text_.size() == 5) return text_.substr(3, 2) <= "59" && text_.substr(0, 2) <= "59";
  return true;
}

bool FieldEditor::InRange() const {
  const double value = TextToReal(text_);
  return value >= TextToReal(f_.range_min) && value <= TextToReal(f_.range_max);
}

void FieldEditor::RangeMessage() const {
  std::uint16_t saved[bios::kColumns] = {};
  // The message borrows the top row, which is put back below; the cursor returns to the field
  // through PlaceCursor in Run.
  SaveCells(1, 1, saved, bios::kColumns);
  WriteAt(Replicate(' ', bios::kColumns), 1, 1, Settings().say_color);
  const std::string message =
      "Range = " + f_.range_min + " to " + f_.range_max + "   Press any key...";
  WriteAt(message, 1, 19, Settings().say_color);
  crt::GotoXY(std::min(19 + static_cast<int>(message.size()), bios::kColumns), 1);
  if (ReadEditorKey() == 0) ReadEditorKey();
  DiscardWaitingKeys();
  RestoreCells(saved, 1, 1, bios::kColumns);
}

bool FieldEditor::Check() {
  bool valid = true;
  if (f_.type == GetType::kDate) valid = DateValid();
  if (f_.type == GetType::kTime) valid = TimeValid();
  if (!valid) {
    ErrorTone();
    return false;
  }
  if (f_.range_on && !InRange()) {
    ErrorTone();
    RangeMessage();
    return false;
  }
  return true;
}

template <typename T>
void Put(void* variable, T value) {
  // Writes exactly sizeof(T) bytes, so each call must give T the size of the bound variable; the
  // casts in Store see to that.
  std::memcpy(variable, &value, sizeof value);
}

void FieldEditor::Store() const {
  void* v = f_.variable;
  // A number too wide for its field is shown as asterisks; passing through
  // the field untouched must not turn the value into 0.
  if (text_.find_first_not_of('*') == std::string::npos && text_ == StartText()) return;
  switch (f_.type) {
    case GetType::kLogical: {
      const char first = UpperChar(text_[0]);
      const auto& conventions = Conventions();
      if (Contains(conventions.false_letters, first))
        Put<std::uint8_t>(v, 0);
      else if (Contains(conventions.true_letters, first))
        Put<std::uint8_t>(v, 1);
      break;
    }
    case GetType::kByte:
      // Ctrl-Q comes here without the range test, so the limits are applied again instead of
      // letting the value wrap.
      Put(v, static_cast<std::uint8_t>(std::clamp(TextToInt(text_), 0, 255)));
      break;
    case GetType::kChar: Put(v, text_[0]); break;
    case GetType::kDate:
    case GetType::kTime: *static_cast<std::string*>(v) = text_; break;
    case GetType::kString:
      *static_cast<std::string*>(v) = f_.decimals != 0 ? TrimLeft(TrimRight(text_)) : text_;
      break;
    case GetType::kReal: Put(v, TextToReal(text_)); break;
    case GetType::kWord:
      Put(v, static_cast<std::uint16_t>(TextToIntLimited(text_, 0, 65535)));
      break;
    case GetType::kInteger: Put(v, static_cast<std::int16_t>(TextToInt(text_))); break;
    case GetType::kShortInt:
      Put(v, static_cast<std::int8_t>(std::clamp(TextToLong(text_), -128, 127)));
      break;
    case GetType::kLongInt: Put(v, TextToLong(text_)); break;
    default: break;
  }
}

}  // namespace

void ReadGets() {
  std::vector<GetField>& gets = PendingGets();
  if (gets.empty()) return;
  const int count = static_cast<int>(gets.size());
  for (int number = 1; number <= count; ++number) ShowGet(number, true);
  const std::uint16_t shape = CursorShape();
  EditCursor();

  int number = 1;
  // Run leaves number either at -1 or between 1 and count, so the index below stays inside the
  // list.
  while (number != -1) {
    GetField& field = gets[static_cast<std::size_t>(number - 1)];
    crt::TextAttr(field.prompt_color);
    FieldEditor(field, number, count).Run();
  }

  for (const GetField& field : gets)
    PaintAttr(field.width, field.row, field.field_column, field.prompt_color);
  // Must follow the repainting above, because it empties the list that gets refers to.
  ClearGets();
  crt::TextAttr(Settings().say_color);
  bios::SetCursorShape(shape);
}

}  // namespace console
