// The first /create-transfer of a fresh process against the ones after it. Each run is a new
// process (fork) that either starts the wallet's warm-up on a background thread, as the wallet
// does at start, and lets it finish (a person takes seconds before the first transfer), or
// does not; it then times its first request and 10 more. Printed: per mode, the median first
// request, the median of the later ones, and their ratio (median over runs and range).
//
//   engine_first_request_bench [RUNS]     (default 15 runs per mode)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/warm_up.hpp"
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

// In the child: microseconds of the first request, then of kLater more.
std::vector<double> time_requests(bool warm) {
  if (warm) {
    auto warming = stravine::engine::warm_up_in_background();
    warming.join();
  }
  const stravine::host::LocalSchemeHandler handler;
  std::vector<double> us;
  for (int i = 0; i <= kLater; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto response = handler.handle("/create-transfer", bytes(kTransferBody));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    // The engine's reply, not the page: the route must have been matched.
    if (response.status != 200 || response.headers.empty() || response.headers.front().second != "application/json") {
      std::fprintf(stderr, "create-transfer not answered by the engine: %d\n", response.status);
      std::_Exit(3);
    }
  }
  return us;
}

// One fresh process; returns {first, median of the later ones}.
std::pair<double, double> run_once(bool warm) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto us = time_requests(warm);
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
  std::vector<double> first[2], later[2], ratio[2];
  for (int i = 0; i < runs; ++i)
    for (int warm = 0; warm < 2; ++warm) {  // the two modes alternate
      const auto [f, l] = run_once(warm == 1);
      first[warm].push_back(f);
      later[warm].push_back(l);
      ratio[warm].push_back(f / l);
    }
  for (int warm = 1; warm >= 0; --warm) {
    std::printf("%-32s first %6.0f us, later %6.0f us, first/later %.2fx (%.2f-%.2f) over %d processes\n",
                warm ? "with the wallet's warm-up:" : "without a warm-up:", median(first[warm]), median(later[warm]),
                median(ratio[warm]), *std::min_element(ratio[warm].begin(), ratio[warm].end()),
                *std::max_element(ratio[warm].begin(), ratio[warm].end()), runs);
  }
  return 0;
}
