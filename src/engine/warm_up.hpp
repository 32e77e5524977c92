#pragma once
// The engine's start-up work, done once before the first request: the cryptography's warm-up
// (crypto/warm_up.hpp), then a few complete transfers of the wallet's shape (a Merkle path of
// full depth, random-looking public values) built and thrown away, so the first real
// /create-transfer finds every code path, library binding, buffer and heap page already in place
// and the allocator in the state every later request finds it in. The wallet runs it at start as
// the first job of the thread that then serves the engine's requests (host/engine_thread).

namespace stravine::engine {

// Never throws; a failing part fails again, as an error value, in the request that needs it.
// Returns whether every warm-up transfer was built: one the engine refused would warm only part
// of the path (the wallet goes on either way; a test holds the warm-up's requests valid).
bool warm_up() noexcept;

}  // namespace stravine::engine
