#include "crypto/blake3_hash.hpp"

#include <blake3.h>

#include <new>

#include "crypto/secret_bytes.hpp"

// Only what blake3.h declares: the library's internal functions may change in any update.
namespace stravine::crypto {
namespace {

blake3_hasher* hasher_in(unsigned char* state) { return std::launder(reinterpret_cast<blake3_hasher*>(state)); }
const blake3_hasher* hasher_in(const unsigned char* state) {
  return std::launder(reinterpret_cast<const blake3_hasher*>(state));
}

Hash32 blake3_tagged_parts(std::string_view tag, std::span<const std::span<const std::uint8_t>> parts) {
  Blake3Hasher hasher;
  hasher.update(tag);
  for (auto part : parts) hasher.update(part);
  return hasher.finalize();
}

}  // namespace

Blake3Hasher::Blake3Hasher() {
  static_assert(sizeof(blake3_hasher) <= sizeof state_ && alignof(blake3_hasher) <= 8);
  blake3_hasher_init(new (state_) blake3_hasher);
}

Blake3Hasher::~Blake3Hasher() { secure_wipe(state_, sizeof(blake3_hasher)); }

Blake3Hasher& Blake3Hasher::update(std::span<const std::uint8_t> data) {
  blake3_hasher_update(hasher_in(state_), data.data(), data.size());
  return *this;
}

Blake3Hasher& Blake3Hasher::update(std::string_view text) {
  blake3_hasher_update(hasher_in(state_), text.data(), text.size());
  return *this;
}

Blake3Hasher& Blake3Hasher::update_u64_le(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  blake3_hasher_update(hasher_in(state_), bytes, sizeof bytes);
  return *this;
}

Hash32 Blake3Hasher::finalize() const {
  Hash32 out;
  blake3_hasher_finalize(hasher_in(state_), out.data(), out.size());
  return out;
}

Hash32 blake3(std::span<const std::uint8_t> data) { return Blake3Hasher().update(data).finalize(); }

Hash32 blake3_tagged(std::string_view tag, std::initializer_list<std::span<const std::uint8_t>> parts) {
  return blake3_tagged_parts(tag, {parts.begin(), parts.size()});
}

void blake3_tagged_side_by_side(std::span<const TaggedMessage> messages, std::span<Hash32> out) {
  for (std::size_t i = 0; i < messages.size(); ++i) out[i] = blake3_tagged_parts(messages[i].tag, messages[i].parts);
}

}  // namespace stravine::crypto
