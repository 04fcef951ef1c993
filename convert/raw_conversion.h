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
// amount column and record the amount before and after, 0 for one left out
// of the totals (adding 0 changes no total: each starts at +0, so none is
// ever -0). Column c of record r is at c * records + r, so that each
// column's total runs through consecutive values.
struct ChunkTotals {
  ConversionCounts counts;
  std::vector<double> before, after;

  // Empty for `columns` columns of `records` records: nothing counted.
  void Reset(std::size_t columns, std::size_t records) {
    counts = ConversionCounts();
    before.assign(columns * records, 0.0);
    after.assign(columns * records, 0.0);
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
    const double* const befores = part.before.data() + c * n;
    const double* const afters = part.after.data() + c * n;
    for (std::size_t at = 0; at < n; ++at) {
      before += befores[at];
      after += afters[at];
    }
    counts.before[c] = before;
    counts.after[c] = after;
  }
  AddNoted(counts, part.counts);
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

// One record of a chunk on its way from the old table to the new one, its
// deletion mark already carried over and counted.
struct RecordPair {
  std::span<const dbase::FieldDescriptor> from, to;  // the old and the new fields
  const std::uint8_t* old_record;
  std::uint8_t* new_record;
  std::size_t index;    // within the chunk
  std::size_t records;  // in the chunk
};

// The old table in area `from` into the new one in area `to`, from raw
// record to raw record: `per_chunk` records at a time on a worker, each
// record given to `convert(record, totals)` (`totals.counts.read` its
// number, totals reset for `columns` columns), the totals added in record
// order. `merged(counts)` runs after each chunk's totals are added.
template <class Convert, class Merged>
void ConvertRawInChunks(dbase::WorkAreas& areas, int from, int to, const TablePair& tables,
                        std::int32_t per_chunk, std::size_t columns, ConversionCounts& counts,
                        Convert convert, Merged merged) {
  const std::size_t old_length = tables.old_table.record_length,
                    new_length = tables.new_table.record_length;
  ConvertInChunks<ChunkTotals>(
      areas, from, to, tables.old_table.record_count, per_chunk, old_length, new_length,
      [&](Chunk<ChunkTotals>& chunk) {
        const std::size_t n = std::size_t(chunk.count);
        ChunkTotals& part = chunk.part;
        part.Reset(columns, n);
        RecordPair record{tables.old_table.fields, tables.new_table.fields, nullptr, nullptr, 0, n};
        for (std::size_t r = 0; r < n; ++r) {
          part.counts.read = chunk.first + std::int32_t(r);
          record.old_record = chunk.in.data() + r * old_length;
          record.new_record = chunk.out.data() + r * new_length;
          record.index = r;
          const bool deleted = record.old_record[0] == '*';
          record.new_record[0] = deleted ? '*' : ' ';
          if (deleted) ++part.counts.deleted;
          convert(record, part);
        }
      },
      [&](Chunk<ChunkTotals>& chunk) {
        AddChunkTotals(counts, chunk.part, columns, chunk.count);
        merged(counts);
      });
}

}  // namespace convert
