#include "host/scheme_handler.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "../engine/test_support.hpp"
#include "engine/transfer_builder.hpp"
#include "page/page_document.hpp"

namespace stravine::host {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using test::repeat;
using test::span_of;

// Engine replies carry no CORS header: only the page's own same-origin requests read them.
const Headers kEngineHeaders = {{"Content-Type", "application/json"}};

Headers page_headers() {
  return {{"Content-Type", "text/html; charset=utf-8"},
          {"Access-Control-Allow-Origin", "*"},
          {"Content-Security-Policy", std::string{page::page_content_security_policy()}}};
}

std::string body_text(const SchemeResponse& response) {
  const auto bytes = response.body_bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string transfer_body() {
  return R"({"seed_hex":")" + repeat("1f", 32) + R"(","input_value":10,"input_blinding_hex":")" + repeat("2e", 32) +
         R"(","spending_secret_hex":")" + repeat("3d", 32) + R"(","recipient_address":"VSKR_)" + repeat("4c", 32) +
         R"(","amount":5,"fee":1,"anchor_hex":")" + repeat("5b", 32) +
         R"(","merkle_leaf_index":3,"merkle_siblings_hex":[]})";
}

TEST(SchemeHandler, ServesThePageForEveryOtherPathWhateverTheBody) {
  const LocalSchemeHandler handler;
  const auto page = page::page_document();
  ASSERT_FALSE(page.empty());
  // The handler gets the path alone and matches it exactly: "//x/sign" is a path of its own, not
  // a host "x" with the path "/sign", and a query never reaches it (the web view strips it).
  for (std::string_view path : {"",
                                "/",
                                "/index.html",
                                "/sign/",
                                "/SIGN",
                                "/create-transfer/x",
                                "/Create-Transfer",
                                "/%73ign",
                                "sign",
                                "//x/sign",
                                "//localhost/create-transfer",
                                "///sign",
                                "/./sign",
                                "/x/../sign",
                                "/sign?x=1",
                                "stravine://localhost/sign",
                                "/seal-vault/",
                                "/Open-Vault",
                                "//x/open-vault",
                                "/seal-vault%20",
                                "/open-vault/x",
                                "open-vault",
                                "/save-file/",
                                "/Save-File",
                                "//x/save-file"}) {
    SCOPED_TRACE(std::string(path));
    for (std::string_view body : {"", R"({"seed_hex":"00","digest_hex":"00"})"}) {
      const auto response = handler.handle(path, span_of(body));
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.headers, page_headers());
      // The stored page itself, not a copy.
      EXPECT_EQ(response.body_bytes().data(), page.data());
      EXPECT_EQ(response.body_bytes().size(), page.size());
    }
  }
}

// The font files the page's @font-face rules name, in order.
std::vector<std::string> font_urls_in_page() {
  const auto page = page::page_document();
  const std::string text(reinterpret_cast<const char*>(page.data()), page.size());
  const std::regex rule(R"(src: url\(([^)]*)\) format\('woff2'\);)");
  std::vector<std::string> urls;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), rule); it != std::sregex_iterator(); ++it) {
    urls.push_back((*it)[1]);
  }
  return urls;
}

TEST(SchemeHandler, ServesEachFontThePageNamesFromTheNpmPackages) {
  const LocalSchemeHandler handler;
  std::vector<std::string> served;
  for (const auto& font : page::page_fonts()) served.emplace_back(font.path);
  ASSERT_EQ(served.size(), 9u);  // Plus Jakarta Sans 400-800, JetBrains Mono 400-700
  EXPECT_EQ(font_urls_in_page(), served);

  for (const auto& font : page::page_fonts()) {
    SCOPED_TRACE(std::string(font.path));
    const auto response = handler.handle(font.path, {});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers, (Headers{{"Content-Type", "font/woff2"}}));
    EXPECT_EQ(response.body_bytes().data(), font.bytes.data()) << "the embedded bytes, not a copy";
    // The package's file, byte for byte: /fonts/NAME is files/NAME of the family's package.
    const std::string name(font.path.substr(std::string_view("/fonts/").size()));
    const std::string family = name.starts_with("jetbrains-mono") ? "jetbrains-mono" : "plus-jakarta-sans";
    std::ifstream file(std::string(STRAVINE_SOURCE_DIR) + "/node_modules/@fontsource/" + family + "/files/" + name,
                       std::ios::binary);
    ASSERT_TRUE(file) << name;
    const std::string expected{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(body_text(response), expected);
    EXPECT_TRUE(expected.starts_with("wOF2"));
  }
  // Only those exact paths: anything near them is the page.
  const std::string first(page::page_fonts()[0].path);
  const std::vector<std::string> near = {"/fonts/",
                                         "/fonts",
                                         first + "/",
                                         first.substr(0, first.size() - 1),
                                         "/FONTS" + first.substr(6),
                                         "/fonts/../" + first.substr(7),
                                         "/fonts/other.woff2"};
  for (const std::string& path : near) {
    SCOPED_TRACE(path);
    EXPECT_EQ(handler.handle(path, {}).headers, page_headers());
  }
}

TEST(SchemeHandler, RequestPathGivesWebKitsPathOfATargetOrUri) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Request-line targets are paths: a leading "//" is never an authority.
      {"//x/sign", "//x/sign"},
      {"//x/sign?y=1", "//x/sign"},
      {"//localhost", "//localhost"},
      {"stravine://localhost//x/sign", "//x/sign"},
      {"stravine://localhost//x/sign?q#f", "//x/sign"},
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

TEST(SchemeHandler, EngineFailuresGetTheEnvelope) {
  const LocalSchemeHandler handler;
  const std::string empty_error = "Invalid JSON: expected a JSON value, found end of input at line 1, column 1";
  // An absent body (GET, OPTIONS) is an empty one; the query does not change the route.
  for (std::string_view target : {"/sign", "/create-transfer", "stravine://localhost/sign?a=b", "/create-transfer#x",
                                  "/seal-vault", "stravine://localhost/open-vault?x=1"}) {
    SCOPED_TRACE(std::string(target));
    const auto response = handler.handle(request_path(target), {});
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.headers, kEngineHeaders);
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

TEST(SchemeHandler, TheSaveRouteIsNotFoundWhereNoOneCanChooseAFile) {
  // The window and the test host answer it themselves; the handler alone has no folder to write to.
  const std::string body = R"({"suggested_name":"wallet.json","content":"x"})";
  for (std::string_view target : {"/save-file", "stravine://localhost/save-file?x=1"}) {
    SCOPED_TRACE(std::string(target));
    const auto response = LocalSchemeHandler().handle(request_path(target), span_of(body));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.headers, kEngineHeaders);
    EXPECT_EQ(body_text(response), R"({"error":"Saving a file is not available here","status":"error"})");
  }
  EXPECT_FALSE(is_engine_route(save_file_route));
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

TEST(SchemeHandler, EngineSuccessReturnsTheOperationsBytes) {
  const std::string body = transfer_body();
  test::FixedRandom handler_rng(5), direct_rng(5);
  const LocalSchemeHandler handler(&handler_rng);
  const auto response = handler.handle(request_path("stravine://localhost/create-transfer?from=page"), span_of(body));
  const auto direct = engine::create_transfer(span_of(body), direct_rng);
  ASSERT_TRUE(direct.has_value()) << direct.error();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, kEngineHeaders);
  EXPECT_EQ(body_text(response), *direct);

  const std::string sign = R"([")" + repeat("1f", 32) + R"(",")" + repeat("00", 32) + R"("])";
  const auto signed_response = LocalSchemeHandler().handle("/sign", span_of(sign));
  EXPECT_EQ(signed_response.status, 200);
  EXPECT_EQ(signed_response.headers, kEngineHeaders);
  EXPECT_EQ(nlohmann::json::parse(body_text(signed_response))["status"], "success");
}

TEST(SchemeHandler, EngineRoutesRefuseABodyOverOneMebibyte) {
  // A valid request padded with JSON whitespace: the limit counts bytes, not what they mean.
  const auto padded = [](std::string body, std::size_t size) {
    body.insert(body.size() - 1, size - body.size(), ' ');
    return body;
  };
  const std::string sign = R"({"seed_hex":")" + repeat("1f", 32) + R"(","digest_hex":")" + repeat("00", 32) + R"("})";
  const std::string too_large = R"({"error":"Request body too large: more than 1048576 bytes","status":"error"})";
  const struct {
    std::string_view path;
    std::string body;
    std::uint16_t status;
  } cases[] = {
      {"/sign", padded(sign, max_request_body), 200},
      {"/sign", padded(sign, max_request_body + 1), 400},
      {"/create-transfer", padded(transfer_body(), max_request_body), 200},
      {"/create-transfer", padded(transfer_body(), max_request_body + 1), 400},
      {"/create-transfer", std::string(8 * max_request_body, 'x'), 400},
      {"/seal-vault", padded(R"({"password":"p","payload":"x"})", max_request_body), 200},
      {"/open-vault", padded(R"({"password":"p","payload":"x"})", max_request_body + 1), 400},
  };
  static_assert(max_request_body == 1048576);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with " + std::to_string(c.body.size()) + " bytes");
    const auto response = LocalSchemeHandler().handle(c.path, span_of(c.body));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers, kEngineHeaders);
    if (c.status == 400) {
      EXPECT_EQ(body_text(response), too_large);
    } else {
      EXPECT_EQ(nlohmann::json::parse(body_text(response))["status"], "success");
    }
  }
  // The page takes no body, whatever its size.
  const std::string huge(2 * max_request_body, 'x');
  EXPECT_EQ(LocalSchemeHandler().handle("/", span_of(huge)).status, 200);
}

std::string vault_kdf_json(std::string_view salt_hex, unsigned memory_kib = 65536, unsigned iterations = 3) {
  return R"({"algorithm":"argon2id","version":19,"memory_kib":)" + std::to_string(memory_kib) + R"(,"iterations":)" +
         std::to_string(iterations) + R"(,"parallelism":4,"salt_hex":")" + std::string(salt_hex) + R"("})";
}

std::string open_vault_body(const nlohmann::json& password, std::string_view kdf_json, const nlohmann::json& cipher) {
  return R"({"password":)" + password.dump() + R"(,"kdf":)" + std::string(kdf_json) + R"(,"cipher":)" + cipher.dump() +
         "}";
}

TEST(SchemeHandler, VaultRoutesSealAndOpenAnyTextExactly) {
  // Escapes of every kind in, the same characters out: control characters, quotes, a lone
  // "\/", characters beyond the basic plane as surrogate pairs and as raw UTF-8.
  const std::string payload_json =
      R"("{\"seed_hex\":\"ab\"}\u0000\u001f\b\f\n\r\t \\ \/ caf\u00e9 é \ud83d\ude00 😀 \u2028")";
  const std::string password_json = R"("p\u00e4ss w\u00f6rd 🔑")";
  const LocalSchemeHandler handler;
  const std::string seal_body = R"({"payload":)" + payload_json + R"(,"password":)" + password_json + "}";
  const auto sealed = handler.handle("/seal-vault", span_of(seal_body));
  ASSERT_EQ(sealed.status, 200) << body_text(sealed);
  EXPECT_EQ(sealed.headers, kEngineHeaders);

  // Members in the record's order, not sorted.
  const std::string sealed_text = body_text(sealed);
  static const std::regex shape(
      R"re(\{"kdf":\{"algorithm":"argon2id","version":19,"memory_kib":65536,"iterations":3,"parallelism":4,"salt_hex":"([0-9a-f]{32})"\},"cipher":"([A-Za-z0-9+/]+=*)","status":"success"\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(sealed_text, match, shape)) << sealed_text;
  const std::string salt_hex = match[1], cipher = match[2];
  const std::string payload = nlohmann::json::parse(payload_json);
  EXPECT_EQ(cipher.size(), 4 * ((12 + payload.size() + 16 + 2) / 3));

  const auto opened = handler.handle(
      "/open-vault", span_of(open_vault_body(nlohmann::json::parse(password_json), vault_kdf_json(salt_hex), cipher)));
  ASSERT_EQ(opened.status, 200) << body_text(opened);
  EXPECT_EQ(opened.headers, kEngineHeaders);
  const auto reply = nlohmann::json::parse(body_text(opened));
  EXPECT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply["payload"], payload);
  EXPECT_TRUE(body_text(opened).ends_with(R"(","status":"success"})"));

  // A second seal of the same payload uses a new salt and a new nonce.
  const auto again = body_text(handler.handle("/seal-vault", span_of(seal_body)));
  ASSERT_TRUE(std::regex_match(again, match, shape));
  EXPECT_NE(std::string(match[1]), salt_hex);
  EXPECT_NE(std::string(match[2]).substr(0, 16), cipher.substr(0, 16));
}

TEST(SchemeHandler, OpenVaultGivesOneErrorForAWrongPasswordOrADamagedCipher) {
  const LocalSchemeHandler handler;
  const std::string seal_body = R"({"password":"right","payload":"{\"seed_hex\":\"00\"}"})";
  const auto sealed = nlohmann::json::parse(body_text(handler.handle("/seal-vault", span_of(seal_body))));
  const std::string salt_hex = sealed["kdf"]["salt_hex"], cipher = sealed["cipher"];
  const std::string kdf = vault_kdf_json(salt_hex);
  std::string flipped = cipher;
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';  // changes bits of the ciphertext

  const std::string one_error = R"({"error":"Wrong password or damaged vault record","status":"error"})";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"wrong password", open_vault_body("wrong", kdf, cipher)},
      {"empty password", open_vault_body("", kdf, cipher)},
      {"changed character", open_vault_body("right", kdf, flipped)},
      {"cut short", open_vault_body("right", kdf, cipher.substr(0, cipher.size() - 4))},
      {"not base64", open_vault_body("right", kdf, "%%%%" + cipher.substr(4))},
      {"other salt", open_vault_body("right", vault_kdf_json(std::string(32, '0')), cipher)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = handler.handle("/open-vault", span_of(c.body));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.headers, kEngineHeaders);
    EXPECT_EQ(body_text(response), one_error);
  }
  EXPECT_EQ(handler.handle("/open-vault", span_of(open_vault_body("right", kdf, cipher))).status, 200);
}

TEST(SchemeHandler, VaultRoutesNameWhatIsWrongWithARequest) {
  const std::string salt(32, 'a');
  const struct {
    std::string_view path;
    std::string body;
    std::string error;
  } cases[] = {
      {"/seal-vault", R"({"payload":"x"})", "Invalid JSON: missing field `password` at line 1, column 15"},
      {"/seal-vault", R"({"password":"p","payload":7})",
       "Invalid JSON: invalid type for field `payload`: expected a string, found a number at line 1, column 27"},
      {"/open-vault", R"({"password":"p","kdf":"argon2id","cipher":"AAAA"})",
       "Invalid JSON: invalid type for field `kdf`: expected an object, found a string at line 1, column 23"},
      {"/open-vault", R"({"password":"p","kdf":{"algorithm":"argon2id"},"cipher":"AAAA"})",
       "Invalid JSON: missing field `version` at line 1, column 46"},
      {"/open-vault",
       R"({"password":"p","kdf":{"algorithm":"argon2id","version":19,"memory_kib":65536,"iterations":3,"parallelism":4,"salt_hex":")" +
           salt + R"(","salt_hex":"x"},"cipher":"AAAA"})",
       "Invalid JSON: duplicate field `salt_hex` at line 1, column 156"},
      {"/open-vault", open_vault_body("p", vault_kdf_json(salt), nullptr),
       "Invalid JSON: invalid type for field `cipher`: expected a string, found null at line 1, column 166"},
      {"/open-vault", open_vault_body("p", vault_kdf_json(salt, 1u << 22), "AAAA"),
       "Unsupported vault kdf: memory_kib must be between 8192 and 262144"},
      {"/open-vault", open_vault_body("p", vault_kdf_json(salt, 65536, 1000), "AAAA"),
       "Unsupported vault kdf: iterations must be between 1 and 8"},
      {"/open-vault", open_vault_body("p", vault_kdf_json("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), "AAAA"),
       "Invalid vault kdf salt_hex: expected 32 lower-case hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto response = LocalSchemeHandler().handle(c.path, span_of(c.body));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.headers, kEngineHeaders);
    EXPECT_EQ(nlohmann::json::parse(body_text(response))["error"], c.error);
  }
}

// 'sha256-' and the base64 of the SHA-256 of text, computed with OpenSSL.
std::string hash_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

// The text of the page's one element of this kind, between its start and end tags.
std::string element_text(std::string_view page, std::string_view tag) {
  const std::string open = std::string("<").append(tag).append(">\n");
  const std::string close = std::string("</").append(tag).append(">");
  const auto start = page.find(open);
  const auto end = page.find(close, start);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  return std::string(page.substr(start + open.size() - 1, end - start - open.size() + 1));
}

TEST(SchemeHandler, PagePolicyAllowsExactlyWhatThePageUses) {
  const auto response = LocalSchemeHandler().handle("/", {});
  ASSERT_EQ(response.headers.size(), 3u);
  EXPECT_EQ(response.headers[2].first, "Content-Security-Policy");
  const std::string& policy = response.headers[2].second;
  EXPECT_EQ(policy.find_first_of("\r\n"), std::string::npos);

  std::map<std::string, std::vector<std::string>> directives;
  std::istringstream list(policy);
  for (std::string directive; std::getline(list, directive, ';');) {
    std::istringstream words(directive);
    std::string name, word;
    words >> name;
    ASSERT_FALSE(directives.contains(name)) << name;
    auto& sources = directives[name];
    while (words >> word) sources.push_back(word);
  }
  using Sources = std::vector<std::string>;
  // One directive a line.
  // clang-format off
  const std::map<std::string, Sources> fixed = {
      {"default-src", {"'none'"}},
      {"font-src", {"'self'"}},
      {"connect-src", {"'self'", "http:", "https:"}},
      {"worker-src", {"blob:"}},
      {"frame-src", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
  };
  // clang-format on
  for (const auto& [name, sources] : fixed) EXPECT_EQ(directives[name], sources) << name;
  EXPECT_EQ(directives.size(), fixed.size() + 2) << policy;

  // Inline code only by hash: the page's own script and style sheet, hashed here independently,
  // and its attributes (the app test checks each against the live document).
  const auto page = page::page_document();
  const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
  const std::string script = element_text(text, "script"), style = element_text(text, "style");
  ASSERT_GT(script.size(), 100000u);
  ASSERT_GT(style.size(), 1000u);
  const struct {
    std::string name;
    std::string element_hash;
    Sources hosts;
  } inline_kinds[] = {{"script-src", hash_source(script), {}}, {"style-src", hash_source(style), {}}};
  for (const auto& kind : inline_kinds) {
    SCOPED_TRACE(kind.name);
    Sources sources = directives[kind.name];
    ASSERT_GE(sources.size(), 3u);
    EXPECT_EQ(sources[0], kind.element_hash);
    EXPECT_EQ(sources[1], "'unsafe-hashes'");
    EXPECT_TRUE(std::equal(kind.hosts.rbegin(), kind.hosts.rend(), sources.rbegin()));
    for (std::size_t i = 2; i < sources.size() - kind.hosts.size(); ++i) {
      EXPECT_EQ(sources[i].size(), std::string("'sha256-'").size() + 44) << sources[i];
      EXPECT_TRUE(sources[i].starts_with("'sha256-")) << sources[i];
    }
    for (const auto& forbidden : {"'unsafe-inline'", "'unsafe-eval'", "*", "data:", "blob:"}) {
      EXPECT_EQ(std::find(sources.begin(), sources.end(), forbidden), sources.end()) << forbidden;
    }
  }
}

}  // namespace
}  // namespace stravine::host
