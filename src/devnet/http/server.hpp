#pragma once
// The node's HTTP/1.1 server on Boost.Asio, requests read by Beast's parser
// (request_parser.hpp) and answered by exchange.hpp. One thread runs the event loop: it
// accepts, reads, answers quick requests (GET) and writes every reply; a small pool
// answers the others (a signature check, a durable write), so that they hold no other
// connection up. Each connection runs against a deadline (request head, body, reply
// write, keep-alive idling). Their number is bounded: a newcomer pushes out the
// connection that has waited longest without completing a request head (then one still
// sending a body), never one that has a whole request in hand; only when every held
// connection has one is the newcomer turned away. One log line per request on stderr,
// written a few milliseconds later in batches.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "devnet/node_api.hpp"

namespace stravine::devnet {

struct ServerLimits {
  std::size_t threads = 4;  // the event loop's, and the pool's for slow requests
  std::size_t max_connections = 256;
  std::chrono::milliseconds head_timeout{5000};   // from the first byte of a request to its blank line
  std::chrono::milliseconds body_timeout{10000};  // from the head to the last byte of the body
  std::chrono::milliseconds write_timeout{5000};  // for a reply the client does not take
  std::chrono::milliseconds idle_timeout{5000};   // wait for the first or the next request
};

class HttpServer {
public:
  explicit HttpServer(NodeApi& api, ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0 picks a free one) and returns the bound port.
  std::expected<int, std::string> bind(const std::string& host, int port);
  // Serves until stop() is called (from any thread); false when serving could not start.
  bool run();
  void stop();

  struct State;

private:
  std::unique_ptr<State> state_;
};

}  // namespace stravine::devnet
