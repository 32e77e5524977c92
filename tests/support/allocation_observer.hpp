#pragma once
// Test support for programs that look at memory as it goes back to the allocator. Linking
// allocation_observer.cpp replaces the global allocation functions (malloc and free underneath),
// so such a test is a program of its own; every block handed back is passed to the program's
// on_release() first, while its bytes are still there.
#include <cstddef>

namespace stravine::test {

// Defined by the test program: `block` (never null) is about to be freed; `size` is the size the
// caller gave to a sized delete, or else the block's usable size.
void on_release(const void* block, std::size_t size) noexcept;

}  // namespace stravine::test
