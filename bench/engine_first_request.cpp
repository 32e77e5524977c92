// The first /create-transfer of a fresh process against the ones after it. Each run is a new
// process (fork) in one of four modes, alternating:
//   engine thread, back to back - as the window serves them: requests posted to the
//                       EngineThread, whose first job is the warm-up; the first request once the
//                       warm-up is done, then 10 more, each posted as soon as the one before is
//                       answered;
//   engine thread, after idle  - the same, but every request comes after the same idle wait
//                       (IDLE_MS): the first one after the warm-up, then 3 more. In the wallet
//                       requests come seconds apart, so a later request, too, finds the caches
//                       and the processor cooled down; this is the comparison of start-up cost
//                       alone;
//   warm-up elsewhere - the warm-up on a thread of its own, requests on the calling thread (how
//                       the window served them before it had an engine thread);
//   no warm-up        - requests on the calling thread, nothing warmed.
// Every request is the wallet's shape (a Merkle path of full depth) with values of its own, as no
// two of the wallet's transfers are alike: repeating one body would let the later requests find
// the processor's predictors trained on their very data, which the wallet never sees. Timed per
// request: from the post until the reply is back on the posting thread (the hop to the thread and
// back included), the handler's work alone inside the job, and the page faults the serving
// thread took during that work. Printed per mode: the medians of the first request and of the
// later ones, and their ratio (median over processes and range); and, as a control of the
// method, the second request against the ones after it.
//
//   engine_first_request_bench [RUNS [IDLE_MS]]     (defaults: 15 runs per mode, 1000 ms)
#include <sys/resource.h>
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
#include "median.hpp"
#include "transfer_request.hpp"

namespace {

using bench::bytes;
using bench::median;
using Clock = std::chrono::steady_clock;

constexpr int kBackToBack = 10;  // later requests in the back-to-back modes
constexpr int kAfterIdle = 3;    // later requests in the idle mode, each after the idle wait

enum class Mode { back_to_back, after_idle, warm_up_elsewhere, no_warm_up };
constexpr Mode kModes[] = {Mode::back_to_back, Mode::after_idle, Mode::warm_up_elsewhere, Mode::no_warm_up};
constexpr const char* kModeNames[] = {"engine thread, back to back", "engine thread, after idle",
                                      "warm-up on another thread", "without a warm-up"};

// One request's figures: reply back on the posting thread, the handler alone, page faults.
struct Sample {
  double hop_us = 0;
  double work_us = 0;
  double faults = 0;
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

long thread_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

void serve(const std::string& body, Sample& sample) {
  const long faults = thread_faults();
  const auto begun = Clock::now();
  const auto response = stravine::host::LocalSchemeHandler{}.handle("/create-transfer", bytes(body));
  sample.work_us = since(begun);
  sample.faults = static_cast<double>(thread_faults() - faults);
  // The engine's reply, not the page: the route must have been matched.
  if (response.status != 200 || response.headers.empty() || response.headers.front().second != "application/json") {
    std::fprintf(stderr, "create-transfer not answered by the engine: %d\n", response.status);
    std::_Exit(3);
  }
}

// In the child: the first request's sample, then the later ones'. Request i has body
// variant + i.
std::vector<Sample> time_requests(Mode mode, std::chrono::milliseconds idle, unsigned variant) {
  std::vector<Sample> samples;
  std::vector<std::string> bodies;
  for (int i = 0; i <= kBackToBack; ++i) bodies.push_back(bench::wallet_transfer_body(variant + i));
  // The measuring itself (the clock's and getrusage's first calls) is warmed on both threads;
  // the wallet does neither.
  (void)since(Clock::now());
  (void)thread_faults();
  if (mode == Mode::back_to_back || mode == Mode::after_idle) {
    stravine::host::EngineThread engine;
    std::promise<void> warmed;
    engine.post([&] {  // runs once the warm-up has finished
      (void)since(Clock::now());
      (void)thread_faults();
      warmed.set_value();
    });
    warmed.get_future().wait();
    const int later = mode == Mode::after_idle ? kAfterIdle : kBackToBack;
    for (int i = 0; i <= later; ++i) {
      if (mode == Mode::after_idle) std::this_thread::sleep_for(idle);
      Sample sample;
      std::promise<void> reply;
      auto answered = reply.get_future();
      const auto start = Clock::now();
      engine.post([&] {
        serve(bodies[i], sample);
        reply.set_value();
      });
      answered.wait();
      sample.hop_us = since(start);
      samples.push_back(sample);
    }
    return samples;
  }
  if (mode == Mode::warm_up_elsewhere) std::thread([] { (void)stravine::engine::warm_up(); }).join();
  for (int i = 0; i <= kBackToBack; ++i) {
    Sample sample;
    const auto start = Clock::now();
    serve(bodies[i], sample);
    sample.hop_us = since(start);
    samples.push_back(sample);
  }
  return samples;
}

// One fresh process's figures.
struct Run {
  Sample first;
  Sample later;           // medians of the requests after the first
  Sample second_vs_rest;  // ratios of the second request to the medians of those after it
};

Run run_once(Mode mode, std::chrono::milliseconds idle, unsigned variant) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto samples = time_requests(mode, idle, variant);
    const auto medians = [&](std::size_t from) {
      std::vector<double> hop, work, faults;
      for (auto s = samples.begin() + static_cast<std::ptrdiff_t>(from); s != samples.end(); ++s) {
        hop.push_back(s->hop_us);
        work.push_back(s->work_us);
        faults.push_back(s->faults);
      }
      return Sample{median(hop), median(work), median(faults)};
    };
    const Sample rest = medians(2);
    const Run out{samples[0], medians(1), {samples[1].hop_us / rest.hop_us, samples[1].work_us / rest.work_us, 0}};
    const bool written = write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    std::_Exit(written ? 0 : 2);
  }
  close(fds[1]);
  Run in{};
  const bool read_all = read(fds[0], &in, sizeof in) == static_cast<ssize_t>(sizeof in);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read_all || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "measuring process failed\n");
    std::exit(1);
  }
  return in;
}

struct Figures {
  std::vector<double> first, later, ratio;
  void add(double f, double l) {
    first.push_back(f);
    later.push_back(l);
    ratio.push_back(f / l);
  }
  void print(const char* what) const {
    std::printf("  %-14s first %6.0f us, later %6.0f us, first/later %.2fx (%.2f-%.2f)\n", what, median(first),
                median(later), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  const int idle_ms = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (runs < 1 || idle_ms < 0) {
    std::fprintf(stderr, "usage: engine_first_request_bench [RUNS [IDLE_MS]]\n");
    return 2;
  }
  const std::chrono::milliseconds idle(idle_ms);
  Figures hop[4], work[4];
  std::vector<double> second_hop[4], second_work[4];
  std::vector<double> first_faults[4], later_faults[4];
  for (int i = 0; i < runs; ++i)
    for (int m = 0; m < 4; ++m) {  // the modes alternate
      const auto [first, later, second] = run_once(kModes[m], idle, static_cast<unsigned>(i * (kBackToBack + 1)));
      second_hop[m].push_back(second.hop_us);
      second_work[m].push_back(second.work_us);
      hop[m].add(first.hop_us, later.hop_us);
      work[m].add(first.work_us, later.work_us);
      first_faults[m].push_back(first.faults);
      later_faults[m].push_back(later.faults);
    }
  std::printf("%d processes per mode, idle wait %d ms\n", runs, idle_ms);
  for (int m = 0; m < 4; ++m) {
    std::printf("%s:\n", kModeNames[m]);
    if (kModes[m] == Mode::back_to_back || kModes[m] == Mode::after_idle) hop[m].print("reply back:");
    work[m].print("handler alone:");
    std::printf("  %-14s first %.0f, later %.0f (medians)\n", "page faults:", median(first_faults[m]),
                median(later_faults[m]));
    // Nothing is cold for the second request: how far one request strays from the median of
    // those after it by chance.
    std::printf("  %-14s second/rest %.2fx reply back, %.2fx handler alone (medians)\n",
                "control:", median(second_hop[m]), median(second_work[m]));
  }
  return 0;
}
