// AVX2 kernels whose products by scalars are single GF2P8AFFINEQB instructions (processors
// with GFNI).
#include "crypto/mayo3/kernels.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STRAVINE_TARGET __attribute__((target("avx2,gfni,aes")))
#define STRAVINE_USE_GFNI 1
#define STRAVINE_KERNELS_NAME "avx2_gfni"
#include "crypto/mayo3/kernels_x86.inc"

const stravine::crypto::mayo3::detail::Kernels* stravine::crypto::mayo3::detail::gfni_kernels() {
  __builtin_cpu_init();  // may run before static constructors (test registration)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("aes") && __builtin_cpu_supports("gfni")
             ? &kX86Kernels
             : nullptr;
}
#else
const stravine::crypto::mayo3::detail::Kernels* stravine::crypto::mayo3::detail::gfni_kernels() { return nullptr; }
#endif
