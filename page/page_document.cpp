#include "page_document.hpp"

// Symbols defined by page_blob.S, which embeds the assembled document with .incbin.
extern "C" const std::uint8_t stravine_page_begin[];
extern "C" const std::uint8_t stravine_page_end[];

namespace stravine::page {

std::span<const std::uint8_t> page_document() noexcept {
  return {stravine_page_begin, stravine_page_end};
}

}  // namespace stravine::page
