#pragma once
// Binds the node's endpoints to HTTP (cpp-httplib): CORS on every reply and for
// preflights, bodies capped at kMaxBodyBytes, one log line per request on stderr.
#include <expected>
#include <memory>
#include <string>

#include "devnet/node_api.hpp"

namespace httplib {
class Server;
}

namespace stravine::devnet {

class HttpServer {
public:
  explicit HttpServer(NodeApi& api);
  ~HttpServer();

  // Binds host:port (port 0 picks a free one) and returns the bound port.
  std::expected<int, std::string> bind(const std::string& host, int port);
  // Serves until stop() is called.
  bool run();
  void stop();

private:
  NodeApi& api_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace stravine::devnet
