// The node's submit validation against one MAYO-3 verification, in process: decoding the
// JSON body, the stateless checks (nullifier, commitment, balance, signature) and the
// chain checks (anchor, Merkle path, leaf), without the write. The durable write of an
// accepted transfer (SQLite in WAL mode with full sync) is measured on its own, in real time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "crypto/mayo3.hpp"
#include "devnet/chain.hpp"
#include "devnet/http_request_reader.hpp"
#include "devnet/submit_request.hpp"
#include "engine/hex.hpp"
#include "engine/transfer_builder.hpp"

namespace {

using namespace stravine;
using namespace stravine::devnet;

struct Setup {
  std::unique_ptr<Chain> chain;
  std::string body;  // a valid tx_submit_request for the chain's only note, with the room
                     // after it that the node's request bodies have (kBodyPadding)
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
    const auto proof = *out.chain->proof(note->commitment);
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
    out.body.reserve(out.body.size() + kBodyPadding);
    return out;
  }();
  return s;
}

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Each iteration times one whole validation and one bare verification of the same
// transfer back to back, in thread CPU time, so that load on a shared machine hits both
// alike. Counters: the medians in microseconds and validation / verification.
void BM_SubmitValidationAgainstVerify(benchmark::State& state) {
  const Setup& s = setup();
  const std::size_t spare = s.body.capacity() - s.body.size();
  auto sample = parse_submit_request(s.body, spare);
  const auto digest = engine::transaction_digest(*engine::TransferPublicInputs::decode(sample->public_inputs));
  std::vector<double> validation_us, verify_us;
  for (auto _ : state) {
    const double t0 = thread_cpu_us();
    auto request = parse_submit_request(s.body, spare);
    auto checked = check_submit_request(*request);
    if (!checked || !s.chain->check_transfer(*checked)) {
      state.SkipWithError("the transfer was refused");
      return;
    }
    const double t1 = thread_cpu_us();
    benchmark::DoNotOptimize(crypto::mayo3::verify(sample->sender_public_key, digest, sample->signature));
    const double t2 = thread_cpu_us();
    validation_us.push_back(t1 - t0);
    verify_us.push_back(t2 - t1);
  }
  state.counters["validation_us"] = median(validation_us);
  state.counters["verify_us"] = median(verify_us);
  state.counters["ratio"] = median(validation_us) / median(verify_us);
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

BENCHMARK(BM_SubmitValidationAgainstVerify)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DurableTransferWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
