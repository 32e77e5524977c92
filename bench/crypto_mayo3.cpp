// MAYO-3 timings: key generation from a seed, signing, verification, and key generation
// followed by one signature (what every engine request does). Reported as medians over
// repetitions.
#include <benchmark/benchmark.h>

#include <array>

#include "crypto/mayo3.hpp"
#include "crypto/mayo3/kernels.hpp"

namespace {

using namespace stravine::crypto;

std::array<std::uint8_t, mayo3::kSecretKeyBytes> test_seed() {
  std::array<std::uint8_t, mayo3::kSecretKeyBytes> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return seed;
}
const std::array<std::uint8_t, 32> kDigest = {0xd1, 0x6e, 0x3a, 0x9f};

void set_kernels(benchmark::State& state) {
  const auto* portable = &mayo3::detail::portable_kernels();
  mayo3::detail::use_kernels(state.range(0) == 0 ? *portable : mayo3::detail::best_kernels());
  state.SetLabel(mayo3::detail::kernels().name);
}

void BM_Mayo3KeygenFromSeed(benchmark::State& state) {
  set_kernels(state);
  const auto seed = test_seed();
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::public_key_from_seed(seed));
}

void BM_Mayo3Sign(benchmark::State& state) {
  set_kernels(state);
  const auto seed = test_seed();
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::sign(seed, kDigest, secure_random()));
}

void BM_Mayo3Verify(benchmark::State& state) {
  set_kernels(state);
  const auto seed = test_seed();
  const auto both = mayo3::keygen_and_sign(seed, kDigest, secure_random());
  if (!both || !mayo3::verify(both->public_key, kDigest, both->signature)) {
    state.SkipWithError("signing failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::verify(both->public_key, kDigest, both->signature));
}

void BM_Mayo3KeygenAndSign(benchmark::State& state) {
  set_kernels(state);
  const auto seed = test_seed();
  for (auto _ : state) benchmark::DoNotOptimize(mayo3::keygen_and_sign(seed, kDigest, secure_random()));
}

// Argument 0: portable kernels; 1: the fastest kernels this processor runs.
#define MAYO3_BENCH(fn) \
  BENCHMARK(fn)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true)

MAYO3_BENCH(BM_Mayo3KeygenFromSeed);
MAYO3_BENCH(BM_Mayo3Sign);
MAYO3_BENCH(BM_Mayo3Verify);
MAYO3_BENCH(BM_Mayo3KeygenAndSign);

}  // namespace

BENCHMARK_MAIN();
