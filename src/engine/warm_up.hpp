#pragma once
// The engine's start-up work, done once before the first request: the cryptography's warm-up
// (crypto/warm_up.hpp), then one complete transfer built from fixed, public inputs and thrown
// away, so the first real /create-transfer finds every code path, library binding and buffer
// already in place. The wallet runs it at start as the first job of the thread that then serves
// the engine's requests (host/engine_thread).

namespace stravine::engine {

// Never throws; a failing part fails again, as an error value, in the request that needs it.
void warm_up() noexcept;

}  // namespace stravine::engine
