#include "host/scheme_handler.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/transfer_builder.hpp"
#include "page/page_document.hpp"
#include "../engine/test_support.hpp"

namespace stravine::host {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using test::repeat;
using test::span_of;

const Headers kPageHeaders = {{"Content-Type", "text/html; charset=utf-8"}, {"Access-Control-Allow-Origin", "*"}};
const Headers kFailureHeaders = {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}};
const Headers kSuccessHeaders = {{"Content-Type", "application/json"},
                                 {"Access-Control-Allow-Origin", "*"},
                                 {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                                 {"Access-Control-Allow-Headers", "*"}};

std::string body_text(const SchemeResponse& response) {
  const auto bytes = response.body_bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string transfer_body() {
  return R"({"seed_hex":")" + repeat("1f", 32) + R"(","input_value":10,"input_blinding_hex":")" + repeat("2e", 32) +
         R"(","spending_secret_hex":")" + repeat("3d", 32) + R"(","recipient_address":"VSKR_)" + repeat("4c", 32) +
         R"(","amount":5,"fee":1,"anchor_hex":")" + repeat("5b", 32) + R"(","merkle_leaf_index":3,"merkle_siblings_hex":[]})";
}

TEST(SchemeHandler, ServesThePageForEveryOtherPathWhateverTheBody) {
  const LocalSchemeHandler handler;
  const auto page = page::page_document();
  ASSERT_FALSE(page.empty());
  for (std::string_view path : {"stravine://localhost/", "stravine://localhost", "", "/", "/index.html", "/sign/",
                                "/SIGN", "/create-transfer/x", "/Create-Transfer", "stravine://localhost/sign/?a",
                                "/%73ign", "sign"}) {
    SCOPED_TRACE(std::string(path));
    for (std::string_view body : {"", R"({"seed_hex":"00","digest_hex":"00"})"}) {
      const auto response = handler.handle(path, span_of(body));
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.headers, kPageHeaders);
      // The stored page itself, not a copy.
      EXPECT_EQ(response.body_bytes().data(), page.data());
      EXPECT_EQ(response.body_bytes().size(), page.size());
    }
  }
}

TEST(SchemeHandler, TakesThePathWithoutQueryFragmentOrAuthority) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"stravine://localhost/sign?x=1", "/sign"},
      {"/sign?a=b", "/sign"},
      {"/create-transfer#top", "/create-transfer"},
      {"stravine://localhost", "/"},
      {"stravine://localhost?x=/sign", "/"},
      {"", "/"},
      {"?q", "/"},
      {"stravine:/sign", "/sign"},
      {"stravine://other.host:8080/create-transfer?", "/create-transfer"},
      {"/a/b?c#d", "/a/b"},
  };
  for (const auto& [input, path] : cases) EXPECT_EQ(request_path(input), path) << input;
}

TEST(SchemeHandler, EngineFailuresGetTheEnvelopeWithTwoHeaders) {
  const LocalSchemeHandler handler;
  const std::string empty_error = "Invalid JSON: expected a JSON value, found end of input at line 1, column 1";
  // An absent body (GET, OPTIONS) is an empty one; the query does not change the route.
  for (std::string_view path : {"/sign", "/create-transfer", "stravine://localhost/sign?a=b", "/create-transfer#x"}) {
    SCOPED_TRACE(std::string(path));
    const auto response = handler.handle(path, {});
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.headers, kFailureHeaders);
    EXPECT_EQ(body_text(response), R"({"error":")" + empty_error + R"(","status":"error"})");
  }

  // A message quoting a quotation mark arrives escaped and intact.
  const std::string body = R"({"seed_hex":"\")" + repeat("a", 63) + R"(","digest_hex":""})";
  const auto response = handler.handle("/sign", span_of(body));
  EXPECT_EQ(response.status, 400);
  const auto envelope = nlohmann::json::parse(body_text(response));
  EXPECT_EQ(envelope["error"], "Invalid seed hex: invalid character '\"' at position 0");
  EXPECT_EQ(envelope["status"], "error");
}

TEST(SchemeHandler, EnvelopeIsValidJsonForAnyErrorText) {
  const struct {
    std::string_view text;
    std::string_view read_back;
  } cases[] = {
      {"plain", "plain"},
      {"quote \" backslash \\ line\nbreak\r\ttab", "quote \" backslash \\ line\nbreak\r\ttab"},
      {std::string_view("nul \x00 and \x1f", 11), std::string_view("nul \x00 and \x1f", 11)},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"bad \xff byte \xc3", "bad \xef\xbf\xbd byte \xef\xbf\xbd"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string envelope = error_envelope(c.text);
    SCOPED_TRACE(envelope);
    EXPECT_TRUE(envelope.starts_with(R"({"error":")"));
    EXPECT_TRUE(envelope.ends_with(R"(","status":"error"})"));
    EXPECT_EQ(envelope.find_first_of("\n\r\t"), std::string::npos);
    const auto json = nlohmann::json::parse(envelope);
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json["error"], c.read_back);
  }
}

TEST(SchemeHandler, EngineSuccessReturnsTheOperationsBytesWithFourHeaders) {
  const std::string body = transfer_body();
  test::FixedRandom handler_rng(5), direct_rng(5);
  const LocalSchemeHandler handler(&handler_rng);
  const auto response = handler.handle("stravine://localhost/create-transfer?from=page", span_of(body));
  const auto direct = engine::create_transfer(span_of(body), direct_rng);
  ASSERT_TRUE(direct.has_value()) << direct.error();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, kSuccessHeaders);
  EXPECT_EQ(body_text(response), *direct);

  const std::string sign = R"([")" + repeat("1f", 32) + R"(",")" + repeat("00", 32) + R"("])";
  const auto signed_response = LocalSchemeHandler().handle("/sign", span_of(sign));
  EXPECT_EQ(signed_response.status, 200);
  EXPECT_EQ(signed_response.headers, kSuccessHeaders);
  EXPECT_EQ(nlohmann::json::parse(body_text(signed_response))["status"], "success");
}

}  // namespace
}  // namespace stravine::host
