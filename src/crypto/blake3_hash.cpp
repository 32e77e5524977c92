#include "crypto/blake3_hash.hpp"

#include <blake3.h>

#include "crypto/secret_bytes.hpp"

namespace stravine::crypto {

struct Blake3Hasher::State {
  blake3_hasher hasher;
};

Blake3Hasher::Blake3Hasher() : state_(std::make_unique<State>()) { blake3_hasher_init(&state_->hasher); }

Blake3Hasher::~Blake3Hasher() { secure_wipe(&state_->hasher, sizeof state_->hasher); }

Blake3Hasher& Blake3Hasher::update(std::span<const std::uint8_t> data) {
  blake3_hasher_update(&state_->hasher, data.data(), data.size());
  return *this;
}

Blake3Hasher& Blake3Hasher::update(std::string_view text) {
  blake3_hasher_update(&state_->hasher, text.data(), text.size());
  return *this;
}

Blake3Hasher& Blake3Hasher::update_u64_le(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  blake3_hasher_update(&state_->hasher, bytes, sizeof bytes);
  return *this;
}

Hash32 Blake3Hasher::finalize() const {
  Hash32 out;
  blake3_hasher_finalize(&state_->hasher, out.data(), out.size());
  return out;
}

Hash32 blake3(std::span<const std::uint8_t> data) { return Blake3Hasher().update(data).finalize(); }

Hash32 blake3_tagged(std::string_view tag, std::initializer_list<std::span<const std::uint8_t>> parts) {
  Blake3Hasher hasher;
  hasher.update(tag);
  for (auto part : parts) hasher.update(part);
  return hasher.finalize();
}

}  // namespace stravine::crypto
