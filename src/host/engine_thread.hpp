#pragma once
// The thread that answers the window's engine requests. Deriving a vault key takes a good part
// of a second and a transfer tens of milliseconds; on the window's main thread either would
// freeze the window, so requests run here, one at a time in the order they came, and their
// replies go back to the main loop (webkit_scheme_adapter). Its first job is the engine's
// warm-up, so what the warm-up puts in place per thread (the secure generator, first-use
// buffers) is in place on the very thread that serves the first request. GTK-free.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace stravine::host {

class EngineThread {
public:
  using Job = std::move_only_function<void()>;

  // Starts the thread; first_job (engine::warm_up unless a test or a benchmark gives another)
  // runs before any posted job.
  EngineThread();
  explicit EngineThread(Job first_job);
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;
  // Runs every job already posted, then joins the thread.
  ~EngineThread();

  // Queues job and returns at once. A job must not throw.
  void post(Job job);

  std::thread::id id() const noexcept { return thread_.get_id(); }

private:
  void run(Job first_job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the members above exist
};

}  // namespace stravine::host
