#pragma once
// The handler of the stravine:// scheme: the page for every path but the two engine routes.
// GTK-free so that the web view adapter, the command-line front and the test host share it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/secure_random.hpp"

namespace stravine::host {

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

  // path_or_uri: a path ("/sign?x=1") or a whole URI ("stravine://localhost/sign").
  // The method, query, headers and authority of a request never matter.
  SchemeResponse handle(std::string_view path_or_uri, std::span<const std::uint8_t> body) const;

private:
  crypto::RandomSource& rng() const;

  crypto::RandomSource* rng_;
};

// The path component of a path or URI, without query or fragment; "/" when empty.
std::string_view request_path(std::string_view path_or_uri);

// {"error":<text>,"status":"error"}, valid JSON whatever bytes the text holds.
std::string error_envelope(std::string_view error_text);

}  // namespace stravine::host
