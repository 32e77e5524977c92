/*
 * Turns the raw bytes of a connection into requests with a state machine that can stop at any byte
 * and resume on the next call. feed() loops over the current phase: the head is buffered until its
 * blank line, then parse_head() fills the request and picks the next phase from the framing
 * headers. A body with a declared length is copied until its count runs out, while a chunked one
 * cycles through size, data and line break until a zero size leads to the trailers. take() must
 * follow a completed request, since it is what resets the machine for the next one.
 */
#include "devnet/http_request_reader.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace stravine::devnet {
namespace {

constexpr std::size_t kMaxChunkLine = 256;  // hexadecimal size and any extensions

// ASCII only, as HTTP's names and tokens are (and without the C locale's per-character calls).
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

// Strips spaces and tabs only, so a stray CR or LF stays in the text for the callers' checks to
// reject. The result is a view into the argument's bytes.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Built at compile time and indexed by unsigned byte: a plain char of 0x80 or above could be
// negative and index before the array. Those bytes map to false.
constexpr auto kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_token(std::string_view text) {
  // all_of() is true for an empty range, so without this an empty method or header name would
  // pass.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return kTokenChars[static_cast<unsigned char>(c)]; });
}

// True when a comma-separated header value lists `token` (case-insensitively).
bool lists(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    // Without a comma the substr takes the whole rest, which covers the last item. Only the list
    // item is lowered, so `token` must already be in lower case.
    if (lower(trim(value.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string_view HttpRequest::path() const {
  std::string_view text = target;
  return text.substr(0, text.find('?'));
}

bool HttpRequest::keep_alive() const {
  const std::string* connection = header("connection");
  if (http11) return !connection || !lists(*connection, "close");
  return connection && lists(*connection, "keep-alive");
}

// The failed phase is sticky: later feed() calls end in that case, consume nothing and report the
// failure again.
HttpRequestReader::Status HttpRequestReader::fail(int status, std::string message) {
  phase_ = Phase::failed;
  error_status_ = status;
  error_message_ = std::move(message);
  return Status::failed;
}

// `head` comes without its closing blank line. The status tells feed() how to go on: incomplete
// means a body must follow and phase_ says how to read it, complete means the request ends here.
HttpRequestReader::Status HttpRequestReader::parse_head(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  // Exactly two spaces are required. For "GET /tip HTTP/1.1", sp1 is 3 and sp2 is 8; one space
  // fewer or one more is refused.
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return fail(400, "Malformed request line");
  }
  request_.method = line.substr(0, sp1);
  request_.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_token(request_.method) || request_.target.empty()) return fail(400, "Malformed request line");
  if (version == "HTTP/1.1") {
    request_.http11 = true;
  } else if (version == "HTTP/1.0") {
    request_.http11 = false;
  } else {
    return fail(505, "HTTP version not supported: use HTTP/1.1");
  }
  for (char c : request_.target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail(400, "Malformed request line");
  }

  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  request_.headers.reserve(8);  // room for what clients usually send, in one allocation
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    const auto colon = field.find(':');
    // The name must be a token right up to the colon, so "Host : x" is refused, and so is a folded
    // line that starts with a space.
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) return fail(400, "Malformed header line");
    const std::string_view value = trim(field.substr(colon + 1));
    // Lines were split at CRLF pairs, so a lone CR or LF can still sit inside a value; it is
    // refused here.
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return fail(400, "Malformed header line");
    }
    request_.headers.emplace_back(lower(field.substr(0, colon)), std::string(value));
  }

  // Framing: chunked or a single Content-Length, never both (a smuggling vector).
  const std::string* encoding = request_.header("transfer-encoding");
  // header() returns just the first match, so repeated lengths have to be counted separately.
  std::size_t lengths = 0;
  const std::string* length = nullptr;
  for (const auto& [key, value] : request_.headers) {
    if (key == "content-length") {
      ++lengths;
      length = &value;
    }
  }
  if (const std::string* expect = request_.header("expect")) {
    if (lower(*expect) != "100-continue") return fail(417, "Expectation not supported");
    continue_requested_ = true;
  }
  if (encoding) {
    // The whole value must be "chunked"; a list such as "gzip, chunked" is refused too.
    if (length || lower(*encoding) != "chunked")
      return fail(400, "Unsupported framing: only \"chunked\" or one Content-Length");
    phase_ = Phase::chunk_size;
    return Status::incomplete;
  }
  if (lengths > 1) return fail(400, "Unsupported framing: more than one Content-Length");
  if (length) {
    std::size_t size = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), size);
    // Comparing `end` with the end of the text rejects trailing characters such as "12abc". Signs
    // fail as well, because parsing into an unsigned type accepts none.
    if (length->empty() || ec == std::errc::invalid_argument || end != length->data() + length->size()) {
      return fail(400, "Malformed Content-Length");
    }
    // On overflow from_chars leaves `size` at 0, so the error code must be tested along with the
    // cap.
    if (ec == std::errc::result_out_of_range || size > kMaxBodyBytes)
      return fail(413, "Request body larger than 1 MiB");
    remaining_ = size;
    phase_ = size == 0 ? Phase::done : Phase::body;
    // Memory grows with what arrives, not with what is announced. The room after a body
    // that fits lets the JSON reader parse it in place (kJsonPadding).
    request_.body.reserve(std::min<std::size_t>(size, 64 * 1024) + kBodyPadding);
    return phase_ == Phase::done ? Status::complete : Status::incomplete;
  }
  phase_ = Phase::done;
  return Status::complete;
}

HttpRequestReader::Status HttpRequestReader::feed(std::string& input) {
  // Counts the bytes consumed in this call. They are erased once, in finish(), so views into
  // `input` stay valid while the loop runs.
  std::size_t used = 0;
  const auto finish = [&](Status status) {
    input.erase(0, used);
    if (status == Status::complete) phase_ = Phase::done;
    return status;
  };
  for (;;) {
    const std::string_view left = std::string_view(input).substr(used);
    switch (phase_) {
      case Phase::head: {
        if (left.empty()) return finish(Status::incomplete);
        started_ = true;
        // Blank lines before a request line are allowed and skipped.
        if (scanned_ == 0 && (left.starts_with("\r\n"))) {
          used += 2;
          continue;
        }
        // The terminator may straddle two deliveries, so the search backs up three bytes. With 100
        // bytes scanned it resumes at 97, where a "\r\n\r" may be waiting for its last byte.
        const std::size_t from = scanned_ >= 3 ? scanned_ - 3 : 0;
        const auto end = left.find("\r\n\r\n", from);
        if (end == std::string_view::npos) {
          if (left.size() > kMaxHeadBytes) return finish(fail(431, "Request head larger than 16 KiB"));
          scanned_ = left.size();
          return finish(Status::incomplete);
        }
        if (end + 4 > kMaxHeadBytes) return finish(fail(431, "Request head larger than 16 KiB"));
        scanned_ = 0;
        const Status status = parse_head(left.substr(0, end));
        used += end + 4;
        // Incomplete here means that a body follows, so the loop goes on with the bytes already
        // buffered behind the head.
        if (status != Status::incomplete) return finish(status);
        continue;
      }
      case Phase::body: {
        // Takes no more than this body needs; what follows belongs to the next request and stays
        // in `input`.
        const std::size_t n = std::min(remaining_, left.size());
        request_.body.append(left.substr(0, n));
        used += n;
        remaining_ -= n;
        if (remaining_ == 0) return finish(Status::complete);
        return finish(Status::incomplete);
      }
      case Phase::chunk_size: {
        const auto end = left.find("\r\n");
        if (end == std::string_view::npos) {
          if (left.size() > kMaxChunkLine) return finish(fail(400, "Malformed chunk size"));
          return finish(Status::incomplete);
        }
        if (end > kMaxChunkLine) return finish(fail(400, "Malformed chunk size"));
        std::string_view line = left.substr(0, end);
        // Extensions after ';' are dropped before parsing: "1a;x=y" gives a chunk of 26 bytes.
        line = trim(line.substr(0, line.find(';')));
        std::size_t size = 0;
        const auto [stop, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        if (line.empty() || ec == std::errc::invalid_argument || stop != line.data() + line.size()) {
          return finish(fail(400, "Malformed chunk size"));
        }
        // The subtraction cannot wrap, because each chunk passes this check before its data is
        // appended, which keeps the body within the cap. Adding `size` to the body length instead
        // could overflow.
        if (ec == std::errc::result_out_of_range || size > kMaxBodyBytes - request_.body.size()) {
          return finish(fail(413, "Request body larger than 1 MiB"));
        }
        used += end + 2;
        remaining_ = size;
        phase_ = size == 0 ? Phase::trailers : Phase::chunk_data;
        continue;
      }
      case Phase::chunk_data: {
        const std::size_t n = std::min(remaining_, left.size());
        request_.body.append(left.substr(0, n));
        used += n;
        remaining_ -= n;
        if (remaining_ > 0) return finish(Status::incomplete);
        phase_ = Phase::chunk_end;
        continue;
      }
      case Phase::chunk_end: {
        if (left.size() < 2) return finish(Status::incomplete);
        if (!left.starts_with("\r\n")) return finish(fail(400, "Malformed chunk: no line break after its data"));
        used += 2;
        phase_ = Phase::chunk_size;
        continue;
      }
      case Phase::trailers: {
        const auto end = left.find("\r\n");
        if (end == std::string_view::npos) {
          if (trailer_bytes_ + left.size() > kMaxHeadBytes) return finish(fail(431, "Request head larger than 16 KiB"));
          return finish(Status::incomplete);
        }
        // The total runs across trailer lines and includes their line breaks, so many short lines
        // reach the limit as surely as one long line.
        trailer_bytes_ += end + 2;
        if (trailer_bytes_ > kMaxHeadBytes) return finish(fail(431, "Request head larger than 16 KiB"));
        used += end + 2;
        // A line break at offset 0 is the empty line that ends the trailers, and with them the
        // request.
        if (end == 0) return finish(Status::complete);
        continue;  // a trailer field: not used
      }
      // Until take() is called, a finished request is reported again and no byte of the next one
      // is consumed.
      case Phase::done:
        return finish(Status::complete);
      case Phase::failed:
        return finish(Status::failed);
    }
  }
}

HttpRequest HttpRequestReader::take() {
  // The request is moved out before the reset below clears phase, counters and flags. Pipelined
  // bytes survive it because they live in the caller's buffer, not in the reader.
  HttpRequest request = std::move(request_);
  *this = HttpRequestReader{};
  return request;
}

bool HttpRequestReader::take_continue_request() {
  // A request that is already complete, such as one with Content-Length 0, gets no interim reply:
  // there is no body left for the client to hold back.
  if (!continue_requested_ || !reading_body()) return false;
  continue_requested_ = false;
  return true;
}

}  // namespace stravine::devnet
