#pragma once
// Requests as the node reads them: Beast's HTTP/1.1 parser with the node's limits (the
// head, and the body whatever its framing), fed the bytes a connection delivers. On top
// of the parser only what the node refuses besides: a transfer coding other than
// "chunked", an expectation other than 100-continue, and framing lines (chunk sizes,
// trailers) past the head limit. A refusal carries the status and the message the client
// gets.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace stravine::devnet {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct HttpRefusal {
  int status = 400;
  std::string message;
};

class RequestParser {
public:
  enum class Status { incomplete, complete, failed };

  RequestParser();

  // Parses what it can of `input` and consumes it. After `complete`, take() hands the
  // request over and the parser waits for the next one; after `failed`, refusal() says
  // why and the connection is to be closed. A request's body always has kBodyPadding
  // bytes of room after it.
  Status feed(boost::beast::flat_buffer& input);
  HttpRequest take();

  // Whether the head of the request in progress has been read.
  bool head_done() const { return parser_->is_header_done(); }
  // True once after the head of a request that asked "Expect: 100-continue" and whose
  // body is still to come.
  bool take_continue_request();

  const HttpRefusal& refusal() const { return refusal_; }
  // What was read of the request in progress, for the log.
  const HttpRequest& partial() const { return parser_->get(); }

private:
  Status fail(HttpRefusal refusal);
  std::optional<HttpRefusal> refuse_head() const;
  void reset();

  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  bool head_checked_ = false;
  bool continue_requested_ = false;
  bool failed_ = false;
  HttpRefusal refusal_;
};

// The refusal for an error of Beast's parser; `unparsed` is the input from where the
// parser stopped, for telling a number too large for the cap from one that is malformed.
HttpRefusal refusal_for(boost::beast::error_code error, std::string_view unparsed);

}  // namespace stravine::devnet
