#pragma once
// Reuse of MAYO-3's large working buffers (P1 and P2, about 440 KB; the signing state, about
// 170 KB) across calls and threads. Memory fresh from the operating system costs a page fault
// per 4 KB on first touch (milliseconds per call on a virtual machine); kept buffers let a
// thread's first request run as fast as any later one, once the warm-up (crypto/warm_up.hpp)
// has run on any thread. At most two buffers per pool are kept; more at once are allocated and
// freed as usual.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "crypto/secret_bytes.hpp"

namespace stravine::crypto::mayo3::detail {

class BufferPool {
public:
  // secret: buffers are handed out zeroed and wiped when given back.
  BufferPool(std::size_t bytes, bool secret) : bytes_(bytes), secret_(secret) {}
  ~BufferPool() {
    for (int i = 0; i < count_; ++i) ::operator delete(kept_[i], align);
  }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  void* take() {
    {
      const std::lock_guard lock(mutex_);
      if (count_ > 0) return kept_[--count_];
    }
    void* p = ::operator new(bytes_, align);
    if (secret_) std::memset(p, 0, bytes_);
    return p;
  }

  void give_back(void* p) noexcept {
    if (secret_) secure_wipe(p, bytes_);
    {
      const std::lock_guard lock(mutex_);
      if (count_ < kKept) {
        kept_[count_++] = p;
        return;
      }
    }
    ::operator delete(p, align);
  }

private:
  static constexpr int kKept = 2;
  static constexpr std::align_val_t align{64};
  const std::size_t bytes_;
  const bool secret_;
  std::mutex mutex_;
  void* kept_[kKept] = {};
  int count_ = 0;
};

}  // namespace stravine::crypto::mayo3::detail
