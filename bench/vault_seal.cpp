// The vault's cost: the key derivation alone (Argon2id, m = 64 MiB, t = 3, p = 4, its four lanes
// on threads), one derivation on a single lane for comparison, and /seal-vault and /open-vault
// through the scheme handler with a wallet-sized payload. Wall-clock time (the lanes run on
// other threads); run with --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/vault_seal.hpp"
#include "host/scheme_handler.hpp"
#include "transfer_request.hpp"

namespace {

using bench::bytes;
using bench::hex_of;
using stravine::engine::VaultKdf;

// The wallet's vault payload: the seed and the 24-word phrase.
const std::string kPayload = R"({"seedHex":")" + hex_of(0x1f, 32) +
                             R"(","mnemonic":"abandon ability able about above absent absorb abstract absurd abuse )"
                             R"(access accident account accuse achieve acid acoustic acquire across act action actor )"
                             R"(actress actual"})";
const std::string kSealBody = R"({"password":"correct horse battery staple","payload":")" + [] {
  std::string escaped;
  for (const char c : kPayload) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}() + R"("})";

void derive(benchmark::State& state, const VaultKdf& kdf) {
  for (auto _ : state) {
    auto key = stravine::engine::derive_vault_key("correct horse battery staple", kdf);
    if (!key) state.SkipWithError(key.error().c_str());
    benchmark::DoNotOptimize(key);
  }
}

void BM_DeriveVaultKey(benchmark::State& state) { derive(state, VaultKdf{.salt = {7}}); }

void BM_DeriveVaultKeyOneLane(benchmark::State& state) {
  derive(state, VaultKdf{.memory_kib = 65536, .iterations = 3, .parallelism = 1, .salt = {7}});
}

void BM_SealVaultThroughHandler(benchmark::State& state) {
  const stravine::host::LocalSchemeHandler handler;
  for (auto _ : state) {
    auto response = handler.handle("/seal-vault", bytes(kSealBody));
    if (response.status != 200) state.SkipWithError("request refused");
    benchmark::DoNotOptimize(response);
  }
}

void BM_OpenVaultThroughHandler(benchmark::State& state) {
  const stravine::host::LocalSchemeHandler handler;
  const auto sealed = handler.handle("/seal-vault", bytes(kSealBody));
  const auto sealed_bytes = sealed.body_bytes();
  const std::string reply(reinterpret_cast<const char*>(sealed_bytes.data()), sealed_bytes.size());
  // {"kdf":{...},"cipher":"...","status":"success"} -> {"password":...,"kdf":{...},"cipher":"..."}
  const std::string open_body =
      R"({"password":"correct horse battery staple",)" + reply.substr(1, reply.find(R"(,"status")") - 1) + "}";
  for (auto _ : state) {
    auto response = handler.handle("/open-vault", bytes(open_body));
    if (response.status != 200) state.SkipWithError("request refused");
    benchmark::DoNotOptimize(response);
  }
}

BENCHMARK(BM_DeriveVaultKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeriveVaultKeyOneLane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealVaultThroughHandler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenVaultThroughHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
