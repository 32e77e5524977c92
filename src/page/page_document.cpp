#include "page_document.hpp"

#include <algorithm>
#include <array>

// Symbols defined by page_blob.S, which embeds the assembled document and its policy with .incbin.
extern "C" const std::uint8_t stravine_page_begin[];
extern "C" const std::uint8_t stravine_page_end[];
extern "C" const char stravine_page_policy_begin[];
extern "C" const char stravine_page_policy_end[];

// page_fonts.S embeds each font; page_fonts.inc lists them (both written by tools/page_fonts.mjs).
#define STRAVINE_PAGE_FONT(path, begin, end) extern "C" const std::uint8_t begin[], end[];
#include "page_fonts.inc"
#undef STRAVINE_PAGE_FONT

namespace stravine::page {
namespace {

const auto fonts = std::to_array<PageFont>({
#define STRAVINE_PAGE_FONT(path, begin, end) {path, {begin, end}},
#include "page_fonts.inc"
#undef STRAVINE_PAGE_FONT
});

}  // namespace

std::span<const std::uint8_t> page_document() noexcept { return {stravine_page_begin, stravine_page_end}; }

std::string_view page_content_security_policy() noexcept {
  return {stravine_page_policy_begin, stravine_page_policy_end};
}

std::string_view page_background_colour() noexcept {
  return
#include "page_background.inc"
      ;
}

std::span<const PageFont> page_fonts() noexcept { return fonts; }

std::optional<std::span<const std::uint8_t>> page_font(std::string_view path) noexcept {
  const auto found = std::ranges::find(fonts, path, &PageFont::path);
  if (found == fonts.end()) return std::nullopt;
  return found->bytes;
}

}  // namespace stravine::page
