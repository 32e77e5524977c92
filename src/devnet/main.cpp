// stravine-devnet: the local development node. See usage_text() and docs/node.md.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>

#include "codec/hex.hpp"
#include "devnet/chain.hpp"
#include "devnet/http/server.hpp"
#include "devnet/node_api.hpp"
#include "devnet/options.hpp"
#include "devnet/storage.hpp"

namespace {

using namespace stravine::devnet;

int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  return status;
}

// Holds an exclusive lock on the data folder for the life of the process, so that two
// nodes never write the same chain.
std::expected<int, std::string> lock_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create data folder " + dir.string() + ": " + ec.message());
  const std::string lock_path = (dir / "node.lock").string();
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open " + lock_path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::unexpected("data folder " + dir.string() + " is in use by another node");
  }
  return fd;
}

class BlockProducer {
public:
  BlockProducer(Chain& chain, double interval_seconds)
      : chain_(chain), interval_(std::chrono::duration<double>(interval_seconds)), thread_([this] { run(); }) {}
  ~BlockProducer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

private:
  void run() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval_);
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
      if (auto block = chain_.produce_block(unix_now()); !block) {
        std::fprintf(stderr, "block production failed: %s\n", block.error().c_str());
      }
    }
  }

  Chain& chain_;
  std::chrono::duration<double> interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (!options) return fail(options.error(), 2);
  if (options->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }

  // SIGINT and SIGTERM are taken by one waiting thread; every other thread blocks them.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::filesystem::path data_dir = options->data_dir.empty() ? default_data_dir() : options->data_dir;
  auto lock = lock_data_dir(data_dir);
  if (!lock) return fail(lock.error());
  auto storage = Storage::open((data_dir / "chain.sqlite3").string());
  if (!storage) return fail(storage.error());
  auto chain = Chain::open(std::move(*storage), unix_now());
  if (!chain) return fail(chain.error());

  NodeApi api(**chain, NodeSettings{options->faucet_amount, options->faucet_limit_per_hour});
  HttpServer server(api);
  auto port = server.bind(options->host, options->port);
  if (!port) return fail(port.error());
  std::printf("listening on %s:%d\n", options->host.c_str(), *port);
  std::fflush(stdout);
  const ChainTip tip = (*chain)->tip();
  std::fprintf(stderr, "chain in %s: height %llu, %llu notes, state root %s\n", data_dir.c_str(),
               static_cast<unsigned long long>(tip.block.height), static_cast<unsigned long long>(tip.note_count),
               stravine::codec::hex_encode(tip.state_root).c_str());

  std::thread signal_waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });
  bool served = false;
  {
    BlockProducer blocks(**chain, options->block_interval_seconds);
    served = server.run();
  }
  if (!served) ::kill(::getpid(), SIGTERM);  // wakes the waiter when the server failed by itself
  signal_waiter.join();
  if (!served) return fail("the server stopped unexpectedly");
  std::fputs("stopped\n", stderr);
  return 0;
}
