#include "nist_drbg.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace stravine::crypto::test {

NistDrbg::NistDrbg(std::span<const std::uint8_t, 48> entropy) { update(entropy.data()); }

void NistDrbg::next_block(std::uint8_t out[16]) {
  for (int i = 15; i >= 0 && ++v_[i] == 0; --i) {
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key_.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 || EVP_EncryptUpdate(ctx.get(), out, &len, v_.data(), 16) != 1 ||
      len != 16)
    throw std::runtime_error("AES-256 failed");
}

void NistDrbg::update(const std::uint8_t* provided) {
  std::uint8_t temp[48];
  for (int b = 0; b < 3; ++b) next_block(temp + 16 * b);
  if (provided != nullptr)
    for (int i = 0; i < 48; ++i) temp[i] ^= provided[i];
  std::copy_n(temp, 32, key_.begin());
  std::copy_n(temp + 32, 16, v_.begin());
}

void NistDrbg::fill(std::span<std::uint8_t> out) {
  std::uint8_t block[16];
  for (std::size_t done = 0; done < out.size(); done += 16) {
    next_block(block);
    std::copy_n(block, std::min<std::size_t>(16, out.size() - done), out.data() + done);
  }
  update(nullptr);
}

void FixedBytes::fill(std::span<std::uint8_t> out) {
  if (out.size() > bytes_.size()) throw std::runtime_error("fixed randomness exhausted");
  std::copy_n(bytes_.begin(), out.size(), out.begin());
  bytes_ = bytes_.subspan(out.size());
}

}  // namespace stravine::crypto::test
