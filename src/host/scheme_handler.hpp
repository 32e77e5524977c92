#pragma once
// The handler of the stravine:// scheme: the page's fonts at their paths (/fonts/...woff2), the
// four engine routes, the save route's refusal, and the page for every other path.
// GTK-free so that the web view adapter, the command-line front and the test host share it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/secure_random.hpp"

namespace stravine::host {

// The largest body an engine route takes. A transfer request with its 32 siblings is some
// 3 KB; whoever reads a body for the handler needs no more than one byte beyond this.
inline constexpr std::size_t max_request_body = 1024 * 1024;

struct SchemeResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they must be sent
  // Either a view of the page stored in the executable, or an owned reply.
  std::variant<std::span<const std::uint8_t>, std::string> body;

  std::span<const std::uint8_t> body_bytes() const;
};

class LocalSchemeHandler {
public:
  // The engine draws its randomness from rng, or from the calling thread's secure
  // generator when none is given (tests give a fixed one to compare whole replies).
  explicit LocalSchemeHandler(crypto::RandomSource* rng = nullptr) noexcept : rng_(rng) {}

  // path: the request URI's path as the web view hands it (no query, no fragment, not decoded),
  // compared byte for byte with the engine routes. The method, query, headers and authority
  // of a request never matter.
  SchemeResponse handle(std::string_view path, std::span<const std::uint8_t> body) const;

private:
  crypto::RandomSource& rng() const;

  crypto::RandomSource* rng_;
};

// The path the web view would hand over for a request target: for an absolute URI
// ("stravine://localhost/sign?x") the path after its authority, for any other target (an HTTP
// request line's "/sign?x") the text before the query or fragment; "/" when that is empty.
// A target that starts with "/" is always a path, so "//x/sign" stays "//x/sign".
std::string_view request_path(std::string_view target);

// "/sign", "/create-transfer", "/seal-vault" and "/open-vault", the paths that reach the engine
// instead of the page.
bool is_engine_route(std::string_view path);

// "/save-file", where the page asks to save a file (file_save). Only a program that can ask its
// user where to save answers it (the window, or the test host given a folder): the handler
// itself answers 404, and the route is no page the view may show.
inline constexpr std::string_view save_file_route = "/save-file";

// {"error":<text>,"status":"error"}, valid JSON whatever bytes the text holds.
std::string error_envelope(std::string_view error_text);

}  // namespace stravine::host
