// Converting a table's records in chunks on several threads.
//
// The records of a table are converted independently, so each chunk of
// records is read and converted by a worker, and the run's own thread
// appends the chunks' records in their order as they come back, one write
// per chunk, straight from the chunk's buffer. A chunk whose records cannot
// all be read has the records before the one that failed appended, and
// the failure reported, as one record at a time would have it; a failed
// append counts only the records wholly in the file. The workers read the
// old table without moving it (the engine's ReadRecordsAt) and touch
// nothing else but their chunk; the conversion's counts are merged from
// the chunks in record order, so sums are added in the order one thread
// adds them. Memory stays bounded: a few chunks are in flight at a time.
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
#include "platform/dos/dos.h"

namespace convert {

// The most chunks a table may have and still be converted on the run's
// own thread.
constexpr std::int32_t kChunksOnTheRunsThread = 2;

// The records of a chunk for a table of `total` records on `threads`
// workers, at most `most`: a table of a few chunks for each worker has
// them evened out, so that each worker has one to the last round (a
// church's ledger of 50,000 entries in seven chunks of 8,192 took three
// rounds, the last on one worker alone; in nine of 5,556 the rounds are a
// third shorter). A larger table keeps `most`.
inline std::int32_t EvenChunkSize(std::int32_t total, std::int32_t most, int threads) {
  if (threads == 0 || total <= 0) return most;
  const std::int32_t chunks = (total - 1) / most + 1;
  if (chunks > 8 * threads) return most;
  const std::int32_t rounds = (chunks - 1) / threads + 1;
  return (total - 1) / (rounds * threads) + 1;
}

// One chunk: records first..first + count - 1 as stored, the converted
// records and what the conversion counted (`Part`).
template <class Part>
struct Chunk {
  std::int32_t first = 0;
  std::int32_t count = 0;  // the records read whole
  std::vector<std::uint8_t> in, out;
  Part part;
  dbase::Status read;  // why fewer than asked were read
  ChunkJob job;        // its reading and conversion, on a worker
};

// The records 1..total of the table in `from` (opened NOUPDATE),
// `per_chunk` at a time, converted by `convert(chunk)` (which fills
// chunk.out with chunk.count records and chunk.part from chunk.in) and
// appended to the table in `to`; `merge(chunk)` takes each chunk's counts,
// in record order, after its records are appended (and may post jobs of its
// own to the workers, which are settled with the chunks').
template <class Part, class Convert, class Merge>
void ConvertInChunks(dbase::WorkAreas& areas, int from, int to, std::int32_t total,
                     std::int32_t per_chunk, std::size_t in_length, std::size_t out_length,
                     Convert convert, Merge merge) {
  using Piece = Chunk<Part>;
  ChunkWorkers& workers = RunChunkWorkers();
  std::deque<std::unique_ptr<Piece>> pending, spare;
  // Before the run ends with a failure or a break, and before the chunks
  // go (also when a conversion threw): nothing left to a worker, neither a
  // chunk nor what `merge` handed to them.
  auto settle = [&] { workers.SettleAll(); };
  struct Settled {
    ChunkWorkers& workers;
    ~Settled() { workers.SettleAll(); }
  } settled{workers};
  // A table of a chunk or two is converted on the run's thread: starting
  // the workers would cost more than they save.
  if (total > kChunksOnTheRunsThread * per_chunk) workers.Start();
  per_chunk = EvenChunkSize(total, per_chunk, workers.threads());
  // Every worker busy, and the next chunk waiting for one; without
  // workers, each chunk is appended as soon as it is converted.
  const std::size_t in_flight =
      workers.threads() == 0 ? 0 : std::size_t(workers.threads()) + 2;
  auto fail_if = [&](const dbase::Status& status) {
    if (!status.failed()) return;
    settle();
    dbase::halting::HaltOnFailure(status);
  };
  auto finish_oldest = [&] {
    Piece& chunk = *pending.front();
    workers.Wait(chunk.job);
    fail_if(dbase::AppendRecords(
        areas, to,
        std::span<const std::uint8_t>(chunk.out.data(), std::size_t(chunk.count) * out_length)));
    merge(chunk);
    fail_if(chunk.read);
    spare.push_back(std::move(pending.front()));
    pending.pop_front();
  };
  const dbase::WorkAreas& reading = areas;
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
    Piece* job = chunk.get();
    chunk->job.work = [job, &convert, &reading, from, in_length, out_length] {
      // A new chunk's buffers are cleared here, off the run's thread, as
      // large as its records need (a small table's one chunk is small).
      job->in.resize(std::size_t(job->count) * in_length);
      job->out.resize(std::size_t(job->count) * out_length);
      std::int32_t read = 0;
      job->read = dbase::ReadRecordsAt(reading, from, job->first, job->count, job->in, &read);
      job->count = read;
      convert(*job);
    };
    workers.Post(chunk->job);
    pending.push_back(std::move(chunk));
    while (pending.size() > in_flight) finish_oldest();
  }
  while (!pending.empty()) finish_oldest();
}

}  // namespace convert
