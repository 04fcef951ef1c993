// What the ledger's and the balances' raw conversions share: the fields of
// a raw record, the totals a chunk of records gives the log, and the run
// of the chunks from the old table into the new one. Each conversion
// brings only its layout check and its record-by-record work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "convert/chunks.h"
#include "convert/conversion_log.h"
#include "dbase/engine.h"

namespace convert {

// A field's stored characters in a raw record (the deletion mark first).
inline std::string_view FieldText(const std::uint8_t* record, const dbase::FieldDescriptor& field) {
  return std::string_view(reinterpret_cast<const char*>(record) + field.offset, field.length);
}
inline char* FieldText(std::uint8_t* record, const dbase::FieldDescriptor& field) {
  return reinterpret_cast<char*>(record) + field.offset;
}

// What converting one chunk counted for the log: its notes and marks in
// `counts` (`read` is the record's number, for the notes), and for each
// amount column and record the amount before and after and whether each
// goes into its total. Column c of record r is at c * records + r, so
// that each column's total runs through consecutive values.
struct ChunkTotals {
  ConversionCounts counts;
  std::vector<double> before, after;
  std::vector<std::uint8_t> in_before, in_after;

  // Empty for `columns` columns of `records` records: nothing counted.
  void Reset(std::size_t columns, std::size_t records) {
    counts = ConversionCounts();
    before.assign(columns * records, 0.0);
    after.assign(columns * records, 0.0);
    in_before.assign(columns * records, 0);
    in_after.assign(columns * records, 0);
  }
};

// Adds a chunk's totals to the table's counts: the records read and
// written, what it noted, and each column's amounts in record order, each
// total in a register (the same additions in the same order as one record
// at a time).
inline void AddChunkTotals(ConversionCounts& counts, const ChunkTotals& part,
                           std::size_t columns, std::int32_t records) {
  counts.read += records;
  counts.written += records;
  const std::size_t n = std::size_t(records);
  for (std::size_t c = 0; c < columns; ++c) {
    long double before = counts.before[c], after = counts.after[c];
    for (std::size_t at = c * n; at < (c + 1) * n; ++at) {
      if (part.in_before[at]) before += part.before[at];
      if (part.in_after[at]) after += part.after[at];
    }
    counts.before[c] = before;
    counts.after[c] = after;
  }
  AddNoted(counts, part.counts);
}

// The old table in area `from` into the new one in area `to`, from raw
// record to raw record: `per_chunk` records at a time, each converted by
// `convert(first_record_number, count, in, out, totals)` on a worker
// (records of the old table's length in, of the new table's out, totals
// reset for `columns` columns), the totals added in record order.
// `merged(counts)` runs after each chunk's totals are added.
template <class Convert, class Merged>
void ConvertRawInChunks(dbase::WorkAreas& areas, int from, int to,
                        const dbase::TableView& old_table, const dbase::TableView& new_table,
                        std::int32_t per_chunk, std::size_t columns, ConversionCounts& counts,
                        Convert convert, Merged merged) {
  const std::size_t old_length = old_table.record_length, new_length = new_table.record_length;
  ConvertInChunks<ChunkTotals>(
      areas, from, to, old_table.record_count, per_chunk, old_length, new_length,
      [&](Chunk<ChunkTotals>& chunk) {
        chunk.part.Reset(columns, std::size_t(chunk.count));
        convert(chunk.first, std::size_t(chunk.count), chunk.in.data(), chunk.out.data(),
                chunk.part);
      },
      [&](Chunk<ChunkTotals>& chunk) {
        AddChunkTotals(counts, chunk.part, columns, chunk.count);
        merged(counts);
      });
}

// Both tables' layouts, for the choice between the raw way and the record
// buffers.
struct TablePair {
  dbase::TableView old_table, new_table;
};
inline TablePair DescribeBoth(const dbase::WorkAreas& areas, int from, int to) {
  TablePair pair;
  dbase::halting::HaltOnFailure(dbase::Describe(areas, from, &pair.old_table));
  dbase::halting::HaltOnFailure(dbase::Describe(areas, to, &pair.new_table));
  return pair;
}

}  // namespace convert
