#include "devnet/innocence.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "codec/hex.hpp"

namespace stravine::devnet {
namespace {

constexpr std::string_view kScopeTag = "VSKR_INNOCENCE_SCOPE_V1";

InnocenceVerdict rejected(std::string reason) { return {false, "REJECTED: " + std::move(reason)}; }

std::expected<Hash32, std::string> root_member(const JsonObject& object, const char* name) {
  auto text = object.string(name);
  if (!text) return std::unexpected(text.error());
  Hash32 root{};
  if (auto r = codec::hex_decode_exact(*text, root); !r) {
    return std::unexpected("Invalid " + std::string(name) + ": " + r.error());
  }
  return root;
}

}  // namespace

std::string innocence_scope_tag_hex(std::string_view auditor, std::string_view session) {
  const std::string input = std::string(kScopeTag) + std::string(auditor) + std::string(session);
  Hash32 digest{};
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return codec::hex_encode(digest);
}

const std::string& innocence_proof_filler() {
  static const std::string filler = [] {
    std::string text = "56534b525f494e4e";  // "VSKR_INN"
    text.reserve(300000);
    while (text.size() < 300000) text += "ee";
    return text;
  }();
  return filler;
}

InnocenceVerdict verify_innocence(const JsonObject& request, const std::function<bool(const Hash32&)>& is_known_root) {
  const auto artifact = request.object("artifact");
  if (!artifact) return rejected("artifact must be a JSON object");
  std::int64_t version = 0;
  if (const auto v = artifact->find("version"); !v || !v->is_int64() || v->get_int64().get(version) || version != 1) {
    return rejected("artifact version must be 1");
  }
  if (auto protocol = artifact->string("protocol"); !protocol || *protocol != kInnocenceProtocol) {
    return rejected("artifact protocol must be \"" + std::string(kInnocenceProtocol) + "\"");
  }
  if (auto status = artifact->string("status"); !status || *status != kInnocenceStatus) {
    return rejected("artifact status must be \"" + std::string(kInnocenceStatus) + "\"");
  }
  if (auto proof = artifact->string("plonky3_stark_proof_hex"); !proof || *proof != innocence_proof_filler()) {
    return rejected("plonky3_stark_proof_hex is not in the expected form");
  }
  const auto statement = artifact->object("statement");
  if (!statement) return rejected("statement must be a JSON object");
  auto anchor = root_member(*statement, "chain_anchor_hex");
  if (!anchor) return rejected("statement: " + anchor.error());
  auto association_root = root_member(*statement, "association_set_root_hex");
  if (!association_root) return rejected("statement: " + association_root.error());
  auto scope_tag = statement->string("scope_tag_hex");
  if (!scope_tag) return rejected("statement: " + scope_tag.error());
  if (auto min_timestamp = statement->u64("min_timestamp"); !min_timestamp) {
    return rejected("statement: " + min_timestamp.error());
  }

  const auto scope = request.object("auditor_scope");
  if (!scope) return rejected("auditor_scope must be a JSON object");
  auto auditor = scope->string("auditor_public_key_hex");
  if (!auditor) return rejected("auditor_scope: " + auditor.error());
  auto session = scope->string("session_id");
  if (!session) return rejected("auditor_scope: " + session.error());
  std::string tag(*scope_tag);
  std::transform(tag.begin(), tag.end(), tag.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (tag != innocence_scope_tag_hex(*auditor, *session)) {
    return rejected("scope tag does not match the auditor and session");
  }

  auto approved_root = root_member(request, "approved_association_root_hex");
  if (!approved_root) return rejected(approved_root.error());
  if (*association_root != *anchor) return rejected("association set root differs from the chain anchor");
  if (*anchor != *approved_root) return rejected("chain anchor is not the approved association root");
  if (!is_known_root(*anchor)) return rejected("chain anchor is not a root this chain has had");
  return {true, std::string(kInnocenceStatus)};
}

}  // namespace stravine::devnet
