// The real stravine-devnet program on loopback against clients that try to exhaust it:
// bodies past the cap in any framing, nesting and key counts built to cost CPU, clients
// that drip or idle to hold connections, lists of commitments past the lookup limit or of
// the wrong types, and requests from pages that are not the wallet.
// Each case states the status it must get and bounds the time it may take and the peak
// memory of the node's process.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "devnet_process.hpp"

namespace stravine::devnet {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A plain TCP connection to the node, for requests no HTTP library would send.
class Raw {
public:
  explicit Raw(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the node");
    }
    // Without this limit, a send to a node that has stopped reading would block for good once the
    // socket buffers are full.
    timeval two_seconds{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &two_seconds, sizeof two_seconds);
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // False once the node no longer takes bytes (closed, reset, or not reading for 2 s).
  bool send(std::string_view data) {
    while (!data.empty()) {
      // One call may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error return; SIGPIPE would end the whole test program.
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Also true when the connection has ended, since poll reports that as an event too. A recv is
  // needed to tell data from an ending.
  bool readable(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }

  // Reads one reply (head and Content-Length body); nothing when the connection ended
  // first or no reply came within `wait`.
  struct Reply {
    int status = 0;
    std::string head, body;
  };
  std::optional<Reply> reply(std::chrono::milliseconds wait) {
    // One deadline covers all reads below, so a reply that arrives in small pieces cannot stretch
    // the wait.
    const auto deadline = Clock::now() + wait;
    for (;;) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        Reply r;
        r.head = buffer_.substr(0, end);
        // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 413" gives 413.
        r.status = std::stoi(r.head.substr(9, 3));
        std::size_t length = 0;
        if (const auto at = r.head.find("Content-Length: "); at != std::string::npos)
          length = std::stoul(r.head.substr(at + 16));
        // Until the whole body is here, control falls through to another read. Bytes beyond this
        // reply stay in buffer_ for the next call.
        if (buffer_.size() >= end + 4 + length) {
          r.body = buffer_.substr(end + 4, length);
          buffer_.erase(0, end + 4 + length);
          // 100 is an interim answer; the final reply follows it on the same connection.
          if (r.status == 100) continue;
          return r;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !readable(left)) return std::nullopt;
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // True when the node ends the connection within `wait`.
  bool closed_by_node(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !readable(left)) return false;
      char chunk[4096];
      // Data that arrives here is thrown away, so a reply that matters must be read before this
      // call. An orderly end gives 0 and a reset gives -1; both count as closed.
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
    }
  }

private:
  int fd_;
  std::string buffer_;
};

// Each extra header must bring its own line end; the last line end added here closes the head. A
// body, if any, is appended by the caller.
std::string request(std::string_view method, std::string_view path, std::string_view extra_headers = "",
                    std::string_view host = "localhost") {
  return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
         std::string(extra_headers) + "\r\n";
}

std::string post(std::string_view path, std::string_view body) {
  return request("POST", path,
                 "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
         std::string(body);
}

// The size line is hexadecimal: 65,536 bytes are announced as 10000. Empty data would produce the
// zero chunk that ends a body.
std::string chunk(std::string_view data) {
  std::ostringstream size;
  size << std::hex << data.size();
  return size.str() + "\r\n" + std::string(data) + "\r\n";
}

// Sends a chunked body, `opening` and then `piece` repeated up to `total` bytes, looking for the reply
// between chunks, as a client would that never stops on its own.
std::optional<Raw::Reply> post_chunked(Raw& raw, std::string_view path, std::string_view piece, std::size_t total,
                                       std::string_view opening = {}) {
  raw.send(request("POST", path, "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
           (opening.empty() ? std::string{} : chunk(opening)));
  for (std::size_t sent = 0; sent < total; sent += piece.size()) {
    if (raw.readable(0ms) || !raw.send(chunk(piece))) break;
  }
  raw.send("0\r\n\r\n");
  return raw.reply(10s);
}

// {"0":0,"1":0,...} with keys in base 36, so that 100,000 of them fit in 1 MiB.
std::string keys(std::size_t count, bool repeat_last) {
  std::string body = "{";
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    // Writes the index in base 36, lowest digit first, each put in front: 35 gives "z" and 36
    // gives "10". Testing for an empty key lets index 0 produce its one digit. With repeat_last
    // the final key is "0" again, a clash with the first that shows up at the very end of the
    // body.
    for (std::size_t n = repeat_last && i + 1 == count ? 0 : i; key.empty() || n > 0; n /= 36) {
      key.insert(key.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    }
    body += "\"" + key + "\":0,";
  }
  // Turns the last comma into the closing brace, so count must be at least 1.
  body.back() = '}';
  return body;
}

// {"commitments":[...]} with `count` copies of `entry` (JSON text) and `last` at the end.
std::string status_body(std::size_t count, std::string_view entry, std::string_view last = {}) {
  std::string body = "{\"commitments\":[";
  for (std::size_t i = 0; i < count; ++i) body.append(entry).append(",");
  if (!last.empty()) body.append(last).append(",");
  body.back() = ']';
  return body + "}";
}

const std::string kCommitment = "\"" + std::string(64, 'c') + "\"";

struct Memory {
  long rss_kib = 0, hwm_kib = 0;
};

Memory memory_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) m.rss_kib = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) m.hwm_kib = std::stol(line.substr(6));
  }
  return m;
}

// Under AddressSanitizer the node runs several times slower and keeps freed memory in
// quarantine, so its bounds are wider there; the release build is held to the tight ones.
// GCC says so with __SANITIZE_ADDRESS__, clang 16 only through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STRAVINE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(STRAVINE_UNDER_ASAN)
constexpr int kSlowdown = 4;
constexpr long kPeakMemoryBoundKib = 512 * 1024;
#else
constexpr int kSlowdown = 1;
constexpr long kPeakMemoryBoundKib = 48 * 1024;
#endif

// Cases that judge timing or headers put their own verdicts in status, 1 or -1, which no HTTP
// reply uses.
struct Outcome {
  int status = 0;  // 0: no reply
  std::string head, body;
};

struct Case {
  const char* name;
  std::function<Outcome(int port)> run;
  int status;
  // An empty text matches any body.
  std::string body_part;  // the reply body holds this
  std::chrono::milliseconds time_bound;
  double cpu_bound_seconds;  // the node's CPU time for the case
};

Outcome outcome(const std::optional<Raw::Reply>& reply) {
  return reply ? Outcome{reply->status, reply->head, reply->body} : Outcome{};
}

// One request with a Content-Length body on a connection of its own, and the node's reply.
Outcome posted(int port, std::string_view path, std::string_view body) {
  Raw raw(port);
  raw.send(post(path, body));
  return outcome(raw.reply(5s));
}

// Connections opened at `rate` per second, each sending half a request head and then
// nothing, while the client keeps the newest 512 open (twice what the node holds); the
// rest it closes.
class HalfHeadFlood {
public:
  HalfHeadFlood(int port, int rate) {
    thread_ = std::thread([this, port, rate] {
      const std::string half = request("GET", "/v1/chain/tip").substr(0, 30);
      std::deque<int> open;
      const auto start = Clock::now();
      while (!stop_) {
        const auto due = static_cast<int>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
        for (; opened_ < due && !stop_; ++opened_) {
          const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_port = htons(static_cast<std::uint16_t>(port));
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ::send(fd, half.data(), half.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          }
          if (fd >= 0) open.push_back(fd);
          if (open.size() > 512) {
            ::close(open.front());
            open.pop_front();
          }
        }
        std::this_thread::sleep_for(1ms);
      }
      for (int fd : open) ::close(fd);
    });
  }
  ~HalfHeadFlood() {
    stop_ = true;
    thread_.join();
  }
  int opened() const { return opened_; }

private:
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread thread_;
};

std::size_t open_descriptors(pid_t pid) {
  std::error_code ec;
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  return ec ? 0 : static_cast<std::size_t>(std::distance(fds, std::filesystem::directory_iterator{}));
}

// Connections that each send a request one byte at a time, a byte a second per
// connection, for as long as the node keeps them.
class Drippers {
public:
  Drippers(int port, int count) {
    // All connections are open before the thread starts, so they exist once the constructor
    // returns, and the vector is not changed afterwards.
    for (int i = 0; i < count; ++i) connections_.push_back(std::make_unique<Raw>(port));
    thread_ = std::thread([this] {
      const std::string text = request("GET", "/v1/chain/tip");
      // The request has 47 bytes, so at one byte a second it stays unfinished for far longer than
      // the cases here last. After its last byte it starts over on the same connection.
      for (std::size_t at = 0; !stop_; at = (at + 1) % text.size()) {
        for (auto& c : connections_) c->send(text.substr(at, 1));
        // The second is slept in ten steps, so the destructor waits about a tenth of a second for
        // the thread rather than a full one.
        for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~Drippers() {
    stop_ = true;
    // The thread must end before the members are destroyed, as it uses the connections.
    thread_.join();
  }
  std::vector<std::unique_ptr<Raw>>& connections() { return connections_; }

private:
  std::vector<std::unique_ptr<Raw>> connections_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Outcome fresh_tip(int port) {
  Raw raw(port);
  raw.send(request("GET", "/v1/chain/tip"));
  return outcome(raw.reply(5s));
}

// A tip on a new connection that must be answered within a second (status -1 if later;
// kSlowdown seconds under AddressSanitizer).
Outcome timed_tip(int port) {
  // The clock starts before connecting, so time spent waiting to be accepted counts as well.
  const auto start = Clock::now();
  Outcome tip = fresh_tip(port);
  if (Clock::now() - start > 1s * kSlowdown) tip.status = -1;
  return tip;
}

const std::string kPiece(65536, ' ');
const std::string kBrackets(65536, '[');

const Case kCases[] = {
    {"chunked body of 64 MiB",
     [](int port) {
       Raw raw(port);
       return outcome(post_chunked(raw, "/v1/wallet/notes/scan", kPiece, 64u << 20));
     },
     413, "Request body larger than 1 MiB", 3s, 1.0},
    {"Content-Length of 64 MiB",
     [](int port) {
       Raw raw(port);
       raw.send(request("POST", "/v1/tx/submit", "Content-Length: 67108864\r\n"));
       return outcome(raw.reply(5s));
     },
     413, "Request body larger than 1 MiB", 1s, 0.2},
    {"chunk size past every limit",
     [](int port) {
       Raw raw(port);
       raw.send(request("POST", "/v1/tx/submit", "Transfer-Encoding: chunked\r\n") + "ffffffffffffffffff\r\n");
       return outcome(raw.reply(5s));
     },
     413, "Request body larger than 1 MiB", 1s, 0.2},
    {"chunked 458,752 arrays nested in one another",
     [](int port) {
       Raw raw(port);
       raw.send(request("POST", "/v1/wallet/notes/scan", "Transfer-Encoding: chunked\r\n"));
       for (int i = 0; i < 7; ++i) raw.send(chunk(kBrackets));
       for (int i = 0; i < 7; ++i) raw.send(chunk(std::string(65536, ']')));
       raw.send("0\r\n\r\n");
       return outcome(raw.reply(5s));
     },
     400, "nested deeper than 3 levels", 3s, 0.5},
    {"chunked 4 MiB of opening brackets",
     [](int port) {
       Raw raw(port);
       return outcome(post_chunked(raw, "/v1/compliance/verify", kBrackets, 4u << 20));
     },
     413, "Request body larger than 1 MiB", 3s, 0.5},
    {"100,000 distinct keys", [](int port) { return posted(port, "/v1/tx/submit", keys(100'000, false)); }, 400,
     "Missing field: sender_public_key_hex", 2s, 0.5},
    {"100,000 keys, the last one repeated",
     [](int port) { return posted(port, "/v1/faucet/claim", keys(100'000, true)); }, 400,
     "Invalid JSON: duplicate key \\\"0\\\"", 2s, 0.5},
    {"150,000 keys chunked (past the cap)",
     [](int port) {
       Raw raw(port);
       const std::string body = keys(150'000, false);
       raw.send(request("POST", "/v1/wallet/notes/scan", "Transfer-Encoding: chunked\r\n"));
       for (std::size_t at = 0; at < body.size() && !raw.readable(0ms); at += 4096)
         raw.send(chunk(body.substr(at, 4096)));
       raw.send("0\r\n\r\n");
       return outcome(raw.reply(5s));
     },
     413, "Request body larger than 1 MiB", 3s, 0.5},
    {"15,000 commitments to look up, under the body cap",
     [](int port) { return posted(port, "/v1/wallet/notes/status", status_body(15'000, kCommitment)); }, 413,
     "Too many commitments: at most 1000 per request, got 15000", 2s, 0.5},
    {"half a million numbers as commitments",
     [](int port) { return posted(port, "/v1/wallet/notes/status", status_body(500'000, "0")); }, 413,
     "Too many commitments: at most 1000 per request, got 500000", 2s, 0.5},
    {"a chunked list of commitments past the body cap",
     [](int port) {
       Raw raw(port);
       std::string entries;
       while (entries.size() < 65536) entries += kCommitment + ",";
       return outcome(post_chunked(raw, "/v1/wallet/notes/status", entries, 4u << 20, "{\"commitments\":["));
     },
     413, "Request body larger than 1 MiB", 3s, 0.5},
    {"the largest status request: 1,000 commitments",
     [](int port) {
       Raw raw(port);
       raw.send(post("/v1/wallet/notes/status", status_body(1000, kCommitment)));
       Outcome o = outcome(raw.reply(5s));
       std::string expected = "{\"statuses\":[";
       for (int i = 0; i < 1000; ++i) expected += "{\"commitment_hex\":" + kCommitment + ",\"status\":\"unknown\"},";
       expected.back() = ']';
       if (o.body != expected + "}") o.status = -1;
       return o;
     },
     200, "\"statuses\"", 1s, 0.2},
    {"1,000 commitments, the last one not hexadecimal",
     [](int port) {
       return posted(port, "/v1/wallet/notes/status",
                     status_body(999, kCommitment, std::string(1, '"').append(63, 'c').append("g\"")));
     },
     400, "Invalid commitments[999]: invalid character 'g' at position 63", 1s, 0.2},
    {"commitments nested one level too deep",
     [](int port) { return posted(port, "/v1/wallet/notes/status", status_body(1, "[[" + kCommitment + "]]")); }, 400,
     "Invalid JSON: nested deeper than 3 levels", 1s, 0.2},
    {"a list of commitments holding a list",
     [](int port) { return posted(port, "/v1/wallet/notes/status", status_body(3, kCommitment, "[]")); }, 400,
     "Field commitments[3] must be a string", 1s, 0.2},
    {"commitments as an object of texts",
     [](int port) { return posted(port, "/v1/wallet/notes/status", "{\"commitments\":{\"0\":" + kCommitment + "}}"); },
     400, "Field commitments must be a JSON array", 1s, 0.2},
    {"tip while 40 connections drip a byte a second",
     [](int port) {
       Drippers drip(port, 40);
       std::this_thread::sleep_for(1500ms);
       return timed_tip(port);
     },
     200, "\"tip_hash\"", 3s, 0.5},
    {"tip while 300 connections idle and 40 drip",
     [](int port) {
       std::vector<std::unique_ptr<Raw>> idle;
       for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<Raw>(port));
       Drippers drip(port, 40);
       std::this_thread::sleep_for(1500ms);
       Outcome tip = timed_tip(port);
       // The node holds a bounded number: the longest idle went first, the newest stay.
       EXPECT_TRUE(idle.front()->closed_by_node(100ms));
       EXPECT_FALSE(drip.connections().back()->closed_by_node(100ms));
       return tip;
     },
     200, "\"tip_hash\"", 4s, 0.5},
    {"a request head that never ends",
     [](int port) {
       Raw raw(port);
       raw.send("GET /v1/chain/tip HTTP/1.1\r\nHost: localhost\r\n");
       for (int i = 0; i < 20; ++i) raw.send("X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n");
       return outcome(raw.reply(5s));
     },
     431, "Request head larger than 16 KiB", 1s, 0.2},
    {"a slow head is cut off at its deadline",
     [](int port) {
       Raw raw(port);
       raw.send("GET /v1/chain/tip HTTP/1.1\r\n");
       const auto start = Clock::now();
       bool closed = false;
       for (int i = 0; i < 8 && !closed; ++i) {
         raw.send("X: y\r\n");
         closed = raw.closed_by_node(1s);
       }
       const auto took = Clock::now() - start;
       return Outcome{closed && took >= 4s && took < 7s ? 1 : 0, {}, {}};
     },
     1, "", 8s, 0.2},
    {"an idle keep-alive connection is closed at its deadline",
     [](int port) {
       Raw raw(port);
       raw.send(request("GET", "/v1/chain/tip"));
       Outcome first = outcome(raw.reply(2s));
       const auto start = Clock::now();
       first.status = first.status == 200 && raw.closed_by_node(8s) && Clock::now() - start >= 4s ? 1 : 0;
       return first;
     },
     1, "", 8s, 0.2},
    {"foreign Host",
     [](int port) {
       Raw raw(port);
       raw.send(request("POST", "/v1/faucet/claim", "Content-Length: 2\r\n", "attacker.example") + "{}");
       return outcome(raw.reply(2s));
     },
     421, "\"error\":\"Misdirected request", 1s, 0.2},
    {"rebinding name with the node's port",
     [](int port) {
       Raw raw(port);
       raw.send(request("GET", "/v1/chain/tip", "", "127.0.0.1.rebind.example:" + std::to_string(port)));
       return outcome(raw.reply(2s));
     },
     421, "Misdirected request", 1s, 0.2},
    {"no Host at all",
     [](int port) {
       Raw raw(port);
       raw.send("GET /v1/chain/tip HTTP/1.0\r\n\r\n");
       return outcome(raw.reply(2s));
     },
     421, "Misdirected request", 1s, 0.2},
    {"preflight asking for a custom header and DELETE",
     [](int port) {
       Raw raw(port);
       raw.send(request("OPTIONS", "/v1/faucet/claim",
                        "Origin: https://attacker.example\r\nAccess-Control-Request-Method: DELETE\r\n"
                        "Access-Control-Request-Headers: x-evil, content-type\r\n"));
       Outcome o = outcome(raw.reply(2s));
       if (o.head.find("Access-Control-Allow-Headers: Content-Type\r\n") == std::string::npos ||
           o.head.find("Access-Control-Allow-Methods: GET, POST\r\n") == std::string::npos ||
           o.head.find("x-evil") != std::string::npos || o.head.find("DELETE") != std::string::npos) {
         o.status = -1;
       }
       return o;
     },
     204, "", 1s, 0.2},
};

// The case's test name: its description with each run of other characters than letters and
// digits made one underscore ("100,000 distinct keys" is 100_000_distinct_keys).
std::string test_name(std::string_view description) {
  std::string name;
  for (const char c : description) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Each case against a node of its own, started for it: the status and reply it must get, within
// its time and the node's CPU time, with the node's peak memory bounded, and the node still
// serving afterwards.
class HostileClient : public ::testing::TestWithParam<Case> {};

TEST_P(HostileClient, IsRefusedOrOutlastedWithinBoundedTimeAndMemory) {
  const Case& c = GetParam();
  TempDir dir;
  DevnetProcess node(dir.path() / "chain");
  const pid_t pid = node.pid();
  const Memory at_start = memory_of(pid);
  const double cpu_before = cpu_seconds_of(pid);
  const auto start = Clock::now();
  const Outcome o = c.run(node.port());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const double cpu = cpu_seconds_of(pid) - cpu_before;
  EXPECT_EQ(o.status, c.status) << o.head << "\n" << o.body.substr(0, 300);
  if (o.status == c.status) {
    EXPECT_NE(o.body.find(c.body_part), std::string::npos) << o.body.substr(0, 300);
    if (o.status >= 200) {
      EXPECT_NE(o.head.find("Access-Control-Allow-Origin: *"), std::string::npos) << o.head;
    }
    EXPECT_LE(took.count(), c.time_bound.count() * kSlowdown);
    EXPECT_LE(cpu, c.cpu_bound_seconds * kSlowdown);
    // Peak memory: a parser and a body of at most 1 MiB per serving thread, never what
    // the client sent.
    const Memory m = memory_of(pid);
    EXPECT_LE(m.hwm_kib - at_start.rss_kib, kPeakMemoryBoundKib) << "VmHWM " << m.hwm_kib << " kB";
    std::printf("  %-55s status %d in %5lld ms, node CPU %.3f s, VmRSS %ld kB, VmHWM %ld kB\n", c.name, o.status,
                static_cast<long long>(took.count()), cpu, m.rss_kib, m.hwm_kib);
  }
  // Still serving.
  EXPECT_EQ(fresh_tip(node.port()).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileClient, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& tested) { return test_name(tested.param.name); });

// A flood of connections that each send half a request head: the node gives up the ones
// that have waited longest, never a newcomer that sends a whole request, so every fresh
// request on a new connection is answered while the flood goes on.
TEST(HostileClients, HalfHeadFloodLeavesEveryFreshRequestAnswered) {
  TempDir dir;
  DevnetProcess node(dir.path() / "chain");
  constexpr auto kFloodTime = 3s;
  for (const int rate : {250, 1000, 3000}) {
    SCOPED_TRACE(std::to_string(rate) + " connections a second");
    int answered = 0, unanswered = 0;
    std::size_t most_descriptors = 0;
    {
      HalfHeadFlood flood(node.port(), rate);
      std::this_thread::sleep_for(500ms);  // past the node's bound from 250 a second on
      const auto end = Clock::now() + kFloodTime;
      while (Clock::now() < end) {
        try {
          Raw raw(node.port());
          raw.send(request("GET", "/v1/chain/tip"));
          const auto reply = raw.reply(2s * kSlowdown);
          if (reply && reply->status == 200 && reply->body.find("\"tip_hash\"") != std::string::npos) {
            ++answered;
          } else {
            ++unanswered;
          }
        } catch (const std::runtime_error&) {
          ++unanswered;  // not even connected
        }
        most_descriptors = std::max(most_descriptors, open_descriptors(node.pid()));
        std::this_thread::sleep_for(10ms);
      }
      const double seconds = std::chrono::duration<double>(kFloodTime + 500ms).count();
      // A loaded machine may hold the flood back somewhat; half its rate still fills the
      // node's bound within a second.
      EXPECT_GE(flood.opened(), static_cast<int>(rate * seconds / 2)) << "the flood fell far behind its rate";
      std::printf(
          "  half-head flood at %4d connections/s: %d opened, %d fresh requests answered, %d not; "
          "at most %zu descriptors open in the node\n",
          rate, flood.opened(), answered, unanswered, most_descriptors);
    }
    // How many fit in the time depends on the machine (under AddressSanitizer on a busy one
    // the node accepts more slowly than 3000 a second, and a fresh connection waits its turn
    // behind the flood); each one made must be answered.
    EXPECT_EQ(unanswered, 0);
    EXPECT_GT(answered, 0);
    // The node holds at most 256 connections (its other descriptors: the listener, the
    // chain file, standard streams and the event loop's own).
    EXPECT_LE(most_descriptors, 256U + 24U);
  }
  EXPECT_EQ(fresh_tip(node.port()).status, 200);
}

}  // namespace
}  // namespace stravine::devnet
