// Converting a table's records in chunks on several threads.
//
// The records of a table are converted independently, so the run's own
// thread reads a chunk of records, hands its conversion to a worker and goes
// on reading, and appends the chunks' records in their order as they come
// back. Every read and every write is the engine's, made in the same order
// and of the same sizes as one record at a time would make them, so what
// the disk sees, and each failure, is what a single thread gives: a record
// that cannot be read is reported after the records before it have been
// appended. The workers touch nothing but their chunk; the conversion's
// counts are merged from the chunks in record order, so sums are added in
// the order one thread adds them. Memory stays bounded: a few chunks are in
// flight at a time.
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
  std::future<void> done;  // not valid when converted on the run's thread
};

// The workers beside the run's thread: the conversion's own work is about
// as much as the reading and appending, so a few are enough.
inline int ChunkWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : int(std::min(3u, cores - 1));
}

// `job` on a thread of its own, started with every signal blocked so that
// they reach the run's thread; on the run's thread when no thread is to be
// had (the future is then not valid).
template <class Job>
std::future<void> StartChunkJob(Job job) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::future<void> started;
  try {
    started = std::async(std::launch::async, job);
  } catch (const std::system_error&) { job(); }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

// The records 1..total of the table in `from`, `per_chunk` at a time,
// converted by `convert(chunk)`
// (which fills chunk.out with chunk.count records and chunk.part from
// chunk.in) and appended to the table in `to`; `merge(chunk)` takes each
// chunk's counts, in record order, after its records are appended.
template <class Part, class Convert, class Merge>
void ConvertInChunks(dbase::WorkAreas& areas, int from, int to, std::int32_t total,
                     std::int32_t per_chunk, std::size_t in_length, std::size_t out_length,
                     Convert convert, Merge merge) {
  using Piece = Chunk<Part>;
  const int workers = ChunkWorkers();
  const std::size_t in_flight = std::size_t(workers) + 1;
  std::deque<std::unique_ptr<Piece>> pending, spare;
  auto wait = [](Piece& chunk) {
    if (chunk.done.valid()) chunk.done.get();
  };
  // Before the run ends with a failure or a break: no worker left running.
  auto settle = [&] {
    for (auto& chunk : pending)
      if (chunk->done.valid()) chunk->done.wait();
  };
  auto fail_if = [&](const dbase::Status& status) {
    if (!status.failed()) return;
    settle();
    dbase::HaltOnFailure(status);
  };
  auto finish_oldest = [&] {
    Piece& chunk = *pending.front();
    wait(chunk);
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
    if (status.failed()) {
      // The records before the one that failed are appended first, as one
      // at a time appends them.
      chunk->count = read;
      convert(*chunk);
      pending.push_back(std::move(chunk));
      while (!pending.empty()) finish_oldest();
      fail_if(status);
    }
    Piece* job = chunk.get();
    chunk->done =
        workers > 0 ? StartChunkJob([job, &convert] { convert(*job); }) : std::future<void>();
    if (workers == 0) convert(*chunk);
    pending.push_back(std::move(chunk));
    while (pending.size() > in_flight) finish_oldest();
  }
  while (!pending.empty()) finish_oldest();
}

}  // namespace convert
