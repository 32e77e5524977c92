// The node's request reading without a socket: HTTP framing as the node configures
// Beast's parser, the Host rule of a loopback bind, and the JSON reader's structure and
// member checks.
#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

#include <string>

#include "devnet/http/request_parser.hpp"
#include "devnet/json_input.hpp"
#include "devnet/origin_policy.hpp"
#include "devnet/request_limits.hpp"

namespace stravine::devnet {
namespace {

using Status = RequestParser::Status;
namespace http = boost::beast::http;

void append(boost::beast::flat_buffer& input, std::string_view text) {
  input.commit(boost::asio::buffer_copy(input.prepare(text.size()), boost::asio::buffer(text.data(), text.size())));
}

// Feeds the text in pieces of `step` bytes, as a network delivers it.
struct Fed {
  Status status = Status::incomplete;
  HttpRequest request;
  int error = 0;
};
Fed feed(const std::string& text, std::size_t step) {
  RequestParser parser;
  boost::beast::flat_buffer input;
  Fed out;
  for (std::size_t at = 0; at < text.size() && out.status == Status::incomplete; at += step) {
    append(input, std::string_view(text).substr(at, step));
    out.status = parser.feed(input);
  }
  if (out.status == Status::complete) out.request = parser.take();
  if (out.status == Status::failed) out.error = parser.refusal().status;
  return out;
}

TEST(RequestParser, FramesBodiesAndRefusesAmbiguousOrOversizedOnes) {
  const std::string head = "POST /v1/tx/submit?x=1 HTTP/1.1\r\nHost: localhost\r\n";
  struct Case {
    const char* name;
    std::string text;
    Status status;
    int error;
    std::string body;
  };
  const Case cases[] = {
      {"content length", head + "Content-Length: 5\r\n\r\nhello", Status::complete, 0, "hello"},
      {"chunks with an extension and a trailer",
       head + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nX-Sum: 1\r\n\r\n", Status::complete, 0,
       "hello"},
      {"no body", "GET /v1/chain/tip HTTP/1.1\r\nHost: localhost\r\n\r\n", Status::complete, 0, ""},
      {"both framings", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", Status::failed, 400, ""},
      {"two lengths", head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", Status::failed, 400, ""},
      {"a length that is no number", head + "Content-Length: 5x\r\n\r\n", Status::failed, 400, ""},
      {"gzip framing", head + "Transfer-Encoding: gzip, chunked\r\n\r\n", Status::failed, 400, ""},
      {"length over the cap", head + "Content-Length: 1048577\r\n\r\n", Status::failed, 413, ""},
      {"length of 2^64", head + "Content-Length: 18446744073709551616\r\n\r\n", Status::failed, 413, ""},
      {"chunks over the cap",
       head + "Transfer-Encoding: chunked\r\n\r\n80000\r\n" + std::string(0x80000, 'a') + "\r\n80001\r\n",
       Status::failed, 413, ""},
      {"chunk size past 2^64", head + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n", Status::failed, 413,
       ""},
      {"chunk data without its line break", head + "Transfer-Encoding: chunked\r\n\r\n1\r\naXY\r\n", Status::failed,
       400, ""},
      {"chunk size that is not hexadecimal", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Status::failed, 400,
       ""},
      {"HTTP/2 request line", "PRI * HTTP/2.0\r\n\r\n", Status::failed, 505, ""},
      {"request line with four parts", "GET / x HTTP/1.1\r\n\r\n", Status::failed, 400, ""},
      {"header without a colon", "GET / HTTP/1.1\r\nHost localhost\r\n\r\n", Status::failed, 400, ""},
      {"head past 16 KiB", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), Status::failed, 431, ""},
      {"blank lines before the request line", "\r\n\r\nGET /v1/chain/tip HTTP/1.1\r\nHost: localhost\r\n\r\n",
       Status::complete, 0, ""},
      {"chunk size line past 16 KiB", head + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(kMaxHeadBytes, 'x'),
       Status::failed, 431, ""},
      {"an expectation other than 100-continue", head + "Expect: 200-ok\r\nContent-Length: 1\r\n\r\nx", Status::failed,
       417, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, c.text.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(step) + " bytes at a time");
      if (step == 1 && c.text.size() > 100000) continue;
      const Fed fed = feed(c.text, step);
      EXPECT_EQ(fed.status, c.status);
      EXPECT_EQ(fed.error, c.error);
      if (c.status == Status::complete) {
        EXPECT_EQ(fed.request.body(), c.body);
        EXPECT_EQ(fed.request[http::field::host], "localhost");
      }
    }
  }
}

TEST(RequestParser, ReadsPipelinedRequestsAndKeepAliveRules) {
  RequestParser parser;
  boost::beast::flat_buffer input;
  append(input,
         "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhiGET "
         "/c HTTP/1.0\r\n\r\n");
  ASSERT_EQ(parser.feed(input), Status::complete);
  const HttpRequest a = parser.take();
  EXPECT_EQ(a.target(), "/a");
  EXPECT_TRUE(a.keep_alive());
  ASSERT_EQ(parser.feed(input), Status::complete);
  const HttpRequest b = parser.take();
  EXPECT_EQ(b.body(), "hi");
  EXPECT_FALSE(b.keep_alive());
  ASSERT_EQ(parser.feed(input), Status::complete);
  const HttpRequest c = parser.take();
  EXPECT_EQ(c.target(), "/c");
  EXPECT_FALSE(c.keep_alive());
  EXPECT_EQ(input.size(), 0U);
  EXPECT_EQ(parser.feed(input), Status::incomplete);
  EXPECT_FALSE(parser.head_done());
}

TEST(OriginPolicy, LoopbackBindsAnswerOnlyHostsNamingThisComputer) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"0.0.0.0", "192.168.1.10", "::", "example.com", "128.0.0.1"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
  for (const char* value :
       {"localhost", "localhost:8546", "127.0.0.1:1", "127.9.9.9", "[::1]", "[::1]:8546", "LOCALHOST:80"}) {
    EXPECT_TRUE(host_header_names_loopback(value)) << value;
  }
  for (const char* value : {"", "evil.example", "127.0.0.1.evil.example", "localhost.evil.example",
                            "localhost:", "localhost:80:80", "localhost:http", "[::1", "[::1]x", "::1", "[127.0.0.1]",
                            "0.0.0.0:8546", "127.1", "localhost:123456", "evil.example:8546"}) {
    EXPECT_FALSE(host_header_names_loopback(value)) << value;
  }
}

TEST(JsonReader, RefusesWhatNoRequestHoldsAndNamesTheMember) {
  const std::pair<std::string, std::string> refused[] = {
      {"", "Invalid JSON: "},
      {"[]", "Invalid JSON: the body must be a JSON object"},
      {"{} {}", "Invalid JSON: "},
      {"{\"a\":1,\"a\":2}", "Invalid JSON: duplicate key \"a\""},
      {"{\"a\":1,\"\\u0061\":2}", "Invalid JSON: duplicate key \"a\""},  // the same key, escaped
      {"{\"x\":[{\"b\":1,\"b\":1}]}", "Invalid JSON: duplicate key \"b\""},
      {"{\"x\":{\"y\":{\"z\":[]}}}", "Invalid JSON: nested deeper than 3 levels"},
      {"{\"x\":\"\xff\"}", "Invalid JSON: "},
      {std::string("{\"x\":1}\0", 8), "Invalid JSON: "},
  };
  for (const auto& [body, message] : refused) {
    const auto read = parse_json_object(body);
    ASSERT_FALSE(read) << body;
    EXPECT_TRUE(read.error().starts_with(message)) << body << " -> " << read.error();
  }
  // 3 levels, a key that differs only in its escapes, and 17+ members (the hashed check).
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += "\"x\":{\"y\":{\"z\":1}},\"\\u0061ddress\":\"t\",\"n\":18446744073709551615,\"f\":1.0,\"s\":-1}";
  const auto read = parse_json_object(many);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->string("address").value(), "t");
  EXPECT_EQ(read->u64("n").value(), 18446744073709551615ULL);
  EXPECT_EQ(read->u64("k39").value(), 39U);
  EXPECT_EQ(read->object("x")->object("y")->u64("z").value(), 1U);
  EXPECT_EQ(read->u64("f").error(), "Field f must be an unsigned 64-bit integer");
  EXPECT_EQ(read->u64("s").error(), "Field s must be an unsigned 64-bit integer");
  EXPECT_EQ(read->string("n").error(), "Field n must be a string");
  EXPECT_EQ(read->object("address").error(), "Field address must be a JSON object");
  EXPECT_EQ(read->string("missing").error(), "Missing field: missing");
}

}  // namespace
}  // namespace stravine::devnet
