// The node's submit validation against one MAYO-3 verification, in process: decoding the
// JSON body, the stateless checks (nullifier, commitment, balance, signature) and the
// chain checks (anchor, Merkle path, leaf), without the write. The durable write of an
// accepted transfer (SQLite in WAL mode with full sync) is measured on its own, in real time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "crypto/mayo3.hpp"
#include "devnet/chain.hpp"
#include "devnet/submit_request.hpp"
#include "engine/hex.hpp"
#include "engine/transfer_builder.hpp"

namespace {

using namespace stravine;
using namespace stravine::devnet;

struct Setup {
  std::unique_ptr<Chain> chain;
  std::string body;  // a valid tx_submit_request for the chain's only note
};

const Setup& setup() {
  static const Setup s = [] {
    Setup out;
    auto chain = Chain::open(std::move(*Storage::open(":memory:")), 1700000000);
    out.chain = std::move(*chain);
    Hash32 owner, blinding;
    owner.fill(0xab);
    blinding.fill(0x07);
    const auto note = out.chain->claim_faucet(owner, 100 * 100000000ULL, blinding, 1, 1700000000);
    const auto proof = **out.chain->proof(note->commitment);
    nlohmann::json siblings = nlohmann::json::array();
    for (const auto& sibling : proof.siblings) siblings.push_back(engine::hex_encode(sibling));
    const std::string params =
        nlohmann::json{{"seed_hex", std::string(64, '5')},
                       {"input_value", 100 * 100000000ULL},
                       {"input_blinding_hex", std::string(64, '7')},
                       {"spending_secret_hex", std::string(64, 'e')},
                       {"recipient_address", "VSKR_" + std::string(64, 'b')},
                       {"amount", 60 * 100000000ULL},
                       {"fee", 10 * 100000000ULL},
                       {"anchor_hex", engine::hex_encode(proof.anchor)},
                       {"merkle_leaf_index", 0},
                       {"merkle_siblings_hex", siblings}}
            .dump();
    auto reply = engine::create_transfer({reinterpret_cast<const std::uint8_t*>(params.data()), params.size()});
    if (!reply) std::abort();
    out.body = nlohmann::json::parse(*reply)["tx_submit_request"].dump();
    return out;
  }();
  return s;
}

void BM_Mayo3VerifyOfATransfer(benchmark::State& state) {
  auto request = parse_submit_request(setup().body);
  const auto inputs = engine::TransferPublicInputs::decode(request->public_inputs);
  const auto digest = engine::transaction_digest(*inputs);
  if (!crypto::mayo3::verify(request->sender_public_key, digest, request->signature)) {
    state.SkipWithError("the transfer's signature does not verify");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto::mayo3::verify(request->sender_public_key, digest, request->signature));
  }
}

void BM_SubmitValidation(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    auto request = parse_submit_request(s.body);
    auto checked = check_submit_request(*request);
    if (!checked || !s.chain->check_transfer(*checked)) {
      state.SkipWithError("the transfer was refused");
      return;
    }
    benchmark::DoNotOptimize(checked);
  }
}

// One accepted transfer's write: the spent mark and the output note in one committed
// transaction. Setting up the note it spends is not timed.
void BM_DurableTransferWrite(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("stravine-devnet-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto storage = Storage::open((dir / "chain.sqlite3").string());
    if (!storage) {
      state.SkipWithError(storage.error().c_str());
      return;
    }
    std::uint64_t leaf = 0;
    const auto note = [](std::uint64_t index) {
      StoredNote n;
      n.leaf_index = index;
      for (std::size_t i = 0; i < 8; ++i) n.commitment[i] = static_cast<std::uint8_t>(index >> (8 * i));
      n.value = 100;
      return n;
    };
    for (auto _ : state) {
      state.PauseTiming();
      (void)storage->add_note(note(leaf), Hash32{});
      state.ResumeTiming();
      if (!storage->apply_transfer(leaf, Hash32{}, note(leaf + 1), Hash32{})) {
        state.SkipWithError("write failed");
        break;
      }
      leaf += 2;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_Mayo3VerifyOfATransfer)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SubmitValidation)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DurableTransferWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
