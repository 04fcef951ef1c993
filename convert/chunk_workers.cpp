// The worker threads of a chunked conversion.
#include "convert/chunk_workers.h"

#include <signal.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace convert {

namespace {

// Catches everything, because an exception leaving a thread's function would end the program. It
// is kept in the job until Wait throws it on the waiting thread.
void Run(ChunkJob& job) {
  try {
    job.work();
  } catch (...) { job.thrown = std::current_exception(); }
}

}  // namespace

int ChunkWorkers::Wanted() {
  const unsigned cores = std::thread::hardware_concurrency();
  // One core is left for the run's own thread: 2 cores give 1 worker, 4 or more give 3. An unknown
  // core count is reported as 0 and gives none.
  return cores <= 1 ? 0 : int(std::min(3u, cores - 1));
}

void ChunkWorkers::Start() {
  if (started_) return;
  started_ = true;
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so the block must be in place before the
  // first thread starts.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    for (int i = 0; i < wanted_; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // The threads there are will do.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ChunkWorkers::~ChunkWorkers() { Stop(); }

void ChunkWorkers::Post(ChunkJob& job) {
  job.done = false;
  job.thrown = nullptr;
  if (threads_.empty()) {
    Run(job);
    job.done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(&job);
  }
  wake_.notify_one();
}

void ChunkWorkers::Settle(ChunkJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return job.done; });
}

void ChunkWorkers::SettleAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue alone is not enough: a worker takes its job off the queue before running it,
  // and running_ covers that gap.
  finished_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void ChunkWorkers::Wait(ChunkJob& job) {
  Settle(job);
  if (job.thrown) std::rethrow_exception(std::exchange(job.thrown, nullptr));
}

void ChunkWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void ChunkWorkers::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    ChunkJob& job = *queue_.front();
    queue_.pop_front();
    ++running_;
    lock.unlock();
    Run(job);
    lock.lock();
    --running_;
    // Set under the mutex, so that a waiter cannot miss it between its test and its sleep. The
    // job's owner may reuse it from here on, so it is not touched again.
    job.done = true;
    finished_.notify_all();
  }
}

ChunkWorkers& RunChunkWorkers() {
  // Never destroyed: idle workers need no ending when the program exits.
  static auto* workers = new ChunkWorkers(ChunkWorkers::Wanted());
  return *workers;
}

}  // namespace convert
