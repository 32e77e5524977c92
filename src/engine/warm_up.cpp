#include "engine/warm_up.hpp"

#include <string>

#include "crypto/warm_up.hpp"
#include "engine/transfer_builder.hpp"

namespace stravine::engine {
namespace {

// Public filler for the warm-up transfer's randomness (its output is discarded).
class PublicFiller final : public crypto::RandomSource {
public:
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = 0x5d;
  }
};

std::string repeated(const char* two_hex_digits, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += two_hex_digits;
  return out;
}

}  // namespace

void warm_up() noexcept {
  crypto::warm_up();
  try {
    const std::string body = R"({"seed_hex":")" + repeated("11", 32) + R"(","input_value":2,"input_blinding_hex":")" +
                             repeated("22", 32) + R"(","spending_secret_hex":")" + repeated("33", 32) +
                             R"(","recipient_address":"VSKR_)" + repeated("44", 32) +
                             R"(","amount":1,"fee":1,"anchor_hex":")" + repeated("55", 32) +
                             R"(","merkle_leaf_index":0,"merkle_siblings_hex":[")" + repeated("66", 32) + R"("]})";
    PublicFiller filler;
    (void)create_transfer({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, filler);
  } catch (...) {
    // Nothing to do: see the header.
  }
}

}  // namespace stravine::engine
