#include "devnet/http_server.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace stravine::devnet {
namespace {

// Connections a browser or a load generator may keep open at once; each takes one thread.
constexpr std::size_t kWorkerThreads = 32;

std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Control characters in a logged path are escaped so that one request stays one line.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// Why the current request was refused, handed from the handler to the logger, which
// httplib calls afterwards on the same thread.
thread_local std::string current_refusal;

}  // namespace

HttpServer::HttpServer(NodeApi& api) : api_(api), server_(std::make_unique<httplib::Server>()) {
  httplib::Server& s = *server_;
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  s.set_payload_max_length(kMaxBodyBytes);
  s.set_keep_alive_max_count(10000);
  // Replies go out as headers then body; without this, Nagle's algorithm holds the body
  // back until the client's delayed acknowledgement (tens of milliseconds per request).
  s.set_tcp_nodelay(true);
  // Address reuse only: two nodes must never share a port (no SO_REUSEPORT).
  s.set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The wallet page runs on its own origin, so every reply allows cross-origin reads.
  s.set_default_headers({{"Access-Control-Allow-Origin", "*"}});

  const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    ApiReply reply = api_.handle(req.method, req.path, req.body);
    res.status = reply.status;
    res.set_content(std::move(reply.body), reply.content_type.c_str());
    current_refusal = std::move(reply.refusal);
  };
  s.Get(".*", serve);
  s.Post(".*", serve);
  s.Put(".*", serve);
  s.Patch(".*", serve);
  s.Delete(".*", serve);
  // Preflight of a cross-origin JSON POST.
  s.Options(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers",
                   req.has_header("Access-Control-Request-Headers") ? req.get_header_value("Access-Control-Request-Headers")
                                                                    : "Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
  });
  // Errors that httplib answers itself (body too large, unreadable request) get a JSON body.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const std::string message = res.status == 413 ? "Request body larger than 1 MiB"
                                                  : std::string("HTTP error ") + std::to_string(res.status);
    current_refusal = message;
    res.set_content("{\"error\":\"" + message + "\"}", "application/json");
  });
  s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::string line = utc_now_text();
    for (const std::string& part : {req.remote_addr, req.method, printable(req.path), std::to_string(res.status)}) {
      line.append(1, ' ').append(part);
    }
    if (!current_refusal.empty()) line.append(1, ' ').append(printable(current_refusal));
    current_refusal.clear();
    line += '\n';
    std::fputs(line.c_str(), stderr);
  });
}

HttpServer::~HttpServer() = default;

std::expected<int, std::string> HttpServer::bind(const std::string& host, int port) {
  const int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return std::unexpected("cannot listen on " + host + ":" + std::to_string(port));
  return bound;
}

bool HttpServer::run() { return server_->listen_after_bind(); }

void HttpServer::stop() { server_->stop(); }

}  // namespace stravine::devnet
