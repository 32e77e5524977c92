#pragma once
// Small helpers shared by the engine and host suites.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secure_random.hpp"

#include "../support/hex_bytes.hpp"

namespace stravine::test {

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Concatenation of byte strings, for building hash inputs by hand.
inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes filled(std::size_t n, std::uint8_t first, std::uint8_t step = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i * step);
  return out;
}

// BLAKE3 of data computed by Debian's b3sum, independent of our own BLAKE3 code.
inline std::string b3sum_hex(const Bytes& data) {
  const auto path =
      std::filesystem::temp_directory_path() / ("stravine-engine-b3-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const std::string command = std::string(STRAVINE_B3SUM) + " --no-names '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run b3sum");
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  std::filesystem::remove(path);
  if (!got || status != 0) throw std::runtime_error("b3sum failed");
  return std::string(line).substr(0, 64);
}

// A fixed byte stream (xorshift64*), so that two generators with the same seed give
// the same randomness and whole replies can be compared.
class FixedRandom : public crypto::RandomSource {
public:
  explicit FixedRandom(std::uint64_t seed) : state_(seed | 1) {}
  void fill(std::span<std::uint8_t> out) override {
    for (auto& byte : out) {
      state_ ^= state_ >> 12;
      state_ ^= state_ << 25;
      state_ ^= state_ >> 27;
      byte = static_cast<std::uint8_t>((state_ * 0x2545F4914F6CDD1Dull) >> 56);
    }
  }

private:
  std::uint64_t state_;
};

// A random source that fails, as the operating system's can (the engine's one resource failure).
class FailingRandom : public crypto::RandomSource {
public:
  void fill(std::span<std::uint8_t>) override { throw std::runtime_error("the random source failed"); }
};

inline std::string le64_hex(std::uint64_t v) {
  Bytes out(8);
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return to_hex(out);
}

inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

inline std::span<const std::uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace stravine::test
