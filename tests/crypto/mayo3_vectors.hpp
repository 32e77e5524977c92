#pragma once
// Readers for the MAYO-3 vector files in tests/vectors/mayo3/.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/mayo3/kernels.hpp"
#include "test_support.hpp"

namespace stravine::crypto::test {

struct KatRecord {
  int count = -1;
  Bytes seed, msg, pk, sk, sm;
};

// NIST .rsp: "name = value" lines, records separated by blank lines, '#' comments.
inline std::vector<KatRecord> load_kat_records() {
  std::istringstream in(read_text(vectors_dir() / "mayo3" / "kat-first10.rsp"));
  std::vector<KatRecord> records;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find(" = ");
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 3);
    if (name == "count") {
      records.emplace_back().count = std::stoi(value);
    } else if (!records.empty()) {
      KatRecord& r = records.back();
      if (name == "seed") r.seed = from_hex(value);
      if (name == "msg") r.msg = from_hex(value);
      if (name == "pk") r.pk = from_hex(value);
      if (name == "sk") r.sk = from_hex(value);
      if (name == "sm") r.sm = from_hex(value);
    }
  }
  return records;
}

inline nlohmann::json load_json(const std::string& name) {
  return nlohmann::json::parse(read_text(vectors_dir() / "mayo3" / name));
}

// Every kernel set this processor can run, for suites that check them all.
inline std::vector<const mayo3::detail::Kernels*> available_kernel_sets() {
  std::vector<const mayo3::detail::Kernels*> sets{&mayo3::detail::portable_kernels()};
  if (const auto* avx2 = mayo3::detail::avx2_kernels()) sets.push_back(avx2);
  if (const auto* gfni = mayo3::detail::gfni_kernels()) sets.push_back(gfni);
  if (const auto* avx512 = mayo3::detail::avx512_kernels()) sets.push_back(avx512);
  return sets;
}

}  // namespace stravine::crypto::test
