// The worker threads of the chunked conversions (chunks.h): started once
// for the run, each converting the next chunk handed to it, while the run's
// own thread reads and appends.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace convert {

// One chunk's conversion, handed to the workers: done once it has run,
// with what it threw.
struct ChunkJob {
  std::function<void()> work;
  bool done = false;
  std::exception_ptr thrown;
};

class ChunkWorkers {
 public:
  // Up to `wanted` threads, started by Start with every signal blocked so
  // that signals reach the run's thread; fewer (none) when the system has
  // no more to give.
  explicit ChunkWorkers(int wanted) : wanted_(wanted) {}
  ~ChunkWorkers();  // Stop
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // How many a conversion takes on this machine: the conversion's work is
  // about as much as the reading and appending, so a few are enough.
  static int Wanted();

  // Starts the threads, once: a run whose tables are small converts in
  // its own thread and starts none (each costs more than a small table's
  // whole conversion).
  void Start();
  int threads() const { return int(threads_.size()); }
  // Queues the job (which stays where it is until it is done); without
  // threads (none started, or none to be had) it runs here and now.
  void Post(ChunkJob& job);
  // Waits until the job has run; what it threw is thrown here (not by
  // Settle, which only waits).
  void Wait(ChunkJob& job);
  void Settle(ChunkJob& job);
  // Waits until every job posted has run.
  void SettleAll();
  // Lets the queued jobs run, then ends the threads.
  void Stop();

 private:
  void Work();

  int wanted_;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<ChunkJob*> queue_;
  int running_ = 0;  // jobs taken from the queue and not yet done
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The run's workers (ChunkWorkers::Wanted of them once started), kept until
// the program ends.
ChunkWorkers& RunChunkWorkers();

}  // namespace convert
