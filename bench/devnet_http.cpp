// The node as a second process on loopback: tip requests per second from keep-alive
// clients; the latency of a tip on a fresh connection while 300 idle connections and 40
// that drip a byte a second are held, and during floods of connections that each send half
// a request head (250, 1000 and 3000 a second); then accepted transfers (built beforehand by the
// wallet's engine) and the same transfers replayed (refused as spent, so validated without
// a write), with the node's CPU time per request read from /proc, against one MAYO-3
// verification here.
//
//   devnet_http_bench [--seconds S] [--clients N] [--transfers N] [--tips N] [--flood-seconds S]
//                     [--node PROGRAM]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/hex.hpp"
#include "crypto/mayo3.hpp"
#include "devnet_process.hpp"
#include "engine/note_hashes.hpp"
#include "median.hpp"
#include "note_transfer.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using bench::median;
using nlohmann::json;
using stravine::devnet::testing::cpu_seconds_of;
using stravine::devnet::testing::DevnetProcess;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "devnet_http_bench: %s\n", message.c_str());
  std::exit(1);
}

double percentile_99(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("cannot connect");
  return fd;
}

// A keep-alive HTTP/1.1 client for the request-rate phase, as lean as the exchange
// allows, so that the machine's two cores go to the node rather than to the instrument:
// the whole request (the same head a general-purpose client sends) in one send, the
// reply read into one buffer and checked in full: status line, every header line,
// Content-Length framing, the connection kept, and the body byte for byte.
class KeepAliveClient {
public:
  KeepAliveClient(int port, std::string_view path) : fd_(connect_to(port)) {
    int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    request_.append("GET ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:").append(std::to_string(port));
    request_.append("\r\nAccept: */*\r\nUser-Agent: devnet_http_bench\r\n\r\n");
    buffer_.resize(64 * 1024);
  }
  ~KeepAliveClient() { ::close(fd_); }
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;

  // Sends the request and reads its reply; the body of a 200 reply (valid until the next
  // call), else why not.
  std::expected<std::string_view, std::string> get() {
    for (std::size_t at = 0; at < request_.size();) {
      const ssize_t n = ::send(fd_, request_.data() + at, request_.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return std::unexpected("send failed");
      at += static_cast<std::size_t>(n);
    }
    // A reply is read from the start of the buffer: nothing is pipelined, so nothing of
    // the next reply can be in it.
    filled_ = 0;
    std::size_t head_end = std::string_view::npos;
    while ((head_end = std::string_view(buffer_.data(), filled_).find("\r\n\r\n")) == std::string_view::npos) {
      if (!receive()) return std::unexpected("the connection ended within a reply head");
    }
    const std::string_view head(buffer_.data(), head_end);
    if (!head.starts_with("HTTP/1.1 200 "))
      return std::unexpected("reply: " + std::string(head.substr(0, head.find('\r'))));
    std::size_t length = std::string_view::npos;
    for (std::string_view rest = head.substr(head.find("\r\n") + 2); !rest.empty();) {
      const auto end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return std::unexpected("malformed header line");
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      if (named(line.substr(0, colon), "content-length")) {
        const auto [stop, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec != std::errc{} || stop != value.data() + value.size()) return std::unexpected("bad Content-Length");
      } else if (named(line.substr(0, colon), "connection") || named(line.substr(0, colon), "transfer-encoding")) {
        return std::unexpected("unexpected header: " + std::string(line));
      }
    }
    if (length == std::string_view::npos) return std::unexpected("no Content-Length");
    const std::size_t total = head_end + 4 + length;
    if (total > buffer_.size()) return std::unexpected("reply too large");
    while (filled_ < total) {
      if (!receive()) return std::unexpected("the connection ended within a reply body");
    }
    if (filled_ > total) return std::unexpected("bytes after the reply");
    return std::string_view(buffer_.data() + head_end + 4, length);
  }

private:
  static bool named(std::string_view name, std::string_view lower) {
    return name.size() == lower.size() &&
           std::equal(name.begin(), name.end(), lower.begin(), [](char a, char b) { return (a | 0x20) == b; });
  }
  bool receive() {
    if (filled_ == buffer_.size()) return false;
    const ssize_t n = ::recv(fd_, buffer_.data() + filled_, buffer_.size() - filled_, 0);
    if (n <= 0) return false;
    filled_ += static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  std::string request_;
  std::string buffer_;
  std::size_t filled_ = 0;
};

// Tips on fresh connections, each given 2 s to be answered, until `tips` requests or
// `seconds` have passed.
struct FreshTips {
  std::vector<double> latencies_ms;
  int failed = 0;  // no answer within 2 s, or the connection reset
};
FreshTips fresh_tips(int port, int tips, double seconds) {
  FreshTips out;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (static_cast<int>(out.latencies_ms.size()) + out.failed < tips && Clock::now() < end) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    const auto t0 = Clock::now();
    auto reply = client.Get("/v1/chain/tip");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (reply && reply->status == 200) {
      out.latencies_ms.push_back(ms);
    } else {
      ++out.failed;
    }
  }
  return out;
}

void print_fresh_tips(const std::string& while_what, const FreshTips& tips) {
  if (tips.latencies_ms.empty()) {
    std::printf("tip %s: %d fresh requests, none answered within 2 s\n", while_what.c_str(), tips.failed);
    return;
  }
  std::printf("tip %s: %zu fresh requests answered, %d not within 2 s; latency median %.2f ms, p99 %.2f ms\n",
              while_what.c_str(), tips.latencies_ms.size(), tips.failed, median(tips.latencies_ms),
              percentile_99(tips.latencies_ms));
}

// Tip latency on fresh connections while `idle` connections send nothing and `drip`
// connections send a request one byte a second; at most `tips` requests or 30 s.
void tip_latency_under_held_connections(int port, int idle, int drip, int tips) {
  std::vector<int> held;
  for (int i = 0; i < idle + drip; ++i) held.push_back(connect_to(port));
  std::atomic<bool> stop{false};
  std::thread dripper([&] {
    const std::string text = "GET /v1/chain/tip HTTP/1.1\r\nHost: localhost\r\n\r\n";
    for (std::size_t at = 0; !stop; at = (at + 1) % text.size()) {
      for (int i = idle; i < idle + drip; ++i) ::send(held[i], text.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const FreshTips tips_now = fresh_tips(port, tips, 30);
  stop = true;
  dripper.join();
  for (int fd : held) ::close(fd);
  print_fresh_tips("with " + std::to_string(idle) + " idle and " + std::to_string(drip) + " dripping connections held",
                   tips_now);
}

// Tips on fresh connections, one every 10 ms, while `rate` connections a second each send
// half a request head and then nothing (the newest 512 kept open, the older ones closed).
void tip_latency_during_half_head_flood(int port, int rate, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  std::thread flood([&] {
    const std::string half = "GET /v1/chain/tip HTTP/1.1\r\nHo";
    std::vector<int> open;
    const auto start = Clock::now();
    while (!stop) {
      const auto due = static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
      for (; opened < due && !stop; ++opened) {
        open.push_back(connect_to(port));
        ::send(open.back(), half.data(), half.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (open.size() > 512) {
          ::close(open.front());
          open.erase(open.begin());
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int fd : open) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  FreshTips tips;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    const FreshTips one = fresh_tips(port, 1, 5);
    tips.latencies_ms.insert(tips.latencies_ms.end(), one.latencies_ms.begin(), one.latencies_ms.end());
    tips.failed += one.failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  flood.join();
  print_fresh_tips("during a flood of " + std::to_string(rate) + " half request heads a second", tips);
}

json post(httplib::Client& client, const std::string& path, const json& body, int expected = 200) {
  auto reply = client.Post(path, body.dump(), "application/json");
  if (!reply || reply->status != expected) {
    die(path + " answered " + (reply ? std::to_string(reply->status) + " " + reply->body : "nothing"));
  }
  return json::parse(reply->body);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  int clients = 4;
  int transfers = 200;
  int tips = 200;
  double flood_seconds = 3;
  std::string program;  // empty: the node built with this benchmark
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--seconds")
      seconds = std::stod(argv[i + 1]);
    else if (name == "--clients")
      clients = std::stoi(argv[i + 1]);
    else if (name == "--transfers")
      transfers = std::stoi(argv[i + 1]);
    else if (name == "--tips")
      tips = std::stoi(argv[i + 1]);
    else if (name == "--flood-seconds")
      flood_seconds = std::stod(argv[i + 1]);
    else if (name == "--node")
      program = argv[i + 1];
    else
      die("unknown option " + name);
  }
  const auto dir = std::filesystem::temp_directory_path() / ("stravine-devnet-http-bench-" + std::to_string(getpid()));
  std::optional<DevnetProcess> started;
  try {
    started.emplace(dir, std::vector<std::string>{"--faucet-limit", "1000000"}, program);
  } catch (const std::exception& e) {
    die(e.what());
  }
  const DevnetProcess& node = *started;

  // Tip requests per second, with the CPU time the node and these clients spend per request
  // (the two share the machine's cores, so the rate is bounded by their sum).
  const double tip_node_cpu_before = cpu_seconds_of(node.pid());
  const double tip_own_cpu_before = cpu_seconds_of(::getpid());
  std::atomic<long> served{0};
  std::mutex failure_mutex;
  std::string failure;
  const auto tip_start = Clock::now();
  const auto tip_end = tip_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> workers;
  for (int i = 0; i < clients; ++i) {
    workers.emplace_back([&] {
      KeepAliveClient client(node.port(), "/v1/chain/tip");
      // The tip changes only with a block: a body unlike the last one is read as JSON and
      // must be a tip no lower than the last.
      std::string last;
      std::uint64_t last_height = 0;
      const auto fail = [&](std::string why) {
        std::lock_guard lock(failure_mutex);
        failure = std::move(why);
      };
      long count = 0;
      while (Clock::now() < tip_end) {
        auto body = client.get();
        if (!body) {
          fail(body.error());
          break;
        }
        if (*body != last) {
          const json tip = json::parse(*body, nullptr, false);
          if (!tip.is_object() || !tip["height"].is_number_unsigned() || !tip["tip_hash"].is_string() ||
              tip["height"].get<std::uint64_t>() < last_height) {
            fail("not a tip, or a lower one: " + std::string(*body));
            break;
          }
          last = *body;
          last_height = tip["height"].get<std::uint64_t>();
        }
        ++count;
      }
      served += count;
    });
  }
  for (auto& w : workers) w.join();
  const double tip_seconds = std::chrono::duration<double>(Clock::now() - tip_start).count();
  if (!failure.empty()) die("tip: " + failure);
  std::printf("tip: %ld requests in %.2f s from %d keep-alive clients: %.0f requests/s\n", served.load(), tip_seconds,
              clients, static_cast<double>(served.load()) / tip_seconds);
  std::printf("tip: CPU per request: node %.1f us, these clients %.1f us\n",
              (cpu_seconds_of(node.pid()) - tip_node_cpu_before) * 1e6 / static_cast<double>(served.load()),
              (cpu_seconds_of(::getpid()) - tip_own_cpu_before) * 1e6 / static_cast<double>(served.load()));

  tip_latency_under_held_connections(node.port(), 300, 40, tips);
  for (const int rate : {250, 1000, 3000}) tip_latency_during_half_head_flood(node.port(), rate, flood_seconds);

  // Transfers: one faucet note each, then every transfer against the final root.
  httplib::Client client("127.0.0.1", node.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const std::string owner = "VSKR_" + std::string(64, 'a');
  std::vector<std::string> commitments;
  for (int i = 0; i < transfers; ++i) {
    commitments.push_back(post(client, "/v1/faucet/claim", {{"address", owner}, {"amount", 100}})["commitment_hex"]);
  }
  std::vector<std::string> bodies;
  for (const std::string& commitment : commitments) {
    auto proof = client.Get("/v1/chain/proof/commitment/" + commitment);
    if (!proof || proof->status != 200) die("no proof");
    const json p = json::parse(proof->body);
    const auto request =
        bench::note_transfer_request(std::string(64, '5'), p["anchor"], p["leaf_index"], p["siblings"]);
    if (!request) die(request.error());
    bodies.push_back(request->dump());
  }

  std::vector<double> latencies;
  const double cpu_before = cpu_seconds_of(node.pid());
  const auto submit_start = Clock::now();
  for (const std::string& body : bodies) {
    const auto t0 = Clock::now();
    auto reply = client.Post("/v1/tx/submit", body, "application/json");
    if (!reply || reply->status != 200) die("submit refused: " + (reply ? reply->body : std::string("no answer")));
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double submit_seconds = std::chrono::duration<double>(Clock::now() - submit_start).count();
  const double node_cpu_us = (cpu_seconds_of(node.pid()) - cpu_before) * 1e6 / static_cast<double>(bodies.size());

  // The same transfers again: each passes every check up to the spent leaf and is refused
  // without a write, which splits the node's cost into validation and durable write.
  const double replay_cpu_before = cpu_seconds_of(node.pid());
  for (const std::string& body : bodies) {
    auto reply = client.Post("/v1/tx/submit", body, "application/json");
    if (!reply || reply->status != 409) die("a replayed transfer was not refused as spent");
  }
  const double replay_cpu_us =
      (cpu_seconds_of(node.pid()) - replay_cpu_before) * 1e6 / static_cast<double>(bodies.size());

  // One MAYO-3 verification of the same kind of transfer, here.
  const json sample = json::parse(bodies.front());
  stravine::crypto::mayo3::PublicKey pk{};
  stravine::crypto::mayo3::Signature sig{};
  std::array<std::uint8_t, 112> inputs{};
  stravine::codec::hex_decode_into(sample["sender_public_key_hex"].get<std::string>(), pk);
  stravine::codec::hex_decode_into(sample["signature_hex"].get<std::string>(), sig);
  stravine::codec::hex_decode_into(sample["public_inputs_hex"].get<std::string>(), inputs);
  const auto digest = stravine::engine::transaction_digest(*stravine::engine::TransferPublicInputs::decode(inputs));
  std::vector<double> verify_us;
  for (int i = 0; i < 51; ++i) {
    const auto t0 = Clock::now();
    if (!stravine::crypto::mayo3::verify(pk, digest, sig)) die("the sample does not verify");
    verify_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double verify = median(verify_us);

  std::printf("submit: %zu accepted in %.2f s: %.0f submits/s, median latency %.0f us (durable write included)\n",
              bodies.size(), submit_seconds, static_cast<double>(bodies.size()) / submit_seconds, median(latencies));
  std::printf(
      "submit: node CPU per request: %.0f us accepted (HTTP, checks, durable write), %.0f us refused as "
      "spent after every check but the write; one MAYO-3 verification %.0f us here (median)\n",
      node_cpu_us, replay_cpu_us, verify);

  started->stop(SIGTERM);
  std::filesystem::remove_all(dir);
  return 0;
}
