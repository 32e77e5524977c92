#include "engine/sign_digest.hpp"

#include "codec/json_writer.hpp"
#include "engine/account_keys.hpp"
#include "engine/engine_failure.hpp"
#include "engine/request_records.hpp"

namespace stravine::engine {
namespace {

std::expected<std::string, std::string> sign_request(std::span<const std::uint8_t> body, crypto::RandomSource& rng) {
  const auto request = read_sign_request(body);
  if (!request) return std::unexpected(request.error());
  const auto seed = decode_seed(request->seed_hex.view());
  if (!seed) return std::unexpected(seed.error());
  const auto digest = decode_digest(request->digest_hex.view());
  if (!digest) return std::unexpected(digest.error());

  // Key generation and the signature in one pass over the expanded public matrices;
  // the result is the same as deriving the pair first and then signing.
  const auto key_seed = account_key_seed(seed->span());
  const auto signed_digest = crypto::mayo3::keygen_and_sign(key_seed.span(), *digest, rng);
  if (!signed_digest) return std::unexpected(std::string("Mayo signing error: MAYO-3 signing failed"));

  std::string reply;
  reply.reserve(2 * (crypto::mayo3::kPublicKeyBytes + crypto::mayo3::kSignatureBytes) + 128);
  codec::JsonWriter(reply)
      .begin_object()
      .key("address")
      .string(address_display(account_address(signed_digest->public_key)))
      .key("public_key_hex")
      .hex(signed_digest->public_key)
      .key("signature_hex")
      .hex(signed_digest->signature)
      .key("status")
      .string("success")
      .end_object();
  return reply;
}

}  // namespace

std::expected<std::string, std::string> sign_digest(std::span<const std::uint8_t> body, crypto::RandomSource& rng) {
  return reply_or_engine_failure([&] { return sign_request(body, rng); });
}

}  // namespace stravine::engine
