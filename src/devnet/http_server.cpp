#include "devnet/http_server.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "devnet/http_request_reader.hpp"
#include "devnet/origin_policy.hpp"
#include "engine/json_writer.hpp"

namespace stravine::devnet {

using Clock = std::chrono::steady_clock;

struct HttpServer::Connection {
  int fd = -1;
  std::string remote;
  std::string input;
  HttpRequestReader reader;
  std::string output;
  std::size_t written = 0;
  bool close_after_write = false;
  bool draining = false;  // reply sent, write side shut: the rest is read and dropped
  std::size_t drained = 0;
  bool body_timer = false;        // the body deadline is set for the request in progress
  bool busy = false;              // a thread is working on it (guarded by the server's mutex)
  bool rerun = false;             // an event came while busy: the working thread looks again
  bool maybe_readable = true;     // no short read since the last event: the socket may hold bytes
  bool watching_output = false;   // registered for EPOLLOUT (a reply waits for room)
  Clock::time_point deadline;     // when the current wait (head, body, write, idle) ends
  Clock::time_point last_active;  // for choosing whom to evict
  bool idle() const { return output.size() == written && !reader.in_request(); }
};

namespace {

constexpr std::uint64_t kListenId = 0;
constexpr std::uint64_t kStopId = 1;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadPerEvent = 256 * 1024;  // then other connections get a turn
// After a refusal that ends the connection, what the client still sends is read and
// dropped for a moment (at most this much), so that closing does not reset the connection
// before the client has read the refusal.
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
// How long a helper thread waits for events before it looks whether a slow request
// still runs (see serve_events).
constexpr auto kHelperWait = std::chrono::milliseconds(5);

// The access log: each thread gathers its lines and writes them in one go at most
// kLogDelay after the first one waits (sooner when kLogFlushBytes have gathered, and
// when the thread stops), instead of one write to stderr per request.
constexpr auto kLogDelay = std::chrono::milliseconds(10);
constexpr std::size_t kLogFlushBytes = 16 * 1024;

struct LogBuffer {
  std::string text;
  Clock::time_point due{};  // when the first waiting line must be out
  std::time_t second = -1;  // the second `stamp` spells
  char stamp[24] = {};
  std::size_t stamp_size = 0;
};
thread_local LogBuffer log_buffer;

void flush_log() {
  LogBuffer& log = log_buffer;
  std::size_t at = 0;
  while (at < log.text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, log.text.data() + at, log.text.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // stderr is gone or full: the lines are dropped rather than kept forever
    }
  }
  log.text.clear();
}

// Milliseconds until the gathered lines are due, or -1 when none wait.
int log_wait_ms(Clock::time_point now) {
  if (log_buffer.text.empty()) return -1;
  if (now >= log_buffer.due) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(log_buffer.due - now).count());
}

// Control characters in a logged text are escaped so that one request stays one line.
void append_printable(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += '-';
    return;
  }
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  if (std::none_of(text.begin(), text.end(), control)) {
    out.append(text);
    return;
  }
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr char kDigits[] = "0123456789abcdef";
      const char escaped[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
      out.append(escaped, 4);
    } else {
      out += c;
    }
  }
}

void log_request(const std::string& remote, std::string_view method, std::string_view path, int status,
                 std::string_view refusal) {
  LogBuffer& log = log_buffer;
  const std::time_t now = std::time(nullptr);
  if (now != log.second) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    log.stamp_size = std::strftime(log.stamp, sizeof log.stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    log.second = now;
  }
  if (log.text.empty()) log.due = Clock::now() + kLogDelay;
  std::string& line = log.text;
  line.append(log.stamp, log.stamp_size);
  line.append(1, ' ').append(remote);
  line.append(1, ' ');
  append_printable(line, method);
  line.append(1, ' ');
  append_printable(line, path);
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
  line.append(1, ' ').append(digits, end);
  if (!refusal.empty()) {
    line.append(1, ' ');
    append_printable(line, refusal);
  }
  line += '\n';
  if (line.size() >= kLogFlushBytes) flush_log();
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

ApiReply error_reply(int status, std::string message) {
  std::string body;
  engine::JsonWriter(body).begin_object().key("error").string(message).end_object();
  return {status, "application/json", std::move(body), std::move(message)};
}

// The wallet's page, on its own origin, reads every reply.
void append_reply(std::string& out, const ApiReply& reply, bool close, std::string_view extra_headers = {},
                  bool head_only = false) {
  char length[24];
  const auto end = std::to_chars(length, length + sizeof length, reply.body.size()).ptr;
  out.append("HTTP/1.1 ").append(std::to_string(reply.status)).append(1, ' ').append(reason_phrase(reply.status));
  out.append("\r\nAccess-Control-Allow-Origin: *\r\n");
  if (!reply.content_type.empty()) out.append("Content-Type: ").append(reply.content_type).append("\r\n");
  out.append("Content-Length: ").append(length, end).append("\r\n");
  out.append(extra_headers);
  if (close) out.append("Connection: close\r\n");
  out.append("\r\n");
  if (!head_only) out.append(reply.body);  // a reply to HEAD has the headers of the body but not the body
}

// The methods and the one request header the wallet's requests use: GETs carry none of
// their own, POSTs "Content-Type: application/json".
constexpr std::string_view kPreflightHeaders =
    "Access-Control-Allow-Methods: GET, POST\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Access-Control-Max-Age: 600\r\n";

std::int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

}  // namespace

HttpServer::HttpServer(NodeApi& api, ServerLimits limits)
    : api_(api),
      limits_(limits),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      stop_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HttpServer::~HttpServer() {
  for (auto& [id, connection] : connections_) ::close(connection->fd);
  for (int fd : {listen_fd_, epoll_fd_, stop_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::expected<int, std::string> HttpServer::bind(const std::string& host, int port) {
  const auto failed = [&] { return std::unexpected("cannot listen on " + host + ":" + std::to_string(port)); };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return failed();
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Address reuse only: two nodes must never share a port (no SO_REUSEPORT).
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return failed();
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  const int bound_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  listen_fd_ = fd;
  loopback_only_ = is_loopback_host(host);
  return bound_port;
}

bool HttpServer::run() {
  if (listen_fd_ < 0 || epoll_fd_ < 0 || stop_fd_ < 0) return false;
  epoll_event listen_event{EPOLLIN | EPOLLONESHOT, {.u64 = kListenId}};
  epoll_event stop_event{EPOLLIN, {.u64 = kStopId}};
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &listen_event) != 0 ||
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, stop_fd_, &stop_event) != 0) {
    return false;
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < limits_.threads; ++i) threads.emplace_back([this] { serve_events(true); });
  serve_events(false);
  for (auto& t : threads) t.join();
  return true;
}

void HttpServer::stop() {
  stopping_ = true;
  slow_requests_.fetch_add(1);  // never taken back: the helpers wake and see stopping_
  slow_requests_.notify_all();
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stop_fd_, &one, sizeof one);
  }
}

void HttpServer::serve_events(bool standby) {
  epoll_event events[16];
  const auto sweep_every = std::chrono::milliseconds(100);
  while (!stopping_) {
    if (standby && slow_requests_.load() == 0) {
      flush_log();
      slow_requests_.wait(0);
      continue;
    }
    // A helper looks again soon whether it is still needed.
    int wait_ms = static_cast<int>(standby ? kHelperWait.count() : sweep_every.count());
    if (const int log_ms = log_wait_ms(Clock::now()); log_ms >= 0) wait_ms = std::min(wait_ms, log_ms);
    const int n = wait_ms == 0 ? 0 : ::epoll_wait(epoll_fd_, events, 16, wait_ms);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t id = events[i].data.u64;
      if (id == kStopId) {
        flush_log();
        return;
      }
      if (id == kListenId) {
        accept_all();
      } else {
        handle(id, events[i].events);
      }
    }
    const auto now = Clock::now();
    if (log_wait_ms(now) == 0) flush_log();
    // One thread at a time closes connections whose deadline has passed.
    std::int64_t due = next_sweep_.load();
    if (ticks(now) >= due && next_sweep_.compare_exchange_strong(due, ticks(now + sweep_every))) sweep(now);
  }
  flush_log();
}

void HttpServer::accept_all() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN, or out of descriptors until a connection closes
    }
    int yes = 1;
    // Replies go out in one write; without this, Nagle's algorithm can hold a reply back
    // until the client's delayed acknowledgement.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    char text[INET6_ADDRSTRLEN] = "-";
    if (peer.ss_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    }
    connection->remote = text;
    const auto now = Clock::now();
    connection->last_active = now;
    connection->deadline = now + limits_.head_timeout;
    std::lock_guard lock(mutex_);
    if (connections_.size() >= limits_.max_connections) evict_one_locked();
    if (connections_.size() >= limits_.max_connections) {
      ::close(fd);
      continue;
    }
    const std::uint64_t id = next_id_++;
    // Edge-triggered and registered once: a connection costs no epoll_ctl per request
    // (see handle() for how no byte is left behind).
    epoll_event event{EPOLLIN | EPOLLRDHUP | EPOLLET, {.u64 = id}};
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      continue;
    }
    connections_.emplace(id, std::move(connection));
  }
  epoll_event listen_event{EPOLLIN | EPOLLONESHOT, {.u64 = kListenId}};
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, &listen_event);
}

// The connection that has waited longest without a request in progress goes first; if
// every connection is in the middle of one, the one silent the longest.
void HttpServer::evict_one_locked() {
  std::uint64_t victim = 0;
  bool victim_idle = false;
  Clock::time_point oldest{};
  for (const auto& [id, c] : connections_) {
    if (c->busy) continue;
    const bool idle = c->idle();
    if (victim == 0 || (idle && !victim_idle) || (idle == victim_idle && c->last_active < oldest)) {
      victim = id;
      victim_idle = idle;
      oldest = c->last_active;
    }
  }
  if (victim != 0) close_locked(victim);
}

void HttpServer::close_locked(std::uint64_t id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second->fd, nullptr);
  ::close(it->second->fd);
  connections_.erase(it);
}

void HttpServer::sweep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> expired;
  for (const auto& [id, c] : connections_) {
    if (!c->busy && now >= c->deadline) expired.push_back(id);
  }
  for (std::uint64_t id : expired) close_locked(id);
}

// Edge-triggered events announce only new bytes, so a connection is read until a read
// comes back short (the socket was empty then; what arrives later brings a new event)
// rather than until EAGAIN, which saves a second recv per request. Where work stops
// before that (the read budget, a reply waiting for room), a re-registration asks epoll
// to report the state again. An event for a connection another thread is working on
// makes that thread look once more before it lets go.
void HttpServer::handle(std::uint64_t id, std::uint32_t events) {
  std::shared_ptr<Connection> c;
  {
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    if (it->second->busy) {
      it->second->rerun = true;
      return;
    }
    c = it->second;
    c->busy = true;
  }
  for (;;) {
    c->maybe_readable = true;
    const auto now = Clock::now();
    const bool close = work_on(*c, events, now);
    std::lock_guard lock(mutex_);
    if (close) {
      close_locked(id);
      return;
    }
    if (c->rerun) {
      c->rerun = false;
      events = EPOLLIN;
      continue;
    }
    c->busy = false;
    bool reading = false;
    if (c->draining) {
      reading = true;  // its deadline was set when the draining began
    } else if (!c->output.empty()) {
      c->deadline = now + limits_.write_timeout;
    } else {
      reading = true;
      if (c->reader.reading_body()) {
        if (!c->body_timer) c->deadline = now + limits_.body_timeout;
        c->body_timer = true;
      } else if (!c->reader.in_request()) {
        c->deadline = now + limits_.idle_timeout;
      }
    }
    const bool want_output = !c->output.empty();
    if (want_output != c->watching_output || (reading && c->maybe_readable)) {
      c->watching_output = want_output;
      epoll_event event{EPOLLIN | EPOLLRDHUP | EPOLLET | (want_output ? EPOLLOUT : 0u), {.u64 = id}};
      if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &event) != 0) close_locked(id);
    }
    return;
  }
}

// Reads, answers and writes what the connection allows now; true when it must be closed.
bool HttpServer::work_on(Connection& c, std::uint32_t events, Clock::time_point now) {
  bool close = false;

  // Sends what is pending; false when the connection is gone.
  const auto flush = [&] {
    while (c.written < c.output.size()) {
      const ssize_t n = ::send(c.fd, c.output.data() + c.written, c.output.size() - c.written, MSG_NOSIGNAL);
      if (n > 0) {
        c.written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      }
    }
    c.output.clear();
    c.written = 0;
    return true;
  };

  const auto answer = [&](const HttpRequest& request, const std::string& remote) {
    const std::string_view path = request.path();
    ApiReply reply;
    std::string_view extra;
    const std::string* host = request.header("host");
    if (loopback_only_ && (!host || !host_header_names_loopback(*host))) {
      reply = error_reply(421,
                          "Misdirected request: this node answers only requests addressed to localhost or a "
                          "loopback address");
    } else if (request.method == "OPTIONS") {
      reply = {204, "", "", ""};
      extra = kPreflightHeaders;
    } else if (request.method == "GET" || request.method == "HEAD") {
      reply = api_.handle(request.method, path, request.body, request.body.capacity() - request.body.size());
    } else {
      // A POST may verify a signature or wait for a durable write: a helper takes the
      // other connections meanwhile.
      struct SlowRequest {
        std::atomic<int>& count;
        explicit SlowRequest(std::atomic<int>& c) : count(c) {
          count.fetch_add(1);
          count.notify_one();
        }
        ~SlowRequest() { count.fetch_sub(1); }
      } slow(slow_requests_);
      reply = api_.handle(request.method, path, request.body, request.body.capacity() - request.body.size());
    }
    const bool keep = request.keep_alive() && !stopping_;
    append_reply(c.output, reply, !keep, extra, request.method == "HEAD");
    if (!keep) c.close_after_write = true;
    log_request(remote, request.method, path, reply.status, reply.refusal);
  };

  thread_local std::string chunk(kReadChunk, '\0');
  // Reads once into chunk: >0 bytes, 0 at the peer's end, -1 when nothing is there now, -2 on an error.
  const auto receive = [&]() -> ssize_t {
    for (;;) {
      const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
      if (n > 0 && static_cast<std::size_t>(n) < chunk.size()) c.maybe_readable = false;
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -2;
      c.maybe_readable = false;
      return -1;
    }
  };

  if (events & (EPOLLERR | EPOLLHUP)) close = true;
  if (!close && !flush()) close = true;
  if (!close && c.draining) {
    for (std::size_t read_now = 0; !close && c.maybe_readable && read_now < kReadPerEvent;) {
      const ssize_t n = receive();
      if (n == -1) break;
      if (n <= 0) close = true;
      read_now += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
      c.drained += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
      if (c.drained > kMaxDrainBytes) close = true;
    }
  }
  std::size_t read_now = 0;
  bool peer_closed = false;
  while (!close && !c.draining && c.output.empty() && !c.close_after_write) {
    // Requests already buffered (pipelined) are answered before reading more.
    const auto status = c.reader.feed(c.input);
    if (status == HttpRequestReader::Status::complete) {
      const HttpRequest request = c.reader.take();
      c.body_timer = false;
      answer(request, c.remote);
      c.last_active = now;
      if (!flush()) close = true;
      continue;
    }
    if (status == HttpRequestReader::Status::failed) {
      const HttpRequest& partial = c.reader.partial();
      ApiReply reply = error_reply(c.reader.error_status(), c.reader.error_message());
      append_reply(c.output, reply, true);
      c.close_after_write = true;
      log_request(c.remote, partial.method, partial.path(), reply.status, reply.refusal);
      if (!flush()) close = true;
      break;
    }
    if (c.reader.take_continue_request()) {
      c.output = "HTTP/1.1 100 Continue\r\n\r\n";
      if (!flush()) close = true;
      continue;
    }
    if (peer_closed || read_now >= kReadPerEvent) break;
    if (!c.maybe_readable) break;  // the last read was short: an edge announces the next bytes
    const ssize_t n = receive();
    if (n > 0) {
      if (!c.reader.in_request()) c.deadline = now + limits_.head_timeout;  // a new request begins
      c.input.append(chunk.data(), static_cast<std::size_t>(n));
      read_now += static_cast<std::size_t>(n);
      c.last_active = now;
    } else if (n == 0) {
      peer_closed = true;
    } else {
      if (n == -2) close = true;
      break;
    }
  }
  if (peer_closed && c.output.empty()) close = true;
  if (!close && c.close_after_write && !c.draining && c.output.empty()) {
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.input.clear();
    c.input.shrink_to_fit();
    c.deadline = now + kDrainTime;
  }
  return close;
}

}  // namespace stravine::devnet
