// MAYO-3 timings: key generation from a seed, signing, verification, and key generation
// followed by one signature (what every engine request does), for every kernel set this
// processor runs (the library uses the last one listed). Reported as aggregates over
// repetitions; quote the medians.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "crypto/mayo3.hpp"
#include "crypto/mayo3/kernels.hpp"

namespace {

using namespace stravine::crypto;
using mayo3::detail::Kernels;

constexpr std::array<std::uint8_t, mayo3::kSecretKeyBytes> kSeed = {0x5e, 0x11, 0xa7, 0x03, 0xc9};
constexpr std::array<std::uint8_t, 32> kDigest = {0xd1, 0x6e, 0x3a, 0x9f};

void keygen_from_seed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::public_key_from_seed(kSeed));
}

void sign(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::sign(kSeed, kDigest, secure_random()));
}

void verify(benchmark::State& state) {
  const auto both = mayo3::keygen_and_sign(kSeed, kDigest, secure_random());
  if (!both || !mayo3::verify(both->public_key, kDigest, both->signature)) {
    state.SkipWithError("signing failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::verify(both->public_key, kDigest, both->signature));
}

void keygen_and_sign(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::keygen_and_sign(kSeed, kDigest, secure_random()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const Kernels*> sets{&mayo3::detail::portable_kernels()};
  if (const Kernels* k = mayo3::detail::avx2_kernels()) sets.push_back(k);
  if (const Kernels* k = mayo3::detail::gfni_kernels()) sets.push_back(k);

  const std::pair<const char*, void (*)(benchmark::State&)> operations[] = {
      {"Mayo3KeygenFromSeed", keygen_from_seed},
      {"Mayo3Sign", sign},
      {"Mayo3Verify", verify},
      {"Mayo3KeygenAndSign", keygen_and_sign},
  };
  for (const auto& [name, run] : operations)
    for (const Kernels* set : sets)
      benchmark::RegisterBenchmark((std::string(name) + "/" + set->name).c_str(),
                                   [set, run](benchmark::State& state) {
                                     mayo3::detail::use_kernels(*set);
                                     run(state);
                                   })
          ->Unit(benchmark::kMicrosecond)
          ->Repetitions(9)
          ->ReportAggregatesOnly(true);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
