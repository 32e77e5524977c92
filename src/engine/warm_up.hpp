#pragma once
// The engine's start-up work, done once before the first request: the cryptography's warm-up
// (crypto/warm_up.hpp), then one complete transfer built from fixed, public inputs and thrown
// away, so the first real /create-transfer finds every code path, library binding and buffer
// already in place. The wallet runs it on a background thread at start.
#include <thread>

namespace stravine::engine {

// Never throws; a failing part fails again, as an error value, in the request that needs it.
void warm_up() noexcept;

// warm_up() on a thread of its own; the thread joins when the returned object is destroyed.
[[nodiscard]] std::jthread warm_up_in_background();

}  // namespace stravine::engine
