// Converting a table's records in chunks on several threads.
//
// The records of a table are converted independently, so the run's own
// thread reads a chunk of records, hands its conversion to a worker and goes
// on reading, and appends the chunks' records in their order as they come
// back. Every read and every write is the engine's, one of each per chunk,
// straight between the file and the chunk's buffers, made in record order
// on the run's own thread as one thread would make them: a record that
// cannot be read is reported after the records before it have been
// appended, and a failed append counts only the records wholly in the file.
// The workers touch nothing but their chunk; the conversion's counts are
// merged from the chunks in record order, so sums are added in the order
// one thread adds them. Memory stays bounded: a few chunks are in flight at
// a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "convert/chunk_workers.h"
#include "dbase/dbase.h"
#include "dbase/engine.h"
#include "platform/dos.h"

namespace convert {

// One chunk: records first..first + count - 1 as stored, the converted
// records and what the conversion counted (`Part`).
template <class Part>
struct Chunk {
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::vector<std::uint8_t> in, out;
  Part part;
  ChunkJob job;  // its conversion, on a worker
};

// The records 1..total of the table in `from`, `per_chunk` at a time,
// converted by `convert(chunk)` (which fills chunk.out with chunk.count
// records and chunk.part from chunk.in) and appended to the table in `to`;
// `merge(chunk)` takes each chunk's counts, in record order, after its
// records are appended.
template <class Part, class Convert, class Merge>
void ConvertInChunks(dbase::WorkAreas& areas, int from, int to, std::int32_t total,
                     std::int32_t per_chunk, std::size_t in_length, std::size_t out_length,
                     Convert convert, Merge merge) {
  using Piece = Chunk<Part>;
  ChunkWorkers& workers = RunChunkWorkers();
  std::deque<std::unique_ptr<Piece>> pending, spare;
  // Before the run ends with a failure or a break, and before the chunks
  // go (also when a conversion threw): none of them left to a worker.
  auto settle = [&] {
    for (auto& chunk : pending) workers.Settle(chunk->job);
  };
  struct Settled {
    decltype(settle)& then;
    ~Settled() { then(); }
  } settled{settle};
  // Every worker busy, and the next chunk read meanwhile.
  const std::size_t in_flight = std::size_t(workers.threads()) + 2;
  auto fail_if = [&](const dbase::Status& status) {
    if (!status.failed()) return;
    settle();
    dbase::HaltOnFailure(status);
  };
  auto finish_oldest = [&] {
    Piece& chunk = *pending.front();
    workers.Wait(chunk.job);
    fail_if(dbase::AppendRecords(
        areas, to,
        std::span<const std::uint8_t>(chunk.out.data(), std::size_t(chunk.count) * out_length)));
    merge(chunk);
    spare.push_back(std::move(pending.front()));
    pending.pop_front();
  };
  for (std::int32_t first = 1; first <= total; first += per_chunk) {
    if (dos::BreakPending()) {
      settle();
      dos::PollBreak();
    }
    if (spare.empty()) spare.push_back(std::make_unique<Piece>());
    std::unique_ptr<Piece> chunk = std::move(spare.front());
    spare.pop_front();
    chunk->first = first;
    chunk->count = std::min(per_chunk, total - first + 1);
    chunk->in.resize(std::size_t(per_chunk) * in_length);
    chunk->out.resize(std::size_t(per_chunk) * out_length);
    std::int32_t read = 0;
    const dbase::Status status =
        dbase::ReadRecords(areas, from, first, chunk->count, chunk->in, &read);
    Piece* job = chunk.get();
    chunk->job.work = [job, &convert] { convert(*job); };
    if (status.failed()) {
      // The records before the one that failed are appended first, as one
      // at a time appends them.
      chunk->count = read;
      workers.Post(chunk->job);
      pending.push_back(std::move(chunk));
      while (!pending.empty()) finish_oldest();
      fail_if(status);
    }
    workers.Post(chunk->job);
    pending.push_back(std::move(chunk));
    while (pending.size() > in_flight) finish_oldest();
  }
  while (!pending.empty()) finish_oldest();
}

}  // namespace convert
