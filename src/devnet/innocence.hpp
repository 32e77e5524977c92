#pragma once
// Verification of innocence artifacts: the statement's scope tag must be the one of the
// auditor and session asked about, its anchor a root this chain has had and equal to the
// approved association root, and the proof field the wallet's fixed filler.
#include <functional>
#include <string>
#include <string_view>

#include "devnet/json_input.hpp"
#include "devnet/merkle_tree.hpp"

namespace stravine::devnet {

inline constexpr std::string_view kInnocenceProtocol = "Veskar-Stravine-Innocence-V1";
inline constexpr std::string_view kInnocenceStatus = "PROVABLY_DISASSOCIATED_FROM_TAINTED_SETS";

struct InnocenceVerdict {
  bool is_valid = false;
  std::string status;  // the artifact's status when valid, "REJECTED: " and the reason otherwise
};

// SHA-256 of "VSKR_INNOCENCE_SCOPE_V1" + auditor + session (UTF-8, no separators), lower-case hex.
std::string innocence_scope_tag_hex(std::string_view auditor, std::string_view session);

// The proof field every artifact carries: "56534b525f494e4e" then "ee" 149992 times.
const std::string& innocence_proof_filler();

// `request` is the verify request body: artifact, auditor_scope, approved_association_root_hex.
InnocenceVerdict verify_innocence(const JsonObject& request, const std::function<bool(const Hash32&)>& is_known_root);

}  // namespace stravine::devnet
