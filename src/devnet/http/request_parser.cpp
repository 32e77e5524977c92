#include "devnet/http/request_parser.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <cstdint>

#include "devnet/request_limits.hpp"

namespace stravine::devnet {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kTooLarge = "Request body larger than 1 MiB";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find("\r\n")); }

// Digits only, in `base`, with a value past the body cap (however many digits).
bool oversized_number(std::string_view digits, unsigned base) {
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    unsigned digit = base;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) return false;
    if (value <= kMaxBodyBytes) value = value * base + digit;
  }
  return value > kMaxBodyBytes;
}

}  // namespace

HttpRefusal refusal_for(boost::beast::error_code error, std::string_view unparsed) {
  const auto refuse = [](int status, std::string_view message) { return HttpRefusal{status, std::string(message)}; };
  if (error == http::error::body_limit) return refuse(413, kTooLarge);
  if (error == http::error::header_limit) return refuse(431, "Request head larger than 16 KiB");
  if (error == http::error::bad_version) {
    // "METHOD TARGET VERSION" with a version other than 1.0 or 1.1; anything else is malformed.
    const std::string_view line = first_line(unparsed);
    const auto last = line.rfind(' ');
    const bool three_parts =
        last != std::string_view::npos && line.find(' ') != last && line.find(' ', line.find(' ') + 1) == last;
    if (three_parts && line.substr(last + 1).starts_with("HTTP/")) {
      return refuse(505, "HTTP version not supported: use HTTP/1.1");
    }
    return refuse(400, "Malformed request line");
  }
  if (error == http::error::bad_method || error == http::error::bad_target)
    return refuse(400, "Malformed request line");
  if (error == http::error::bad_field || error == http::error::bad_value || error == http::error::bad_obs_fold) {
    return refuse(400, "Malformed header line");
  }
  if (error == http::error::bad_content_length) {
    // The parser stops at the field it refuses.
    const std::string_view line = first_line(unparsed);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && oversized_number(trim(line.substr(colon + 1)), 10)) {
      return refuse(413, kTooLarge);
    }
    return refuse(400, "Malformed or repeated Content-Length");
  }
  if (error == http::error::bad_transfer_encoding) {
    return refuse(400, "Unsupported framing: only \"chunked\" or one Content-Length");
  }
  if (error == http::error::bad_chunk || error == http::error::bad_chunk_extension) {
    // The parser stops at the chunk's size line, after the line break that ends the chunk before.
    std::string_view line = unparsed.starts_with("\r\n") ? unparsed.substr(2) : unparsed;
    line = first_line(line);
    line = line.substr(0, line.find_first_of("; \t"));
    if (oversized_number(line, 16)) return refuse(413, kTooLarge);
    return refuse(400, "Malformed chunk");
  }
  return refuse(400, "Malformed request");
}

RequestParser::RequestParser() { reset(); }

void RequestParser::reset() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
  parser_->body_limit(kMaxBodyBytes);  // chunked bodies count chunk by chunk
  head_checked_ = false;
  continue_requested_ = false;
}

RequestParser::Status RequestParser::fail(HttpRefusal refusal) {
  failed_ = true;
  refusal_ = std::move(refusal);
  return Status::failed;
}

// Beast takes "gzip, chunked" as chunked (and leaves the gzip to the reader) and a coding
// without "chunked" as no body at all: only "chunked" itself is taken.
std::optional<HttpRefusal> RequestParser::refuse_head() const {
  const HttpRequest& request = parser_->get();
  const auto codings = request.equal_range(http::field::transfer_encoding);
  for (auto it = codings.first; it != codings.second; ++it) {
    if (std::next(it) != codings.second || !boost::beast::iequals(trim(it->value()), "chunked")) {
      return HttpRefusal{400, "Unsupported framing: only \"chunked\" or one Content-Length"};
    }
  }
  const auto expect = request.find(http::field::expect);
  if (expect != request.end() && !boost::beast::iequals(trim(expect->value()), "100-continue")) {
    return HttpRefusal{417, "Expectation not supported"};
  }
  return std::nullopt;
}

RequestParser::Status RequestParser::feed(boost::beast::flat_buffer& input) {
  if (failed_) return Status::failed;
  for (;;) {
    if (!parser_->got_some()) {
      // Blank lines before a request line are allowed and skipped.
      std::string_view left(static_cast<const char*>(input.data().data()), input.size());
      std::size_t blank = 0;
      while (left.substr(blank).starts_with("\r\n")) blank += 2;
      input.consume(blank);
      if (left.substr(blank) == "\r") return Status::incomplete;
    }
    if (input.size() == 0) return Status::incomplete;
    boost::beast::error_code error;
    const std::size_t used = parser_->put(input.data(), error);
    input.consume(used);
    if (error == http::error::need_more) {
      // Beast bounds the head; a chunk size line or trailers wait whole in the input.
      if (parser_->is_header_done() && input.size() > kMaxHeadBytes) {
        return fail({431, "Chunk size line or trailers larger than 16 KiB"});
      }
      return Status::incomplete;
    }
    if (error) {
      return fail(refusal_for(error, {static_cast<const char*>(input.data().data()), input.size()}));
    }
    if (parser_->is_header_done() && !head_checked_) {
      head_checked_ = true;
      if (auto refusal = refuse_head()) return fail(std::move(*refusal));
      continue_requested_ = parser_->get().find(http::field::expect) != parser_->get().end() && !parser_->is_done();
    }
    if (parser_->is_done()) {
      std::string& body = parser_->get().body();
      if (body.capacity() - body.size() < kBodyPadding) body.reserve(body.size() + kBodyPadding);
      return Status::complete;
    }
    if (used == 0) return Status::incomplete;
  }
}

HttpRequest RequestParser::take() {
  HttpRequest request = parser_->release();
  reset();
  return request;
}

bool RequestParser::take_continue_request() {
  const bool requested = continue_requested_;
  continue_requested_ = false;
  return requested;
}

}  // namespace stravine::devnet
