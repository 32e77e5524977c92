// The node's submit validation against one MAYO-3 verification, in process: decoding the
// JSON body, the stateless checks (nullifier, commitment, balance, signature) and the
// chain checks (anchor, Merkle path, leaf), without the write. The durable write of an
// accepted transfer (SQLite in WAL mode with full sync) is measured on its own, in real time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "codec/hex.hpp"
#include "crypto/mayo3.hpp"
#include "devnet/chain.hpp"
#include "devnet/request_limits.hpp"
#include "devnet/submit_request.hpp"
#include "median.hpp"
#include "note_transfer.hpp"

namespace {

using namespace stravine;
using namespace stravine::devnet;
using bench::median;

struct Setup {
  std::unique_ptr<Chain> chain;
  // Valid tx_submit_requests for the chain's only note from kSenders different accounts,
  // each with the room after it that the node's request bodies have (kBodyPadding).
  // bodies[0] is the one sender of the main benchmark.
  std::vector<std::string> bodies;
};

// One more than the senders whose keys a validating thread keeps (submit_request.cpp), so
// that taking the bodies in turn always meets a sender it has not kept.
constexpr int kSenders = 5;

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
    for (const auto& sibling : proof.siblings) siblings.push_back(codec::hex_encode(sibling));
    for (int sender = 0; sender < kSenders; ++sender) {
      const auto request = bench::note_transfer_request(std::string(64, static_cast<char>('1' + sender)),
                                                        codec::hex_encode(proof.anchor), 0, siblings);
      if (!request) std::abort();
      std::string& body = out.bodies.emplace_back(request->dump());
      body.reserve(body.size() + kBodyPadding);
    }
    return out;
  }();
  return s;
}

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Each iteration times one whole validation and one bare verification of the same
// transfer back to back, in thread CPU time, so that load on a shared machine hits both
// alike. Counters: the medians in microseconds and validation / verification.
// Argument 1: every transfer from the same sender, as from a wallet's account (the usual
// case; its key and address are kept from the first one); argument kSenders: the senders
// in turn, so that each key is decoded and hashed anew.
void BM_SubmitValidationAgainstVerify(benchmark::State& state) {
  const Setup& s = setup();
  struct Sample {
    const std::string* body;
    std::size_t spare;
    SubmitRequest request;
    Hash32 digest;
  };
  std::vector<Sample> samples;
  for (int i = 0; i < state.range(0); ++i) {
    const std::string& body = s.bodies[static_cast<std::size_t>(i)];
    auto request = parse_submit_request(body, body.capacity() - body.size());
    const auto digest = engine::transaction_digest(*engine::TransferPublicInputs::decode(request->public_inputs));
    samples.push_back({&body, body.capacity() - body.size(), std::move(*request), digest});
  }
  std::vector<double> validation_us, verify_us;
  std::size_t next = 0;
  for (auto _ : state) {
    const Sample& sample = samples[next];
    next = (next + 1) % samples.size();
    const double t0 = thread_cpu_us();
    auto request = parse_submit_request(*sample.body, sample.spare);
    auto checked = check_submit_request(*request);
    if (!checked || !s.chain->check_transfer(*checked)) {
      state.SkipWithError("the transfer was refused");
      return;
    }
    const double t1 = thread_cpu_us();
    benchmark::DoNotOptimize(
        crypto::mayo3::verify(sample.request.sender_public_key, sample.digest, sample.request.signature));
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

BENCHMARK(BM_SubmitValidationAgainstVerify)
    ->Arg(1)
    ->Arg(kSenders)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DurableTransferWrite)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
