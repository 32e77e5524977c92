/*
 * Runs posted jobs one by one on a single worker, handed over through a deque guarded by one mutex
 * and a condition variable.
 */
#include "host/engine_thread.hpp"

#include "engine/warm_up.hpp"

namespace stravine::host {

EngineThread::EngineThread() : EngineThread([] { (void)engine::warm_up(); }) {}

EngineThread::EngineThread(Job first_job)
    : thread_([this, job = std::move(first_job)]() mutable { run(std::move(job)); }) {}

EngineThread::~EngineThread() {
  {
    // Without the lock the worker could test the predicate, miss the notify and sleep forever,
    // hanging join.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void EngineThread::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void EngineThread::run(Job first_job) {
  if (first_job) first_job();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked, so post does not wait for a running job.
    job();
  }
}

}  // namespace stravine::host
