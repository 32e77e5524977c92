#pragma once
// Incremental reading of HTTP/1.1 requests from the bytes a connection delivers, with
// every size bounded before it is buffered: the request head, each chunk-size line, the
// trailers and the body, whichever transfer encoding carries it. A body over the cap is
// refused as soon as its length is declared (Content-Length) or reached (chunked), so
// the caller stops reading there.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stravine::devnet {

inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;  // request line, headers and trailers
inline constexpr std::size_t kBodyPadding = 64;          // spare room reserved after a body (json_input.hpp)

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, query included
  bool http11 = true;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed
  std::string body;

  // The first header of that (lower-case) name, or nullptr.
  const std::string* header(std::string_view name) const;
  // The target without its query.
  std::string_view path() const;
  // HTTP/1.1 keeps the connection unless "Connection: close"; HTTP/1.0 only with "keep-alive".
  bool keep_alive() const;
};

class HttpRequestReader {
public:
  enum class Status { incomplete, complete, failed };

  // Consumes what it can of `input` (the consumed prefix is erased). After `complete`,
  // take() hands the request over and the reader waits for the next one; after `failed`,
  // error_status()/error_message() say why and the connection must be closed.
  Status feed(std::string& input);
  HttpRequest take();

  // True once after the head of a request that asked "Expect: 100-continue".
  bool take_continue_request();
  // Whether any byte of a request has arrived that has not yet completed it.
  bool in_request() const { return phase_ != Phase::head || started_; }
  bool reading_body() const {
    return phase_ == Phase::body || phase_ == Phase::chunk_size || phase_ == Phase::chunk_data ||
           phase_ == Phase::chunk_end || phase_ == Phase::trailers;
  }

  int error_status() const { return error_status_; }
  const std::string& error_message() const { return error_message_; }
  // What was read of the failed request, for the log ("-" when unknown).
  const HttpRequest& partial() const { return request_; }

private:
  enum class Phase { head, body, chunk_size, chunk_data, chunk_end, trailers, done, failed };

  Status fail(int status, std::string message);
  Status parse_head(std::string_view head);

  Phase phase_ = Phase::head;
  HttpRequest request_;
  bool started_ = false;
  bool continue_requested_ = false;
  std::size_t scanned_ = 0;        // bytes of the head already searched for its end
  std::size_t remaining_ = 0;      // of the Content-Length body or of the current chunk
  std::size_t trailer_bytes_ = 0;  // bytes of trailers read so far
  int error_status_ = 0;
  std::string error_message_;
};

}  // namespace stravine::devnet
