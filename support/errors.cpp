// The shared error state, the error table and the halting report.
#include "support/errors.h"

#include <cstdio>

#include "platform/screen/crt.h"
#include "platform/dos/dos.h"

namespace support {

// Keeps the process's one error record and turns error numbers into words. SignalError fits the
// context text to 255 characters, stores it with the number and, while halting is on, goes
// straight to ReportError, which prints the number, its message and the text and then ends the
// program. With halting off, control returns to the caller and the record stays to be read. The
// record is a function-local static, made on first use and handed out by reference, so a change
// through Errors() is seen wherever it is read; StartErrorState puts the start-up values back.
ErrorState& Errors() {
  static ErrorState state;
  return state;
}

namespace {

constexpr std::size_t kMaxText = 255;

struct ErrorEntry {
  std::uint16_t number;
  const char* message;
};

// ErrorMessage searches this by number from the top; a number in a gap, such as 7, ends as
// "Undefined error".
constexpr ErrorEntry kErrorTable[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {11, "Invalid format"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {96, "Path leads outside the drive"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero error"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"},
    {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"},
    {212, "Request beyond range"},
    {213, "End of file found unexpectedly"},
    {214, "File already in use"},
    {215, "No database in use"},
    {216, "Invalid size"},
    {217, "Insufficient memory"},
    {218, "Invalid pointer specified"},
    {219, "Cannot duplicate file handle"},
    {220, "Invalid parameter"},
    {221, "Index file not open"},
    {222, "Corrupted index file"},
    {223, "Index version mismatch"},
    {224, "Cyclical relationship detected"},
    {225, "Exclusive Use() required"},
    {239, "Missing colon in time"},
    {240, "Non-numeric character in time"},
    {241, "Invalid time specified"},
    {242, "Negative time specified"},
    {243, "TimeDiff result negative"},
    {244, "LPT device number missing"},
    {245, "LPT device number out of range"},
    {246, "No print device found"},
    {247, "Insufficient number of parameters"},
    {248, "Invalid baud rate"},
    {249, "Invalid parity"},
    {250, "Invalid word length"},
    {251, "Invalid number of stop bits"},
    {252, "Unable to initialize serial port for print spooling"},
    {253, "Not enough memory for spooler buffer"},
    {254, "Vellum internal error"},
};

// Both ends belong to the range: 1000 and 1099 read "Memo file error", 1100 is undefined.
constexpr std::uint16_t kFirstMemoError = 1000;
constexpr std::uint16_t kLastMemoError = 1099;

}  // namespace

// Assigning a fresh record also drops an earlier text and turns halting back on.
void StartErrorState() {
  Errors() = ErrorState();
  StartFailureLineChecks();
}

std::string FitErrorText(std::string_view text) {
  if (text.size() <= kMaxText) return std::string(text);
  // The longest path: the longest run of characters without a blank that
  // holds a backslash.
  std::size_t best = 0, best_length = 0;
  // Words end at a blank, so a path with a blank in it counts as two. Of equally long paths the
  // first wins.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    if (word.find('\\') != std::string_view::npos && word.size() > best_length) {
      best = at;
      best_length = word.size();
    }
    at = end + 1;
  }
  // For 300 characters cut is 48: 48 go and the three dots come in, which makes exactly 255.
  const std::size_t cut = text.size() - kMaxText + 3;  // room for "..."
  std::string_view path = text.substr(best, best_length);
  const std::size_t first = path.find('\\') + 1;  // "C:\" stays
  const std::size_t last = path.rfind('\\');      // "\NAME.EXT" stays
  // Without a path, with a single backslash, or with too little between the first and last one,
  // the text just loses its end.
  if (best_length == 0 || last < first || last - first < cut)
    return std::string(text.substr(0, kMaxText));
  // With 300 characters, first 3 and last 100, keep is 97 - 48 = 49 characters after "C:\".
  const std::size_t keep = last - first - cut;
  return std::string(text.substr(0, best + first + keep)) + "..." +
         std::string(text.substr(best + last));
}

// Text and number must both be stored before ReportError, which reads them from the record. Number
// 0 never halts.
void SignalError(std::uint16_t number, std::string_view text) {
  Errors().text.assign(FitErrorText(text));
  Errors().number = number;
  if (Errors().halt_on_error) ReportError();
}

std::string ErrorMessage(std::uint16_t number) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == number) return entry.message;
  }
  if (number >= kFirstMemoError && number <= kLastMemoError) return "Memo file error";
  return "Undefined error";
}

// Hands the text over and leaves the record's text empty; the number stays.
std::string TakeErrorText() {
  std::string text = std::move(Errors().text);
  // A moved-from string has no specified content, so it is emptied explicitly.
  Errors().text.clear();
  // Errors() lets callers set the text without FitErrorText, so the limit is applied here too.
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

// Number 2 gives "Error #   2 (File not found)"; five digits, the most a 16-bit number has, still
// fit the buffer.
std::string ErrorLine(std::uint16_t number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%3u", static_cast<unsigned>(number));
  return std::string("Error # ") + digits + " (" + ErrorMessage(number) + ")";
}

void ReportError() {
  const std::uint16_t number = Errors().number;
  if (number == 0) return;
  crt::WriteLn("\a");
  crt::WriteLn("Program halted.");
  crt::WriteLn(ErrorLine(number));
  crt::WriteLn(TakeErrorText());
  // Memo error 1000, for example, leaves as exit code 232 (1000 - 3 * 256).
  dos::Terminate(number);  // the exit steps run; DOS keeps the low eight bits
}

}  // namespace support
