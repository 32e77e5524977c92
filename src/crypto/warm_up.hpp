#pragma once
// One-time start-up work of the cryptography, done before the first request needs it: OpenSSL's
// initialisation and its fetches of SHAKE256 and AES-128-CTR, the seeding of its shared random
// generator, the choice of the MAYO-3 kernel set, and one MAYO-3 key generation, signature and
// verification with a fixed, public seed (which also faults in the code and sizes the
// allocator's pools). Together about a millisecond and a half that the first request would
// otherwise pay.

namespace stravine::crypto {

// Does the work on the calling thread. Never throws: a failure here resurfaces, as an error
// value, in the request that needs the failing part.
void warm_up() noexcept;

}  // namespace stravine::crypto
