#include "engine/vault_seal.hpp"

#include <argon2.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "codec/base64.hpp"
#include "codec/hex.hpp"

namespace stravine::engine {
namespace {

using Key = crypto::SecretArray<32>;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }  // also clears the key schedule
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::string out_of_range(std::string_view member, std::uint32_t low, std::uint32_t high) {
  return "Unsupported vault kdf: " + std::string(member) + " must be between " + std::to_string(low) + " and " +
         std::to_string(high);
}

bool is_lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int as_int(std::size_t n) { return static_cast<int>(n); }

}  // namespace

std::expected<VaultKdf, std::string> vault_kdf_from_record(std::string_view algorithm, std::uint64_t version,
                                                           std::uint64_t memory_kib, std::uint64_t iterations,
                                                           std::uint64_t parallelism, std::string_view salt_hex) {
  if (algorithm != kVaultKdfAlgorithm)
    return std::unexpected(std::string("Unsupported vault kdf: algorithm must be \"argon2id\""));
  if (version != kVaultKdfVersion) return std::unexpected(std::string("Unsupported vault kdf: version must be 19"));
  if (memory_kib < kVaultMinMemoryKib || memory_kib > kVaultMaxMemoryKib) {
    return std::unexpected(out_of_range("memory_kib", kVaultMinMemoryKib, kVaultMaxMemoryKib));
  }
  if (iterations < 1 || iterations > kVaultMaxIterations) {
    return std::unexpected(out_of_range("iterations", 1, kVaultMaxIterations));
  }
  if (parallelism < 1 || parallelism > kVaultMaxParallelism) {
    return std::unexpected(out_of_range("parallelism", 1, kVaultMaxParallelism));
  }
  if (salt_hex.size() != 2 * kVaultSaltBytes || !is_lower_hex(salt_hex)) {
    return std::unexpected(std::string("Invalid vault kdf salt_hex: expected 32 lower-case hexadecimal digits"));
  }
  VaultKdf kdf{.memory_kib = static_cast<std::uint32_t>(memory_kib),
               .iterations = static_cast<std::uint32_t>(iterations),
               .parallelism = static_cast<std::uint32_t>(parallelism)};
  codec::hex_decode_into(salt_hex, kdf.salt);
  return kdf;
}

std::expected<Key, std::string> derive_vault_key(std::string_view password, const VaultKdf& kdf) {
  if (password.size() > ARGON2_MAX_PWD_LENGTH)
    return std::unexpected(std::string("Key derivation failed: password too long"));
  Key key;
  std::array<std::uint8_t, kVaultSaltBytes> salt = kdf.salt;
  argon2_context context{};
  context.out = key.data();
  context.outlen = static_cast<std::uint32_t>(key.size());
  // Read only: without ARGON2_FLAG_CLEAR_PASSWORD the library leaves the password as it is.
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = salt.data();
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = kdf.iterations;
  context.m_cost = kdf.memory_kib;
  context.lanes = kdf.parallelism;
  context.threads = kdf.parallelism;  // one thread per lane
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;  // the library wipes its working memory before freeing it
  const int rc = argon2_ctx(&context, Argon2_id);
  if (rc != ARGON2_OK) return std::unexpected(std::string("Key derivation failed: ") + argon2_error_message(rc));
  return key;
}

std::expected<SealedVault, std::string> seal_vault(std::string_view password, std::string_view payload,
                                                   crypto::RandomSource& rng, const VaultKdf& cost) {
  if (payload.size() > kVaultMaxPayloadBytes) return std::unexpected(std::string("Vault payload too large"));
  SealedVault sealed;
  sealed.kdf = cost;
  rng.fill(sealed.kdf.salt);
  auto key = derive_vault_key(password, sealed.kdf);
  if (!key) return std::unexpected(key.error());

  // nonce || ciphertext || tag; only ciphertext is written here, which is not secret.
  std::vector<std::uint8_t> record(kVaultNonceBytes + payload.size() + kVaultTagBytes);
  const std::span<std::uint8_t> nonce(record.data(), kVaultNonceBytes);
  rng.fill(nonce);
  std::uint8_t* const ciphertext = record.data() + kVaultNonceBytes;
  std::uint8_t* const tag = ciphertext + payload.size();

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int written = 0, final_written = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, as_int(kVaultNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), ciphertext, &written, reinterpret_cast<const std::uint8_t*>(payload.data()),
                        as_int(payload.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), ciphertext + written, &final_written) != 1 ||
      static_cast<std::size_t>(written + final_written) != payload.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, as_int(kVaultTagBytes), tag) != 1) {
    return std::unexpected(std::string("Engine failure: AES-256-GCM encryption failed"));
  }
  codec::append_base64(sealed.cipher, record);
  return sealed;
}

std::expected<crypto::SecretBytes, std::string> open_vault(std::string_view password, const VaultKdf& kdf,
                                                           std::string_view cipher) {
  const auto failure = [] { return std::unexpected(std::string(kVaultOpenFailure)); };
  const auto record = codec::decode_base64(cipher);
  if (!record || record->size() < kVaultNonceBytes + kVaultTagBytes) return failure();
  const std::size_t length = record->size() - kVaultNonceBytes - kVaultTagBytes;
  const std::uint8_t* const nonce = record->data();
  const std::uint8_t* const ciphertext = nonce + kVaultNonceBytes;
  const std::uint8_t* const tag = ciphertext + length;

  auto key = derive_vault_key(password, kdf);
  if (!key) return std::unexpected(key.error());

  // One byte more than the payload, so that an empty payload still has a buffer to point at.
  crypto::SecretBytes plain(length + 1);
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(std::string("Engine failure: AES-256-GCM decryption failed"));
  int written = 0, final_written = 0;
  const bool opened = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, as_int(kVaultNonceBytes), nullptr) == 1 &&
                      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) == 1 &&
                      EVP_DecryptUpdate(ctx.get(), plain.data(), &written, ciphertext, as_int(length)) == 1 &&
                      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, as_int(kVaultTagBytes),
                                          const_cast<std::uint8_t*>(tag)) == 1 &&
                      EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &final_written) == 1 &&
                      static_cast<std::size_t>(written + final_written) == length;
  if (!opened) return failure();  // the plaintext buffer is wiped as it goes

  crypto::SecretBytes payload(plain.span().first(length));
  return payload;
}

}  // namespace stravine::engine
