#include "engine/vault_routes.hpp"

#include "codec/json_writer.hpp"
#include "codec/utf8.hpp"
#include "engine/engine_failure.hpp"
#include "engine/json_record_reader.hpp"
#include "engine/vault_seal.hpp"

namespace stravine::engine {
namespace {

constexpr FieldSpec kSealVaultFields[] = {
    {"password", FieldType::text},
    {"payload", FieldType::text},
};

constexpr FieldSpec kVaultKdfFields[] = {
    {"algorithm", FieldType::text}, {"version", FieldType::u64},     {"memory_kib", FieldType::u64},
    {"iterations", FieldType::u64}, {"parallelism", FieldType::u64}, {"salt_hex", FieldType::text},
};

constexpr FieldSpec kOpenVaultFields[] = {
    {"password", FieldType::text},
    {"kdf", FieldType::record, kVaultKdfFields},
    {"cipher", FieldType::text},
};

std::expected<std::string, std::string> seal(std::span<const std::uint8_t> body, crypto::RandomSource& rng) {
  auto values = read_json_record(body, "SealVaultRequest", kSealVaultFields);
  if (!values) return std::unexpected("Invalid JSON: " + values.error());
  const auto& password = std::get<SecretText>((*values)[0]);
  const auto& payload = std::get<SecretText>((*values)[1]);

  const auto sealed = seal_vault(password.view(), payload.view(), rng);
  if (!sealed) return std::unexpected(sealed.error());

  std::string reply;
  reply.reserve(sealed->cipher.size() + 192);
  codec::JsonWriter(reply)
      .begin_object_as_written()
      .key("kdf")
      .begin_object_as_written()
      .key("algorithm")
      .string(kVaultKdfAlgorithm)
      .key("version")
      .u64(kVaultKdfVersion)
      .key("memory_kib")
      .u64(sealed->kdf.memory_kib)
      .key("iterations")
      .u64(sealed->kdf.iterations)
      .key("parallelism")
      .u64(sealed->kdf.parallelism)
      .key("salt_hex")
      .hex(sealed->kdf.salt)
      .end_object()
      .key("cipher")
      .string(sealed->cipher)
      .key("status")
      .string("success")
      .end_object();
  return reply;
}

std::expected<std::string, std::string> open(std::span<const std::uint8_t> body) {
  auto values = read_json_record(body, "OpenVaultRequest", kOpenVaultFields);
  if (!values) return std::unexpected("Invalid JSON: " + values.error());
  const auto& password = std::get<SecretText>((*values)[0]);
  const auto& record = std::get<FieldRecord>((*values)[1]).values;
  const auto& cipher = std::get<SecretText>((*values)[2]);

  const auto kdf = vault_kdf_from_record(std::get<SecretText>(record[0]).view(), std::get<std::uint64_t>(record[1]),
                                         std::get<std::uint64_t>(record[2]), std::get<std::uint64_t>(record[3]),
                                         std::get<std::uint64_t>(record[4]), std::get<SecretText>(record[5]).view());
  if (!kdf) return std::unexpected(kdf.error());
  const auto payload = open_vault(password.view(), *kdf, cipher.view());
  if (!payload) return std::unexpected(payload.error());
  // Authentic but not text: nothing this scheme seals (the request's payload is a JSON string).
  if (!codec::is_utf8(payload->span())) return std::unexpected(std::string("Vault payload is not UTF-8 text"));

  // Large enough for the payload with every character escaped (\u00XX), so the reply holding
  // the payload never reallocates and leaves an unwiped copy behind.
  std::string reply;
  reply.reserve(6 * payload->size() + 64);
  codec::JsonWriter(reply)
      .begin_object()
      .key("payload")
      .string({reinterpret_cast<const char*>(payload->data()), payload->size()})
      .key("status")
      .string("success")
      .end_object();
  return reply;
}

}  // namespace

std::expected<std::string, std::string> seal_vault_reply(std::span<const std::uint8_t> body,
                                                         crypto::RandomSource& rng) {
  return reply_or_engine_failure([&] { return seal(body, rng); });
}

std::expected<std::string, std::string> open_vault_reply(std::span<const std::uint8_t> body) {
  return reply_or_engine_failure([&] { return open(body); });
}

}  // namespace stravine::engine
