/*
 * Picks a kernel set on first use, trying avx512, gfni, avx2, then portable, and caches its
 * address in an atomic pointer that use_kernels can replace.
 */
#include <atomic>

#include "crypto/mayo3/kernels.hpp"

namespace stravine::crypto::mayo3::detail {
namespace {

std::atomic<const Kernels*> current{nullptr};

}  // namespace

const Kernels& best_kernels() {
  if (const Kernels* avx512 = avx512_kernels()) return *avx512;
  if (const Kernels* gfni = gfni_kernels()) return *gfni;
  if (const Kernels* avx2 = avx2_kernels()) return *avx2;
  return portable_kernels();
}

const Kernels& kernels() {
  const Kernels* set = current.load(std::memory_order_acquire);
  if (set == nullptr) {
    set = &best_kernels();
    current.store(set, std::memory_order_release);
  }
  return *set;
}

// Stores only the address, so the set must outlive its use through kernels().
void use_kernels(const Kernels& set) { current.store(&set, std::memory_order_release); }

}  // namespace stravine::crypto::mayo3::detail
