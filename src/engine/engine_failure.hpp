#pragma once
// The one way a well-formed request can still fail after its checks: a resource the engine needs
// (memory, the operating system's random source) throws. Each route turns that into its error text.
#include <exception>
#include <expected>
#include <string>
#include <utility>

namespace stravine::engine {

template <class Handler>
[[nodiscard]] std::expected<std::string, std::string> reply_or_engine_failure(Handler&& handler) {
  try {
    return std::forward<Handler>(handler)();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Engine failure: ") + e.what());
  }
}

}  // namespace stravine::engine
