#pragma once
// The assembled wallet page and its fonts, stored in the executable as static bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace stravine::page {

std::span<const std::uint8_t> page_document() noexcept;

// The page's Content-Security-Policy, written at build time from the assembled document: it
// names the hashes of the page's own inline script, styles and attributes.
std::string_view page_content_security_policy() noexcept;

// The page's background colour as "#RRGGBB" (its theme's --bg), for whoever shows the page to
// paint before the page has drawn.
std::string_view page_background_colour() noexcept;

// A WOFF2 font the page's style sheet names, by its URL path ("/fonts/....woff2"); none for any
// other path.
std::optional<std::span<const std::uint8_t>> page_font(std::string_view path) noexcept;

struct PageFont {
  std::string_view path;
  std::span<const std::uint8_t> bytes;
};
// Every font the page may load, in the order of its @font-face rules.
std::span<const PageFont> page_fonts() noexcept;

}  // namespace stravine::page
