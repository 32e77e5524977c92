#pragma once
// Small utilities shared by the crypto test suites.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../support/hex_bytes.hpp"

namespace stravine::crypto::test {

using stravine::test::Bytes;
using stravine::test::from_hex;
using stravine::test::to_hex;

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::filesystem::path vectors_dir() { return STRAVINE_TEST_VECTORS_DIR; }

// Deterministic filler (the pattern of the official BLAKE3 vectors: byte i is i mod 251).
inline Bytes pattern_bytes(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
  return out;
}

}  // namespace stravine::crypto::test
