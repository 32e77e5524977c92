#pragma once
// The fixed-width byte string that keys, owners, blindings and hashes are made of.
#include <array>
#include <cstdint>

namespace stravine::codec {

// Any 32 bytes.
using Bytes32 = std::array<std::uint8_t, 32>;

}  // namespace stravine::codec
