#pragma once
// The node's endpoints under /v1 as plain functions of method, path and body, so that
// tests and the fuzz target drive them without a socket. The HTTP layer (http/) adds the
// body cap, the Host check, CORS and the request log.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "devnet/amounts.hpp"
#include "devnet/chain.hpp"
#include "devnet/request_limits.hpp"

namespace stravine::devnet {

// The most commitments one note status request may ask about.
inline constexpr std::size_t kMaxStatusCommitments = 1000;

struct NodeSettings {
  std::uint64_t faucet_amount = kDefaultFaucetAmount;                 // atomic units
  std::uint64_t faucet_limit_per_hour = kDefaultFaucetClaimsPerHour;  // claims per address
};

struct ApiReply {
  int status = 200;
  std::string_view content_type = "application/json";  // always a literal
  std::string body;
  std::string refusal;  // why a request was refused, for the log (never secrets)
};

std::int64_t unix_now();

class NodeApi {
public:
  NodeApi(Chain& chain, NodeSettings settings, std::function<std::int64_t()> clock = unix_now);

  // `body_spare`: bytes after the body that its buffer holds (see parse_json_object).
  ApiReply handle(std::string_view method, std::string_view path, std::string_view body, std::size_t body_spare = 0);

  ApiReply tip();
  ApiReply scan(std::string_view body);
  ApiReply proof(std::string_view commitment_text);
  ApiReply submit(std::string_view body, std::size_t spare = 0);
  ApiReply faucet(std::string_view body);
  ApiReply verify(std::string_view body);
  ApiReply note_status(std::string_view body);

private:
  Chain& chain_;
  NodeSettings settings_;
  std::function<std::int64_t()> clock_;
};

}  // namespace stravine::devnet
