#pragma once
// The assembled wallet page, stored in the executable as static bytes.
#include <cstdint>
#include <span>

namespace stravine::page {

std::span<const std::uint8_t> page_document() noexcept;

}  // namespace stravine::page
