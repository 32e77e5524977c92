#pragma once
// The node's HTTP/1.1 server: a few threads share one epoll set of non-blocking
// connections, so a thread works on a connection only while it has bytes to read or a
// request to answer, and a slow or idle client holds no thread. While requests are quick,
// one thread serves them all, taking whatever is ready in one wait instead of waking a
// thread per request; the others stand by and join in while a POST (a signature check, a
// durable write) holds a thread. Every connection runs against a deadline (request head,
// body, reply write, keep-alive idling); their number is bounded and the one idle the
// longest gives way to a newcomer. Bodies are capped at kMaxBodyBytes in every transfer
// encoding. CORS on every reply and for preflights, the Host check of a loopback bind
// (origin_policy.hpp), one log line per request on stderr (gathered per thread and
// written a few milliseconds later).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "devnet/node_api.hpp"

namespace stravine::devnet {

struct ServerLimits {
  std::size_t threads = 4;
  std::size_t max_connections = 256;
  std::chrono::milliseconds head_timeout{5000};   // from the first byte of a request to its blank line
  std::chrono::milliseconds body_timeout{10000};  // from the head to the last byte of the body
  std::chrono::milliseconds write_timeout{5000};  // for a reply the client does not take
  std::chrono::milliseconds idle_timeout{5000};   // keep-alive wait for the next request
};

class HttpServer {
public:
  explicit HttpServer(NodeApi& api, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0 picks a free one) and returns the bound port.
  std::expected<int, std::string> bind(const std::string& host, int port);
  // Serves until stop() is called; false when serving could not start.
  bool run();
  void stop();

  struct Connection;

private:
  void serve_events(bool standby);
  void accept_all();
  void handle(std::uint64_t id, std::uint32_t events);
  bool work_on(Connection& c, std::uint32_t events, std::chrono::steady_clock::time_point now);
  void sweep(std::chrono::steady_clock::time_point now);
  void close_locked(std::uint64_t id);
  void evict_one_locked();

  NodeApi& api_;
  ServerLimits limits_;
  bool loopback_only_ = true;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int stop_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> next_sweep_{0};
  std::atomic<int> slow_requests_{0};  // POSTs being answered now (plus one once stopping)

  std::mutex mutex_;  // guards connections_ and each connection's busy flag
  std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> connections_;
  std::uint64_t next_id_ = 2;  // 0 and 1 name the listening socket and the stop event
};

}  // namespace stravine::devnet
