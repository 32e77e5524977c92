#pragma once
// Text that may hold a secret (a seed or a blinding in hex, as read from a request).
// Its buffer is zeroed before it goes back to the allocator, also when it grows.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.hpp"

namespace stravine::engine {

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    crypto::secure_wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }

  friend bool operator==(const WipingAllocator&, const WipingAllocator&) noexcept { return true; }
};

// Always heap-held (no small-string buffer inside the object), so every copy of the
// characters lives in memory that the allocator wipes.
class SecretText {
public:
  SecretText() noexcept = default;
  explicit SecretText(std::string_view text) : chars_(text.begin(), text.end()) {}

  std::string_view view() const noexcept { return {chars_.data(), chars_.size()}; }
  std::size_t size() const noexcept { return chars_.size(); }
  void push_back(char c) { chars_.push_back(c); }

  friend bool operator==(const SecretText& a, std::string_view b) noexcept { return a.view() == b; }

private:
  std::vector<char, WipingAllocator<char>> chars_;
};

}  // namespace stravine::engine
