#pragma once
// How much of a request the node takes: the bounds the HTTP layer enforces before a body
// reaches the routes, and the room the JSON reader may read past a body.
#include <cstddef>

namespace stravine::devnet {

inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;  // whatever the framing
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;  // request line and headers; chunk lines and trailers
inline constexpr std::size_t kBodyPadding = 64;          // spare room kept after a body (json_input.hpp)

}  // namespace stravine::devnet
