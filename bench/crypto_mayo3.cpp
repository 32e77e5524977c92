// MAYO-3 timings: key generation from a seed, signing, verification, and key generation
// followed by one signature (what every engine request does), for every kernel set this
// processor runs. Signing draws a fixed R, as the reference code's timing harness does, so
// both sides do the same work.
//
// Two ways to run it:
//   crypto_mayo3_bench [--benchmark_...]   Google Benchmark; aggregates over 9 repetitions
//                                          unless --benchmark_repetitions says otherwise. The
//                                          set the library picks is in the context (`kernel_set`).
//   crypto_mayo3_bench --calls N           times N single calls per operation and set (after a
//                                          warm-up) and prints `SET OPERATION median_us mean_us
//                                          min_us`, the statistic the reference harness prints;
//                                          bench/mayo3_side_by_side.py uses this.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/mayo3.hpp"
#include "crypto/mayo3/kernels.hpp"
#include "median.hpp"

namespace {

using namespace stravine::crypto;
using mayo3::detail::Kernels;

constexpr std::array<std::uint8_t, mayo3::kSecretKeyBytes> kSeed = {0x5e, 0x11, 0xa7, 0x03, 0xc9};
constexpr std::array<std::uint8_t, 32> kMessage = {0xd1, 0x6e, 0x3a, 0x9f};

// The same R for every signature (a benchmark only; the wallet draws R from secure_random()).
class FixedRandom final : public RandomSource {
public:
  void fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), std::uint8_t{0x5a}); }
};
FixedRandom fixed_r;

void keygen_from_seed() { benchmark::DoNotOptimize(mayo3::public_key_from_seed(kSeed)); }
void sign() { benchmark::DoNotOptimize(mayo3::sign(kSeed, kMessage, fixed_r)); }
void keygen_and_sign() { benchmark::DoNotOptimize(mayo3::keygen_and_sign(kSeed, kMessage, fixed_r)); }

const mayo3::KeyAndSignature& signed_message() {
  static const mayo3::KeyAndSignature both = [] {
    auto made = mayo3::keygen_and_sign(kSeed, kMessage, fixed_r);
    if (!made || !mayo3::verify(made->public_key, kMessage, made->signature)) {
      std::fprintf(stderr, "signing for the verification benchmark failed\n");
      std::exit(1);
    }
    return *made;
  }();
  return both;
}
void verify() {
  const auto& both = signed_message();
  benchmark::DoNotOptimize(mayo3::verify(both.public_key, kMessage, both.signature));
}

struct Operation {
  const char* benchmark_name;
  const char* short_name;
  void (*call)();
};
constexpr Operation kOperations[] = {
    {"Mayo3KeygenFromSeed", "keygen", keygen_from_seed},
    {"Mayo3Sign", "sign", sign},
    {"Mayo3Verify", "verify", verify},
    {"Mayo3KeygenAndSign", "kpsign", keygen_and_sign},
};

std::vector<const Kernels*> kernel_sets() {
  std::vector<const Kernels*> sets{&mayo3::detail::portable_kernels()};
  if (const Kernels* k = mayo3::detail::avx2_kernels()) sets.push_back(k);
  if (const Kernels* k = mayo3::detail::gfni_kernels()) sets.push_back(k);
  if (const Kernels* k = mayo3::detail::avx512_kernels()) sets.push_back(k);
  return sets;
}

// Median, mean and minimum of `calls` single calls, in microseconds, after a warm-up.
int time_single_calls(int calls) {
  std::printf("kernel_set %s\n", mayo3::detail::best_kernels().name);
  for (const Kernels* set : kernel_sets()) {
    mayo3::detail::use_kernels(*set);
    for (const Operation& op : kOperations) {
      for (int i = 0; i < std::max(5, calls / 10); ++i) op.call();
      std::vector<double> us(static_cast<std::size_t>(calls));
      for (double& t : us) {
        const auto start = std::chrono::steady_clock::now();
        op.call();
        t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      }
      std::sort(us.begin(), us.end());
      std::printf("%s %s %.2f %.2f %.2f\n", set->name, op.short_name, bench::median(us),
                  std::accumulate(us.begin(), us.end(), 0.0) / calls, us.front());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--calls") {
    const int calls = std::atoi(argv[2]);
    if (calls < 1) {
      std::fprintf(stderr, "--calls needs a positive count\n");
      return 2;
    }
    return time_single_calls(calls);
  }

  for (const Operation& op : kOperations)
    for (const Kernels* set : kernel_sets())
      benchmark::RegisterBenchmark((std::string(op.benchmark_name) + "/" + set->name).c_str(),
                                   [set, call = op.call](benchmark::State& state) {
                                     mayo3::detail::use_kernels(*set);
                                     for (auto _ : state) call();
                                   })
          ->Unit(benchmark::kMicrosecond);

  // Defaults that the command line may override.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9", aggregates = "--benchmark_report_aggregates_only=true";
  auto given = [&](std::string_view flag) {
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]).starts_with(flag)) return true;
    return false;
  };
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions.data());
  if (!given("--benchmark_report_aggregates_only")) args.insert(args.begin() + 1, aggregates.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::AddCustomContext("kernel_set", mayo3::detail::best_kernels().name);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
