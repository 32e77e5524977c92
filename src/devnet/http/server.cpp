#include "devnet/http/server.hpp"

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>

#include <atomic>
#include <cstdio>
#include <list>

#include "devnet/http/access_log.hpp"
#include "devnet/http/exchange.hpp"
#include "devnet/http/request_parser.hpp"
#include "devnet/origin_policy.hpp"

namespace stravine::devnet {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A read takes at most this much: a head is small, a body comes in larger pieces. Each
// read is one turn of the event loop, so one connection never holds the others up long.
constexpr std::size_t kHeadReadBytes = 4 * 1024;
constexpr std::size_t kBodyReadBytes = 64 * 1024;
// After a reply that ends the connection, what the client still sends is read and
// dropped for a moment (at most this much), so that closing does not reset the
// connection before the client has read the reply.
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr auto kLogDelay = std::chrono::milliseconds(10);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

class Connection;

}  // namespace

struct HttpServer::State {
  State(NodeApi& node, ServerLimits server_limits)
      : api(node), limits(server_limits), pool(std::max<std::size_t>(server_limits.threads, 2) - 1) {}

  void accept();
  void admit(tcp::socket socket);
  void log(std::string_view remote, std::string_view method, std::string_view path, const ApiReply& reply);

  NodeApi& api;
  ServerLimits limits;
  bool loopback_only = true;
  std::atomic<bool> stopping{false};
  // The connections held that may give way to a newcomer, each list oldest first:
  // waiting for (the rest of) a request head, and sending a body.
  std::list<Connection*> waiting, in_body;
  std::size_t held = 0;
  AccessLog access_log{STDERR_FILENO};

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  asio::steady_timer log_timer{io};
  asio::thread_pool pool;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(HttpServer::State& server, tcp::socket socket, std::string remote)
      : server_(server), socket_(std::move(socket)), remote_(std::move(remote)), timer_(server.io) {}

  ~Connection() {
    // Normally closed first; not when a handler ended in an exception or the loop stopped.
    if (phase_ != Phase::closed) {
      leave_queue();
      --server_.held;
    }
  }

  void start() {
    wait_for_request(Clock::now());
    read();
  }

  // Ends the connection now (a deadline passed, room for a newcomer, an error).
  void close() {
    if (phase_ == Phase::closed) return;
    phase_ = Phase::closed;
    leave_queue();
    --server_.held;
    beast::error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

private:
  enum class Phase { waiting, body, answering, writing, draining, closed };

  void read() {
    const std::size_t size = parser_.head_done() ? kBodyReadBytes : kHeadReadBytes;
    socket_.async_read_some(input_.prepare(size), [self = shared_from_this()](beast::error_code error, std::size_t n) {
      self->on_read(error, n);
    });
  }

  void on_read(beast::error_code error, std::size_t n) {
    if (phase_ == Phase::closed) return;
    if (error) return close();
    input_.commit(n);
    if (!request_started_) {
      request_started_ = true;
      set_deadline(Clock::now() + server_.limits.head_timeout);
    }
    parse();
  }

  void parse() {
    switch (parser_.feed(input_)) {
      case RequestParser::Status::complete:
        return answer(parser_.take());
      case RequestParser::Status::failed: {
        const HttpRequest& partial = parser_.partial();
        ApiReply reply = error_reply(parser_.refusal().status, parser_.refusal().message);
        server_.log(remote_, partial.method_string(), request_path(partial), reply);
        return send(http_response(std::move(reply), false), true);
      }
      case RequestParser::Status::incomplete:
        break;
    }
    if (parser_.head_done() && phase_ == Phase::waiting) {
      phase_ = Phase::body;
      enter_queue(server_.in_body);
      set_deadline(Clock::now() + server_.limits.body_timeout);
    }
    if (parser_.take_continue_request()) {
      asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (self->phase_ == Phase::closed) return;
                          if (error) return self->close();
                          self->read();
                        });
      return;
    }
    read();
  }

  void answer(HttpRequest request) {
    phase_ = Phase::answering;
    leave_queue();
    set_deadline(Clock::time_point::max());
    const bool keep_alive = request.keep_alive() && !server_.stopping;
    if (auto early = answer_before_routes(request, server_.loopback_only)) {
      return finish(request, std::move(*early), keep_alive);
    }
    if (!takes_a_while(request)) return finish(request, answer_by_routes(server_.api, request), keep_alive);
    asio::post(server_.pool, [self = shared_from_this(), request = std::move(request), keep_alive]() mutable {
      ApiReply reply = answer_by_routes(self->server_.api, request);
      asio::post(self->server_.io,
                 [self, request = std::move(request), reply = std::move(reply), keep_alive]() mutable {
                   if (self->phase_ != Phase::closed) self->finish(request, std::move(reply), keep_alive);
                 });
    });
  }

  void finish(const HttpRequest& request, ApiReply reply, bool keep_alive) {
    server_.log(remote_, request.method_string(), request_path(request), reply);
    send(http_response(std::move(reply), keep_alive, request.method_string()), !keep_alive);
  }

  void send(HttpResponse response, bool then_close) {
    phase_ = Phase::writing;
    leave_queue();
    set_deadline(Clock::now() + server_.limits.write_timeout);
    response_ = std::move(response);
    http::async_write(socket_, response_,
                      [self = shared_from_this(), then_close](beast::error_code error, std::size_t) {
                        self->on_written(error, then_close);
                      });
  }

  void on_written(beast::error_code error, bool then_close) {
    if (phase_ == Phase::closed) return;
    if (error) return close();
    response_ = {};
    if (then_close) return drain();
    const auto now = Clock::now();
    wait_for_request(now);
    if (input_.size() > 0) {
      // The next request has begun already (pipelined).
      request_started_ = true;
      set_deadline(now + server_.limits.head_timeout);
      return parse();
    }
    if (input_.capacity() > kHeadReadBytes) input_.shrink_to_fit();  // a body passed through
    read();
  }

  // The reply is sent and the write side shut; what the client still sends is dropped.
  void drain() {
    phase_ = Phase::draining;
    enter_queue(server_.waiting, true);  // nothing more to give: the first to go
    set_deadline(Clock::now() + kDrainTime);
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    input_.clear();
    input_.shrink_to_fit();
    socket_.async_read_some(input_.prepare(kHeadReadBytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t n) {
                              if (self->phase_ == Phase::closed) return;
                              self->drained_ += n;
                              if (error || self->drained_ > kMaxDrainBytes) return self->close();
                              self->drain();
                            });
  }

  void wait_for_request(Clock::time_point now) {
    phase_ = Phase::waiting;
    request_started_ = false;
    enter_queue(server_.waiting);
    set_deadline(now + server_.limits.idle_timeout);
  }

  void enter_queue(std::list<Connection*>& queue, bool first = false) {
    leave_queue();
    queue_ = &queue;
    place_ = queue.insert(first ? queue.begin() : queue.end(), this);
  }
  void leave_queue() {
    if (queue_) queue_->erase(place_);
    queue_ = nullptr;
  }

  // One timer per connection, armed for the deadline: a later deadline only moves the
  // time it looks again, an earlier one wakes it now.
  void set_deadline(Clock::time_point deadline) {
    deadline_ = deadline;
    if (!timer_waiting_) {
      arm_timer();
    } else if (deadline < timer_.expiry()) {
      timer_.cancel();
    }
  }
  void arm_timer() {
    if (deadline_ == Clock::time_point::max()) return;
    timer_waiting_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
      self->timer_waiting_ = false;
      if (self->phase_ == Phase::closed) return;
      if (Clock::now() >= self->deadline_) return self->close();
      self->arm_timer();
    });
  }

  HttpServer::State& server_;
  tcp::socket socket_;
  std::string remote_;
  beast::flat_buffer input_;
  RequestParser parser_;
  HttpResponse response_;
  Phase phase_ = Phase::waiting;
  bool request_started_ = false;
  std::size_t drained_ = 0;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool timer_waiting_ = false;
  std::list<Connection*>* queue_ = nullptr;
  std::list<Connection*>::iterator place_;
};

}  // namespace

void HttpServer::State::accept() {
  acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
        error == asio::error::no_memory) {
      // Look again once connections may have closed.
      accept_pause.expires_after(std::chrono::milliseconds(50));
      accept_pause.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    if (!error) admit(std::move(socket));
    accept();
  });
}

void HttpServer::State::admit(tcp::socket socket) {
  if (held >= limits.max_connections) {
    for (auto* queue : {&waiting, &in_body}) {
      if (!queue->empty()) {
        queue->front()->close();
        break;
      }
    }
  }
  if (held >= limits.max_connections) return;  // every connection held has a whole request in hand
  beast::error_code error;
  // Replies go out in one write; without this, Nagle's algorithm can hold a reply back
  // until the client's delayed acknowledgement.
  socket.set_option(tcp::no_delay(true), error);
  const auto peer = socket.remote_endpoint(error);
  std::string remote = error ? "-" : peer.address().to_string();
  ++held;
  std::make_shared<Connection>(*this, std::move(socket), std::move(remote))->start();
}

void HttpServer::State::log(std::string_view remote, std::string_view method, std::string_view path,
                            const ApiReply& reply) {
  if (!access_log.add(remote, method, path, reply.status, reply.refusal)) return;
  log_timer.expires_after(kLogDelay);
  log_timer.async_wait([this](beast::error_code error) {
    if (!error) access_log.flush();
  });
}

HttpServer::HttpServer(NodeApi& api, ServerLimits limits) : state_(std::make_unique<State>(api, limits)) {}

HttpServer::~HttpServer() = default;

std::expected<int, std::string> HttpServer::bind(const std::string& host, int port) {
  const auto failed = [&] { return std::unexpected("cannot listen on " + host + ":" + std::to_string(port)); };
  beast::error_code error;
  tcp::resolver resolver(state_->io);
  const auto endpoints =
      resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
  if (error) return failed();
  for (const auto& entry : endpoints) {
    tcp::acceptor acceptor(state_->io);
    // Address reuse only: two nodes must never share a port (no SO_REUSEPORT).
    acceptor.open(entry.endpoint().protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(entry.endpoint(), error);
    if (!error) acceptor.listen(tcp::socket::max_listen_connections, error);
    const int bound = error ? 0 : acceptor.local_endpoint(error).port();
    if (error) continue;
    state_->acceptor = std::move(acceptor);
    state_->loopback_only = is_loopback_host(host);
    return bound;
  }
  return failed();
}

bool HttpServer::run() {
  if (!state_->acceptor.is_open()) return false;
  state_->accept();
  for (;;) {
    try {
      state_->io.run();
      break;
    } catch (const std::exception& e) {
      // Ordinary input never gets here; this keeps a resource failure from ending the node.
      std::fprintf(stderr, "server error: %s\n", e.what());
    }
  }
  state_->access_log.flush();
  state_->pool.join();  // a slow request still running ends first
  return true;
}

void HttpServer::stop() {
  state_->stopping = true;
  state_->io.stop();
}

}  // namespace stravine::devnet
