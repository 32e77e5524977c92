#include "host/scheme_handler.hpp"

#include "codec/json_writer.hpp"
#include "engine/sign_digest.hpp"
#include "engine/transfer_builder.hpp"
#include "engine/vault_routes.hpp"
#include "page/page_document.hpp"

namespace stravine::host {
namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of a leading "scheme:", or 0 when the text does not start with one.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return 0;
  std::size_t i = 1;
  while (i < text.size() && is_scheme_char(text[i])) ++i;
  return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

// Engine replies are read by the page's own same-origin requests only, so they carry no CORS
// header: no other origin may read a reply that can hold a note's secrets.
SchemeResponse engine_response(std::expected<std::string, std::string> outcome) {
  if (outcome) {
    return {.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = std::move(*outcome)};
  }
  return {.status = 400, .headers = {{"Content-Type", "application/json"}}, .body = error_envelope(outcome.error())};
}

}  // namespace

std::span<const std::uint8_t> SchemeResponse::body_bytes() const {
  if (const auto* owned = std::get_if<std::string>(&body)) {
    return {reinterpret_cast<const std::uint8_t*>(owned->data()), owned->size()};
  }
  return std::get<std::span<const std::uint8_t>>(body);
}

std::string_view request_path(std::string_view target) {
  const std::size_t scheme = scheme_length(target);
  std::string_view rest = target.substr(scheme);
  if (scheme > 0 && rest.starts_with("//")) {
    rest.remove_prefix(2);
    rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));  // the authority
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

bool is_engine_route(std::string_view path) {
  return path == "/sign" || path == "/create-transfer" || path == "/seal-vault" || path == "/open-vault";
}

std::string error_envelope(std::string_view error_text) {
  std::string out;
  out.reserve(error_text.size() + 32);
  codec::JsonWriter(out).begin_object().key("error").string(error_text).key("status").string("error").end_object();
  return out;
}

crypto::RandomSource& LocalSchemeHandler::rng() const { return rng_ != nullptr ? *rng_ : crypto::secure_random(); }

SchemeResponse LocalSchemeHandler::handle(std::string_view path, std::span<const std::uint8_t> body) const {
  if (const auto font = page::page_font(path)) {
    return {.status = 200, .headers = {{"Content-Type", "font/woff2"}}, .body = *font};
  }
  if (path == save_file_route) {
    return {.status = 404,
            .headers = {{"Content-Type", "application/json"}},
            .body = error_envelope("Saving a file is not available here")};
  }
  if (!is_engine_route(path)) {
    return {.status = 200,
            .headers = {{"Content-Type", "text/html; charset=utf-8"},
                        {"Access-Control-Allow-Origin", "*"},
                        {"Content-Security-Policy", std::string{page::page_content_security_policy()}}},
            .body = page::page_document()};
  }
  if (body.size() > max_request_body) {
    return engine_response(
        std::unexpected("Request body too large: more than " + std::to_string(max_request_body) + " bytes"));
  }
  if (path == "/sign") return engine_response(engine::sign_digest(body, rng()));
  if (path == "/create-transfer") return engine_response(engine::create_transfer(body, rng()));
  if (path == "/seal-vault") return engine_response(engine::seal_vault_reply(body, rng()));
  return engine_response(engine::open_vault_reply(body));
}

}  // namespace stravine::host
