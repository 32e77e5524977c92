#pragma once
// One-time start-up work of the cryptography, done before the first request needs it: OpenSSL's
// initialisation and its fetches of SHAKE256 and AES-128-CTR, the seeding of its shared random
// generator, the choice of the MAYO-3 kernel set, and one MAYO-3 key generation, signature and
// verification with a fixed, public seed (which also faults in the code and sizes the
// allocator's pools). Together about a millisecond and a half that the first request would
// otherwise pay.
#include <thread>

namespace stravine::crypto {

// Does the work on the calling thread. Never throws: a failure here resurfaces, as an error
// value, in the request that needs the failing part.
void warm_up() noexcept;

// Starts warm_up() on a thread of its own; the returned thread joins when destroyed, so hold it
// until the program ends (the UI thread goes on at once).
[[nodiscard]] std::jthread warm_up_in_background();

}  // namespace stravine::crypto
