#pragma once
// The assembled wallet page, stored in the executable as static bytes.
#include <cstdint>
#include <span>
#include <string_view>

namespace stravine::page {

std::span<const std::uint8_t> page_document() noexcept;

// The page's Content-Security-Policy, written at build time from the assembled document: it
// names the hashes of the page's own inline script, styles and attributes.
std::string_view page_content_security_policy() noexcept;

}  // namespace stravine::page
