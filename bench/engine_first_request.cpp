// The first /create-transfer of a fresh process against the ones after it. Each run is a new
// process (fork) in one of three modes, and times its first request and 10 more:
//   engine thread     - as the window serves them: requests posted to the EngineThread, whose
//                       first job is the warm-up, timed from the post until the reply is back
//                       on the posting thread (the hop to the thread and back included);
//   warm-up elsewhere - the warm-up on a thread of its own, requests on the calling thread (how
//                       the window served them before it had an engine thread);
//   no warm-up        - requests on the calling thread, nothing warmed.
// The warm-up is let finish before the first request (a person takes seconds before the first
// transfer). Printed: per mode, the median first request, the median of the later ones, and
// their ratio (median over runs and range); for the engine thread also the time inside its job
// alone (another set of processes).
//
//   engine_first_request_bench [RUNS]     (default 15 runs per mode)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/warm_up.hpp"
#include "host/engine_thread.hpp"
#include "host/scheme_handler.hpp"
#include "transfer_request.hpp"

namespace {

using bench::bytes;
using bench::kTransferBody;

constexpr int kLater = 10;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

enum class Mode { engine_thread, engine_thread_compute, warm_up_elsewhere, no_warm_up };
constexpr Mode kModes[] = {Mode::engine_thread, Mode::engine_thread_compute, Mode::warm_up_elsewhere, Mode::no_warm_up};
constexpr const char* kModeNames[] = {
    "engine thread (the window):", "  its computation alone:", "warm-up on another thread:", "without a warm-up:"};

void check_engine_reply(const stravine::host::SchemeResponse& response) {
  // The engine's reply, not the page: the route must have been matched.
  if (response.status != 200 || response.headers.empty() || response.headers.front().second != "application/json") {
    std::fprintf(stderr, "create-transfer not answered by the engine: %d\n", response.status);
    std::_Exit(3);
  }
}

// In the child: microseconds of the first request, then of kLater more.
std::vector<double> time_requests(Mode mode) {
  std::vector<double> us;
  const auto elapsed = [](auto start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  };
  if (mode == Mode::engine_thread || mode == Mode::engine_thread_compute) {
    const bool compute_only = mode == Mode::engine_thread_compute;
    stravine::host::EngineThread engine;
    std::promise<void> warmed;
    engine.post([&] { warmed.set_value(); });  // runs once the warm-up has finished
    warmed.get_future().wait();
    for (int i = 0; i <= kLater; ++i) {
      std::promise<stravine::host::SchemeResponse> reply;
      auto answered = reply.get_future();
      double inside = 0;
      const auto start = std::chrono::steady_clock::now();
      engine.post([&] {
        const auto begun = std::chrono::steady_clock::now();
        auto response = stravine::host::LocalSchemeHandler{}.handle("/create-transfer", bytes(kTransferBody));
        inside = elapsed(begun);
        reply.set_value(std::move(response));
      });
      const auto response = answered.get();
      us.push_back(elapsed(start));
      if (compute_only) us.back() = inside;
      check_engine_reply(response);
    }
    return us;
  }
  if (mode == Mode::warm_up_elsewhere) std::thread([] { stravine::engine::warm_up(); }).join();
  const stravine::host::LocalSchemeHandler handler;
  for (int i = 0; i <= kLater; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto response = handler.handle("/create-transfer", bytes(kTransferBody));
    us.push_back(elapsed(start));
    check_engine_reply(response);
  }
  return us;
}

// One fresh process; returns {first, median of the later ones}.
std::pair<double, double> run_once(Mode mode) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto us = time_requests(mode);
    const double out[2] = {us[0], median(std::vector<double>(us.begin() + 1, us.end()))};
    const bool written = write(fds[1], out, sizeof out) == static_cast<ssize_t>(sizeof out);
    std::_Exit(written ? 0 : 2);
  }
  close(fds[1]);
  double in[2] = {};
  const bool read_all = read(fds[0], in, sizeof in) == static_cast<ssize_t>(sizeof in);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "measuring process failed\n");
    std::exit(1);
  }
  return {in[0], in[1]};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  if (runs < 1) {
    std::fprintf(stderr, "usage: engine_first_request_bench [RUNS]\n");
    return 2;
  }
  std::vector<double> first[4], later[4], ratio[4];
  for (int i = 0; i < runs; ++i)
    for (int m = 0; m < 4; ++m) {  // the modes alternate
      const auto [f, l] = run_once(kModes[m]);
      first[m].push_back(f);
      later[m].push_back(l);
      ratio[m].push_back(f / l);
    }
  for (int m = 0; m < 4; ++m) {
    std::printf("%-30s first %6.0f us, later %6.0f us, first/later %.2fx (%.2f-%.2f) over %d processes\n",
                kModeNames[m], median(first[m]), median(later[m]), median(ratio[m]),
                *std::min_element(ratio[m].begin(), ratio[m].end()),
                *std::max_element(ratio[m].begin(), ratio[m].end()), runs);
  }
  return 0;
}
