// One /create-transfer request through the scheme handler, next to what it cannot avoid:
// one MAYO-3 key generation plus one signature (separately and fused). The handler's
// figure should stay within 10 % of key generation plus signature.
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/mayo3.hpp"
#include "crypto/secret_bytes.hpp"
#include "engine/account_keys.hpp"
#include "host/scheme_handler.hpp"

namespace {

std::string hex_of(unsigned char byte, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

const std::string kTransferBody =
    R"({"seed_hex":")" + hex_of(0x1f, 32) + R"(","input_value":300000000,"input_blinding_hex":")" + hex_of(0x2e, 32) +
    R"(","spending_secret_hex":")" + hex_of(0x3d, 32) + R"(","recipient_address":"VSKR_)" + hex_of(0x4c, 32) +
    R"(","amount":200000000,"fee":1000000,"anchor_hex":")" + hex_of(0x5b, 32) + R"(","merkle_leaf_index":3,"merkle_siblings_hex":[")" +
    hex_of(0x6a, 32) + R"(",")" + hex_of(0x79, 32) + R"("]})";

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

stravine::crypto::SecretArray<32> key_seed() {
  std::array<std::uint8_t, 32> wallet_seed;
  wallet_seed.fill(0x1f);
  return stravine::engine::account_key_seed(wallet_seed);
}

void BM_CreateTransferThroughHandler(benchmark::State& state) {
  const stravine::host::LocalSchemeHandler handler;
  for (auto _ : state) {
    auto response = handler.handle("/create-transfer", bytes(kTransferBody));
    if (response.status != 200) state.SkipWithError("request refused");
    benchmark::DoNotOptimize(response);
  }
}

void BM_KeygenThenSign(benchmark::State& state) {
  const auto seed = key_seed();
  const std::array<std::uint8_t, 32> digest{};
  for (auto _ : state) {
    auto public_key = stravine::crypto::mayo3::public_key_from_seed(seed.span());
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

BENCHMARK_MAIN();
