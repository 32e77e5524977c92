#pragma once
// The symmetric primitives of MAYO-3, through OpenSSL 3: SHAKE256 and the AES-128-CTR
// expansion of P1 and P2. Failures of OpenSSL itself throw std::runtime_error.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "crypto/mayo3/field.hpp"

namespace stravine::crypto::mayo3::detail {

// Fetches SHAKE256 and AES-128-CTR from OpenSSL's providers now (each is fetched once per
// process; the first fetch also loads the default provider). Throws if either is missing.
void prefetch_primitives();

// SHAKE256 of the concatenated parts, out.size() bytes.
void shake256(std::initializer_list<std::span<const std::uint8_t>> parts, std::span<std::uint8_t> out);

// P1 (5886 m-vectors) followed by P2 (1080), from the AES-128-CTR keystream under seed_pk
// (16 bytes), through OpenSSL: the portable kernel set's expansion.
void expand_p1_p2_openssl(const std::uint8_t* seed_pk, MVec* p1_then_p2);

}  // namespace stravine::crypto::mayo3::detail
