// The lines of RUV2TEP.LOG.
#include "convert/conversion_log.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "support/command_line.h"

namespace convert {

namespace {

// In the order of the totals arrays: index 0 is the balance forward, 1 to 12 the months.
constexpr const char* kColumns[13] = {"BALFWD", "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL",    "AUG", "SEP", "OCT", "NOV", "DEC"};

std::string Amount(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2Lf", value);
  return text;
}

// One deleted record among 120 reads "from X.DBF: 120 records read, 120 written, 1 deleted mark
// kept"; any other number, 0 included, takes the plural.
std::string Counts(const std::string& from, const ConversionCounts& counts) {
  std::string line = "from " + from + ": " + std::to_string(counts.read) + " records read, " +
                     std::to_string(counts.written) + " written, " +
                     std::to_string(counts.deleted) +
                     (counts.deleted == 1 ? " deleted mark kept" : " deleted marks kept");
  if (counts.there_before > 0)
    line += ", added to " + std::to_string(counts.there_before) + " records there before";
  return line;
}

std::string Columns(const long double (&totals)[13]) {
  std::string text;
  // Adds the unrounded totals and leaves out BALFWD. The sum can therefore differ by cents from
  // the printed months: twelve totals of 0.004 each print as 0.00, but their sum as 0.05.
  long double months = 0;
  for (int i = 0; i < 13; ++i) {
    if (i > 0) {
      text += ", ";
      months += totals[i];
    }
    text += std::string(kColumns[i]) + " " + Amount(totals[i]);
  }
  return text + ", the twelve months " + Amount(months);
}

// A note quotes stored texts as they are, but a control byte in a field (a
// CR or LF, DOS's end-of-file mark 1Ah, a NUL) would break the log's lines
// or end the file early for DOS tools: each shows as '?'.
std::string Printable(std::string text) {
  for (char& c : text) {
    // Plain char may be signed: a byte such as 0x82 would then be negative, count as less than
    // 0x20 and turn an accented letter into '?'.
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F) c = '?';
  }
  return text;
}

// The notes belong to the line pushed last, so a table's own line must be in `lines` before this
// is called.
void Beneath(std::vector<std::string>& lines, const ConversionCounts& counts) {
  for (const std::string& note : counts.notes) lines.push_back("    " + Printable(note));
}

std::string Padded(const char* table) { return std::string(table) + "  "; }

}  // namespace

void ConversionLog::Setup(bool created, std::int32_t fiscal) {
  lines_.push_back(Padded("TEPSETUP.DBF") +
                   (created ? "created from RUVSETUP.DBF" : "kept as it was") + ", FISCAL " +
                   std::to_string(fiscal));
}

void ConversionLog::Copy(const std::string& from, const std::string& to, std::int32_t read,
                         std::int32_t written, std::int32_t deleted, bool memo) {
  // there_before stays 0 here, so a copied table's line never has the "added to" part.
  ConversionCounts counts;
  counts.read = read;
  counts.written = written;
  counts.deleted = deleted;
  std::string line = Padded(to.c_str()) + Counts(from, counts);
  if (memo) line += ", memo file copied";
  lines_.push_back(line);
}

// Both sets of totals get the same labels by position, though the first is in calendar order and
// the second in fiscal order. A month's figure can thus stand under another label afterwards;
// BALFWD and the twelve-month sum are the figures to compare.
void ConversionLog::Balances(const ConversionCounts& counts) {
  lines_.push_back(Padded("TEPBALNC.DBF") + Counts("BALANCES.DBF", counts) +
                   "; column totals before (calendar months): " + Columns(counts.before) +
                   "; after (TEPBALNC columns, this run's records): " + Columns(counts.after));
  Beneath(lines_, counts);
}

void ConversionLog::Ledger(const ConversionCounts& counts) {
  lines_.push_back(Padded("TEPLEDGR.DBF") + Counts("LEDGER.DBF", counts) +
                   "; AMOUNT total before " + Amount(counts.before[0]) + ", after " +
                   Amount(counts.after[0]) + "; " + std::to_string(counts.unassigned) +
                   " given PERIOD 0");
  // Comes before the entries' notes, so that the reason for differing totals stands right beneath
  // them. An empty note adds no line.
  if (const std::string note = RoundingNote(counts.rounding, "AMOUNT", 2); !note.empty())
    lines_.push_back("    " + note);
  Beneath(lines_, counts);
}

// Reads the clock when called, so the heading has the time the text is made, not the time the run
// began.
std::string ConversionLog::Text(const std::string& directory) const {
  dos::Date date = dos::GetDate();
  dos::Time time = dos::GetTime();
  char when[32];
  std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", unsigned(date.year),
                unsigned(date.month), unsigned(date.day), unsigned(time.hour),
                unsigned(time.minute));
  std::string text =
      "RUV2TEP " + support::SuiteVersion() + " conversion in " + directory + ", " + when + "\n";
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

}  // namespace convert
