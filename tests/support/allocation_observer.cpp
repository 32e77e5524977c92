#include "allocation_observer.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Not inlined, so that the compiler cannot pair an allocation with its release and drop both.
[[gnu::noinline]] void* allocate(std::size_t n) noexcept { return std::malloc(n == 0 ? 1 : n); }

void release(void* p, std::size_t n) noexcept {
  if (p != nullptr) stravine::test::on_release(p, n);
  std::free(p);
}

void release(void* p) noexcept { release(p, p == nullptr ? 0 : malloc_usable_size(p)); }

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t n) noexcept { release(p, n); }
void operator delete[](void* p, std::size_t n) noexcept { release(p, n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
