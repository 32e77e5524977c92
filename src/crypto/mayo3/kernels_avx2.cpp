// AVX2 kernels: products of m-vectors by scalars through byte shuffles; AES-NI for the
// expansion of P1 and P2.
#include "crypto/mayo3/kernels.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STRAVINE_TARGET __attribute__((target("avx2,aes")))
#define STRAVINE_USE_GFNI 0
#define STRAVINE_KERNELS_NAME "avx2"
#include "crypto/mayo3/kernels_x86.inc"

const stravine::crypto::mayo3::detail::Kernels* stravine::crypto::mayo3::detail::avx2_kernels() {
  __builtin_cpu_init();  // may run before static constructors (test registration)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("aes") ? &kX86Kernels : nullptr;
}
#else
const stravine::crypto::mayo3::detail::Kernels* stravine::crypto::mayo3::detail::avx2_kernels() { return nullptr; }
#endif
