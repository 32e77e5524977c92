#include "page_document.hpp"

// Symbols defined by page_blob.S, which embeds the assembled document and its policy with .incbin.
extern "C" const std::uint8_t stravine_page_begin[];
extern "C" const std::uint8_t stravine_page_end[];
extern "C" const char stravine_page_policy_begin[];
extern "C" const char stravine_page_policy_end[];

namespace stravine::page {

std::span<const std::uint8_t> page_document() noexcept { return {stravine_page_begin, stravine_page_end}; }

std::string_view page_content_security_policy() noexcept {
  return {stravine_page_policy_begin, stravine_page_policy_end};
}

}  // namespace stravine::page
