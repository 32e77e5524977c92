// One /create-transfer request through the scheme handler, next to what it cannot avoid:
// one MAYO-3 key generation plus one signature (separately and fused). The handler's
// figure should stay within 10 % of key generation plus signature.
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/mayo3.hpp"
#include "crypto/secret_bytes.hpp"
#include "engine/account_keys.hpp"
#include "host/scheme_handler.hpp"
#include "transfer_request.hpp"

namespace {

using bench::bytes;
using bench::hex_of;
using bench::kTransferBody;

// Derives the signing seed with account_key_seed from 32 bytes of 0x1f, the same bytes
// kTransferBody carries as seed_hex, so the direct benchmarks and the handler start from one
// wallet seed.
stravine::crypto::SecretArray<32> key_seed() {
  std::array<std::uint8_t, 32> wallet_seed;
  wallet_seed.fill(0x1f);
  return stravine::engine::account_key_seed(wallet_seed);
}

void BM_CreateTransferThroughHandler(benchmark::State& state) {
  // Built once before the loop, so its construction is not timed.
  const stravine::host::LocalSchemeHandler handler;
  for (auto _ : state) {
    auto response = handler.handle("/create-transfer", bytes(kTransferBody));
    // A refused request would time only the refusal path; SkipWithError reports the run as failed
    // and ends the loop after this pass.
    if (response.status != 200) state.SkipWithError("request refused");
    benchmark::DoNotOptimize(response);
  }
}

void BM_KeygenThenSign(benchmark::State& state) {
  const auto seed = key_seed();
  const std::array<std::uint8_t, 32> digest{};
  for (auto _ : state) {
    auto public_key = stravine::crypto::mayo3::public_key_from_seed(seed.span());
    // Takes the seed, not the public key made above, so nothing carries over between the two
    // calls; BM_KeygenAndSignFused passes the same inputs to one call.
    auto signature = stravine::crypto::mayo3::sign(seed.span(), digest, stravine::crypto::secure_random());
    benchmark::DoNotOptimize(public_key);
    benchmark::DoNotOptimize(signature);
  }
}

void BM_KeygenAndSignFused(benchmark::State& state) {
  const auto seed = key_seed();
  const std::array<std::uint8_t, 32> digest{};
  for (auto _ : state) {
    auto both = stravine::crypto::mayo3::keygen_and_sign(seed.span(), digest, stravine::crypto::secure_random());
    benchmark::DoNotOptimize(both);
  }
}

void BM_SignThroughHandler(benchmark::State& state) {
  const stravine::host::LocalSchemeHandler handler;
  // Assembled outside the timed loop: seed_hex is "1f" 32 times, 64 digits, and digest_hex is 64
  // zeros, matching the zero digest signed directly above.
  const std::string body = R"({"seed_hex":")" + hex_of(0x1f, 32) + R"(","digest_hex":")" + hex_of(0, 32) + "\"}";
  for (auto _ : state) {
    auto response = handler.handle("/sign", bytes(body));
    if (response.status != 200) state.SkipWithError("request refused");
    benchmark::DoNotOptimize(response);
  }
}

BENCHMARK(BM_CreateTransferThroughHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeygenThenSign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeygenAndSignFused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignThroughHandler)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it must stand outside the anonymous namespace.
BENCHMARK_MAIN();
