// RUV2TEP.LOG: what the run did, one line per table, so that a treasurer
// can check that the books still balance. Beneath a table's line, indented,
// every entry that needs a look: an amount carried over as it was stored
// because it does not read as a number, a ledger entry given PERIOD 0;
// and why the ledger's totals before and after differ when rounding made
// them differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/amount_rounding.h"

namespace convert {

// What one record-by-record conversion counted.
struct ConversionCounts {
  std::int32_t read = 0;
  std::int32_t written = 0;
  std::int32_t deleted = 0;        // deletion marks kept
  std::int32_t there_before = 0;   // records the new table held already
  std::int32_t unassigned = 0;     // ledger entries given PERIOD 0
  std::vector<std::string> notes;  // the entries listed beneath the line
  // Amount totals of the readable amounts: the ledger's AMOUNT in [0]; the
  // balances' BALFWD in [0] and the twelve months (before: calendar months
  // of the old table; after: the new table's columns) in [1..12].
  long double before[13] = {};
  long double after[13] = {};
  // The ledger's amounts that the new field's two decimals rounded.
  RoundingTally rounding;
};

// Adds what a chunk of records noted (marks, PERIOD 0 entries, roundings,
// notes) to the table's counts. Not the records read and written, which the
// chunk's size gives, nor the amount totals, which each table adds in its
// own order.
inline void AddNoted(ConversionCounts& counts, const ConversionCounts& chunk) {
  counts.deleted += chunk.deleted;
  counts.unassigned += chunk.unassigned;
  counts.rounding.entries += chunk.rounding.entries;
  counts.rounding.difference += chunk.rounding.difference;
  counts.notes.insert(counts.notes.end(), chunk.notes.begin(), chunk.notes.end());
}

class ConversionLog {
 public:
  void Setup(bool created, std::int32_t fiscal);
  void Copy(const std::string& from, const std::string& to, std::int32_t read, std::int32_t written,
            std::int32_t deleted, bool memo);
  void Balances(const ConversionCounts& counts);
  void Ledger(const ConversionCounts& counts);
  // The whole text: a heading with the version, the directory and the
  // time, then the tables' lines in the order of the run.
  std::string Text(const std::string& directory) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace convert
