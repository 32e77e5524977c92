// MAYO-3 key generation, signing and verification over the field, kernel and solver parts.
#include "crypto/mayo3.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>

#include "crypto/mayo3/buffer_pool.hpp"
#include "crypto/mayo3/kernels.hpp"
#include "crypto/mayo3/solve.hpp"
#include "crypto/mayo3/symmetric.hpp"
#include "crypto/secret_bytes.hpp"

namespace stravine::crypto::mayo3 {
namespace {

using namespace detail;
using Bytes32 = std::span<const std::uint8_t, 32>;

static_assert(kPublicKeyBytes == kSeedPkBytes + kP3Count * kMVecBytes);
static_assert(kSignatureBytes == kEncodedSBytes + kSaltBytes);
static_assert(kSecretKeyBytes == kSeedSkBytes && kRandomBytes == kRBytes);

// P1 and P2, expanded from seed_pk (public).
class PublicMatrices {
public:
  explicit PublicMatrices(std::span<const std::uint8_t, kSeedPkBytes> seed_pk)
      : data_(static_cast<MVec*>(pool().take())) {
    kernels().expand_p1_p2(seed_pk.data(), data_);
  }
  ~PublicMatrices() { pool().give_back(data_); }
  PublicMatrices(const PublicMatrices&) = delete;
  PublicMatrices& operator=(const PublicMatrices&) = delete;
  const MVec* p1() const { return data_; }
  const MVec* p2() const { return data_ + kP1Count; }

private:
  static BufferPool& pool() {
    static BufferPool matrices(sizeof(MVec) * (kP1Count + kP2Count), false);
    return matrices;
  }
  MVec* data_;
};

// Trivially copyable state in a buffer that is zeroed when taken and wiped when released.
template <class T>
class Wiped {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 64);

public:
  Wiped() : data_(pool().take()) {}
  ~Wiped() { pool().give_back(data_); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  T& operator*() { return *std::launder(reinterpret_cast<T*>(data_)); }
  T* operator->() { return &**this; }

private:
  static BufferPool& pool() {
    static BufferPool buffers(sizeof(T), true);
    return buffers;
  }
  void* data_;
};

// The expanded secret key: O in three layouts and L (first holding Q = P1 O + P2).
struct ExpandedKey {
  std::uint8_t seed_sk[kSeedSkBytes];
  std::uint8_t seed_expansion[kSeedPkBytes + kOBytes];
  std::uint8_t o[kV * kO];   // O[t][c]
  std::uint8_t ot[kO * kV];  // O transposed
  MVec o_columns[kO];        // column c of O as a packed 108-element vector
  MVec l[kV * kO];
  MVec w[kO * kO];  // O^T Q, folded into P3
};

// Everything one signature computes from secrets.
struct SignScratch {
  std::uint8_t r_input[kDigestBytes + kRBytes + kSeedSkBytes];               // digest | R | seed_sk
  std::uint8_t vinegar_input[kDigestBytes + kSaltBytes + kSeedSkBytes + 1];  // digest | salt | seed_sk | ctr
  std::uint8_t vinegar_stream[kVinegarStreamBytes];
  std::uint8_t v[kK * kV];   // v_i[r]
  std::uint8_t vt[kV * kK];  // the same, transposed
  std::uint8_t r[kKO];
  std::uint8_t x[kKO];
  MVec m[kK * kO];   // M_i[c]
  MVec pv[kV * kK];  // P1 v_j
  MVec b[kK * kK];   // v_i^T P1 v_j
  MVec y;
  MVec s;
  std::uint64_t a_wide[kKO][12];  // columns of A before reduction (173 elements)
  MVec a_columns[kKO];
  SolveScratch solve;
};

struct SigningState {
  ExpandedKey key;
  SignScratch work;
};

// dst (as a long little-endian string of elements) += src shifted up by `shift` elements.
void add_shifted(std::uint64_t* dst, const std::uint64_t* src, int src_limbs, int shift) {
  const int q = shift / 16, s = 4 * (shift % 16);
  for (int i = 0; i < src_limbs; ++i) {
    dst[i + q] ^= src[i] << s;
    if (s != 0) dst[i + q + 1] ^= src[i] >> (64 - s);
  }
}

// Reduces an element string of up to 173 elements modulo f(z): every element at p >= 108
// folds back onto p - 108 + {0, 2, 3} with the factors 8, 1, 7.
void reduce_wide(const std::uint64_t wide[12], MVec& out) {
  std::uint64_t high[6] = {};  // elements 108.. (shift down by 108 = 6 limbs + 12 elements)
  for (int i = 0; i < 5; ++i) high[i] = wide[6 + i] >> 48 | wide[7 + i] << 16;
  std::uint64_t acc[12] = {};
  std::copy_n(wide, 7, acc);
  acc[6] &= kLastLimbData;
  std::uint64_t x1[6], x2[6], x3[6], seven[6];
  for (int i = 0; i < 6; ++i) {
    x1[i] = mul_x(high[i]);
    x2[i] = mul_x(x1[i]);
    x3[i] = mul_x(x2[i]);
    seven[i] = high[i] ^ x1[i] ^ x2[i];
  }
  add_shifted(acc, x3, 6, 0);  // 8 = x^3
  add_shifted(acc, high, 6, 2);
  add_shifted(acc, seven, 6, 3);
  out = MVec{};
  std::copy_n(acc, 7, out.limb);
}

// The 66 pairs i <= j in the order of their exponents 0..65 (i ascending, j descending).
template <class F>
void for_each_pair(F&& f) {
  int ell = 0;
  for (int i = 0; i < kK; ++i)
    for (int j = kK - 1; j >= i; --j) f(i, j, ell++);
}

// sum over pairs of E^ell u_ij with u_ii = B[i][i], u_ij = B[i][j] + B[j][i] (Horner, from the
// last exponent down).
MVec combine_pairs(const MVec* b) {
  MVec acc{};
  for (int i = kK - 1; i >= 0; --i)
    for (int j = i; j < kK; ++j) {
      mul_z(acc);
      add(acc, b[i * kK + j]);
      if (i != j) add(acc, b[j * kK + i]);
    }
  return acc;
}

// seed_sk -> O (three layouts); returns seed_pk.
std::array<std::uint8_t, kSeedPkBytes> expand_seed(Bytes32 seed, ExpandedKey& key) {
  std::copy(seed.begin(), seed.end(), key.seed_sk);
  shake256({seed}, key.seed_expansion);
  std::array<std::uint8_t, kSeedPkBytes> seed_pk;
  std::copy_n(key.seed_expansion, kSeedPkBytes, seed_pk.begin());
  decode_elements(key.seed_expansion + kSeedPkBytes, key.o, kV * kO);
  for (int t = 0; t < kV; ++t)
    for (int c = 0; c < kO; ++c) key.ot[c * kV + t] = key.o[t * kO + c];
  for (int c = 0; c < kO; ++c) {
    std::uint8_t packed[kVBytes];
    encode_elements(key.ot + c * kV, packed, kV);
    load_mvec(key.o_columns[c], packed);
    secure_wipe(packed, sizeof packed);
  }
  return seed_pk;
}

// Q = P1 O + P2, into key.l.
void compute_q(const PublicMatrices& pm, ExpandedKey& key) {
  std::copy_n(pm.p2(), kP2Count, key.l);
  kernels().upper_times(pm.p1(), kV, key.o, kO, key.l);
}

// The public key: seed_pk and P3 = Upper(O^T Q), from key.l holding Q.
void public_key_from_q(ExpandedKey& key, std::span<const std::uint8_t, kSeedPkBytes> seed_pk, PublicKey& pk) {
  std::fill_n(key.w, kO * kO, MVec{});
  kernels().scalars_times(key.ot, kO, kV, key.l, kO, key.w);

  std::copy(seed_pk.begin(), seed_pk.end(), pk.begin());
  std::uint8_t* out = pk.data() + kSeedPkBytes;
  for (int r = 0; r < kO; ++r)
    for (int c = r; c < kO; ++c) {
      MVec entry = key.w[r * kO + c];
      if (r != c) add(entry, key.w[c * kO + r]);
      store_mvec(entry, out);
      out += kMVecBytes;
    }
}

// key.l: Q -> L = Q + P1^T O = (P1 + P1^T) O + P2 (the diagonal of P1 cancels).
void complete_l(const PublicMatrices& pm, ExpandedKey& key) {
  kernels().upper_transposed_times(pm.p1(), kV, key.o, kO, key.l);
}

// L straight into key.l when Q is not needed (no public key to make): both products of P1 in
// one call, which the portable set does in one pass over P1.
void compute_l(const PublicMatrices& pm, ExpandedKey& key) {
  std::copy_n(pm.p2(), kP2Count, key.l);
  kernels().upper_and_transposed_times(pm.p1(), kV, key.o, kO, key.l, key.l);
}

// One attempt's linear system: A (columns) and y from the vinegar vectors.
void build_system(const PublicMatrices& pm, const ExpandedKey& key, SignScratch& w, const MVec& t) {
  const Kernels& k = kernels();
  std::fill_n(w.m, kK * kO, MVec{});
  std::fill_n(w.pv, kV * kK, MVec{});
  std::fill_n(w.b, kK * kK, MVec{});
  k.scalars_times(w.v, kK, kV, key.l, kO, w.m);
  k.upper_times(pm.p1(), kV, w.vt, kK, w.pv);
  k.scalars_times(w.v, kK, kV, w.pv, kK, w.b);

  w.y = combine_pairs(w.b);
  add(w.y, t);

  for (auto& column : w.a_wide) std::fill_n(column, 12, std::uint64_t{0});
  for_each_pair([&](int i, int j, int ell) {
    for (int c = 0; c < kO; ++c) {
      add_shifted(w.a_wide[i * kO + c], w.m[j * kO + c].limb, kDataLimbs, ell);
      if (i != j) add_shifted(w.a_wide[j * kO + c], w.m[i * kO + c].limb, kDataLimbs, ell);
    }
  });
  for (int col = 0; col < kKO; ++col) reduce_wide(w.a_wide[col], w.a_columns[col]);
}

// Signing with P1 and L ready. Returns false if every attempt failed.
bool sign_expanded(const PublicMatrices& pm, SigningState& st, std::span<const std::uint8_t> message, RandomSource& rng,
                   Signature& sig) {
  ExpandedKey& key = st.key;
  SignScratch& w = st.work;

  std::uint8_t digest[kDigestBytes];
  shake256({message}, digest);
  std::uint8_t* r_bytes = w.r_input + kDigestBytes;
  rng.fill(std::span<std::uint8_t>(r_bytes, kRBytes));
  std::copy_n(digest, kDigestBytes, w.r_input);
  std::copy_n(key.seed_sk, kSeedSkBytes, w.r_input + kDigestBytes + kRBytes);
  std::uint8_t salt[kSaltBytes];
  shake256({w.r_input}, salt);

  std::uint8_t t_bytes[kMVecBytes];
  shake256({digest, salt}, t_bytes);
  MVec t;
  load_mvec(t, t_bytes);

  std::copy_n(digest, kDigestBytes, w.vinegar_input);
  std::copy_n(salt, kSaltBytes, w.vinegar_input + kDigestBytes);
  std::copy_n(key.seed_sk, kSeedSkBytes, w.vinegar_input + kDigestBytes + kSaltBytes);
  for (int ctr = 0; ctr < 256; ++ctr) {
    w.vinegar_input[sizeof w.vinegar_input - 1] = static_cast<std::uint8_t>(ctr);
    shake256({w.vinegar_input}, w.vinegar_stream);
    for (int i = 0; i < kK; ++i) decode_elements(w.vinegar_stream + i * kVBytes, w.v + i * kV, kV);
    for (int i = 0; i < kK; ++i)
      for (int r = 0; r < kV; ++r) w.vt[r * kK + i] = w.v[i * kV + r];
    decode_elements(w.vinegar_stream + kK * kVBytes, w.r, kKO);

    build_system(pm, key, w, t);
    if (!sample_solution(w.a_columns, w.y, w.r, w.x, w.solve)) continue;

    // s_i = (v_i + O x_i, x_i), packed; then the salt.
    for (int i = 0; i < kK; ++i) {
      load_mvec(w.s, w.vinegar_stream + i * kVBytes);
      for (int c = 0; c < kO; ++c) mul_add(w.s, key.o_columns[c], w.x[i * kO + c]);
      std::uint8_t* out = sig.data() + i * (kN / 2);
      store_mvec(w.s, out);
      encode_elements(w.x + i * kO, out + kVBytes, kO);
    }
    std::copy_n(salt, kSaltBytes, sig.data() + kEncodedSBytes);
    return true;
  }
  return false;
}

std::string failure_text(const std::exception& e) { return std::string("MAYO-3 signing failed: ") + e.what(); }
constexpr const char* kNoSolution = "MAYO-3 signing failed: no solution within 256 attempts";

// Overwrites the stack area that the computations below the caller's frame used (register
// spills and small temporaries that held secrets). Declared first in a function, so it runs
// last when the function returns or throws.
class StackWipe {
public:
  StackWipe() = default;
  StackWipe(const StackWipe&) = delete;
  StackWipe& operator=(const StackWipe&) = delete;
  ~StackWipe() { wipe(); }

private:
  [[gnu::noinline]] static void wipe() {
    std::uint8_t area[16384];
    secure_wipe(area, sizeof area);
  }
};

}  // namespace

PublicKey public_key_from_seed(SecretSeed seed) {
  const StackWipe stack_wipe;
  Wiped<ExpandedKey> key;
  const auto seed_pk = expand_seed(seed, *key);
  const PublicMatrices pm(seed_pk);
  compute_q(pm, *key);
  PublicKey pk;
  public_key_from_q(*key, seed_pk, pk);
  return pk;
}

std::expected<Signature, std::string> sign(SecretSeed seed, std::span<const std::uint8_t> message, RandomSource& rng) {
  const StackWipe stack_wipe;
  try {
    Wiped<SigningState> st;
    const PublicMatrices pm(expand_seed(seed, st->key));
    compute_l(pm, st->key);
    Signature sig;
    if (!sign_expanded(pm, *st, message, rng, sig)) return std::unexpected(kNoSolution);
    return sig;
  } catch (const std::exception& e) {
    return std::unexpected(failure_text(e));
  }
}

struct SigningKey::State {
  Wiped<SigningState> st;
  std::array<std::uint8_t, kSeedPkBytes> seed_pk;
  PublicMatrices pm;
  PublicKey pk;

  explicit State(SecretSeed seed) : seed_pk(expand_seed(seed, st->key)), pm(seed_pk) {
    compute_q(pm, st->key);
    public_key_from_q(st->key, seed_pk, pk);
    complete_l(pm, st->key);
  }
};

SigningKey::SigningKey(SecretSeed seed) {
  const StackWipe stack_wipe;
  state_ = std::make_unique<State>(seed);
}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

const PublicKey& SigningKey::public_key() const noexcept { return state_->pk; }

std::expected<Signature, std::string> SigningKey::sign(std::span<const std::uint8_t> message, RandomSource& rng) const {
  const StackWipe stack_wipe;
  try {
    Signature sig;
    if (!sign_expanded(state_->pm, *state_->st, message, rng, sig)) return std::unexpected(kNoSolution);
    return sig;
  } catch (const std::exception& e) {
    return std::unexpected(failure_text(e));
  }
}

std::expected<KeyAndSignature, std::string> keygen_and_sign(SecretSeed seed, std::span<const std::uint8_t> message,
                                                            RandomSource& rng) {
  try {
    const SigningKey key(seed);
    auto signature = key.sign(message, rng);
    if (!signature) return std::unexpected(signature.error());
    return KeyAndSignature{key.public_key(), *signature};
  } catch (const std::exception& e) {
    return std::unexpected(failure_text(e));
  }
}

bool verify(std::span<const std::uint8_t, kPublicKeyBytes> public_key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t, kSignatureBytes> signature) {
  try {
    const PublicMatrices pm(public_key.first<kSeedPkBytes>());
    MVec p3[kP3Count];
    for (int i = 0; i < kP3Count; ++i) load_mvec(p3[i], public_key.data() + kSeedPkBytes + i * kMVecBytes);

    std::uint8_t digest[kDigestBytes];
    shake256({message}, digest);
    std::uint8_t t_bytes[kMVecBytes];
    shake256({std::span<const std::uint8_t>(digest), signature.subspan<kEncodedSBytes>()}, t_bytes);
    MVec t;
    load_mvec(t, t_bytes);

    // s_j as rows (11 x 118) and as the two column blocks the kernels multiply with.
    std::uint8_t s[kK * kN], s_vinegar_t[kV * kK], s_oil_t[kO * kK];
    decode_elements(signature.data(), s, kK * kN);
    for (int j = 0; j < kK; ++j) {
      for (int c = 0; c < kV; ++c) s_vinegar_t[c * kK + j] = s[j * kN + c];
      for (int c = 0; c < kO; ++c) s_oil_t[c * kK + j] = s[j * kN + kV + c];
    }

    // PS = P S (118 x 11), then S^T P S (11 x 11).
    const Kernels& k = kernels();
    Wiped<std::array<MVec, kN * kK>> ps;  // public, but a pooled zeroed buffer is what it needs
    k.upper_beside_dense_times_public(pm.p1(), pm.p2(), kV, kO, s_vinegar_t, s_oil_t, kK, ps->data());
    k.upper_beside_dense_times_public(p3, nullptr, kO, 0, s_oil_t, nullptr, kK, ps->data() + kV * kK);
    MVec sps[kK * kK] = {};
    k.scalars_times_public(s, kK, kN, ps->data(), kK, sps);

    return equal(combine_pairs(sps), t);
  } catch (const std::exception&) {
    return false;  // fail closed (only reachable if OpenSSL or allocation fails)
  }
}

}  // namespace stravine::crypto::mayo3
