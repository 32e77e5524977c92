#pragma once
// MAYO-3 parameters and the sizes derived from them.
#include <cstddef>

namespace stravine::crypto::mayo3::detail {

inline constexpr int kN = 118;       // variables
inline constexpr int kM = 108;       // equations (elements of an m-vector)
inline constexpr int kO = 10;        // oil dimension
inline constexpr int kV = kN - kO;   // vinegar variables (108)
inline constexpr int kK = 11;        // vinegar/oil blocks per signature
inline constexpr int kKO = kK * kO;  // unknowns of the linear system (110)

inline constexpr std::size_t kSeedSkBytes = 32;
inline constexpr std::size_t kSeedPkBytes = 16;
inline constexpr std::size_t kSaltBytes = 32;
inline constexpr std::size_t kRBytes = 32;
inline constexpr std::size_t kDigestBytes = 48;
inline constexpr std::size_t kMVecBytes = kM / 2;                              // 54
inline constexpr std::size_t kVBytes = kV / 2;                                 // 54
inline constexpr std::size_t kOBytes = kV * kO / 2;                            // 540
inline constexpr std::size_t kRVecBytes = kKO / 2;                             // 55
inline constexpr int kP1Count = kV * (kV + 1) / 2;                             // 5886 m-vectors
inline constexpr int kP2Count = kV * kO;                                       // 1080
inline constexpr int kP3Count = kO * (kO + 1) / 2;                             // 55
inline constexpr std::size_t kEncodedSBytes = kK * kN / 2;                     // 649
inline constexpr std::size_t kVinegarStreamBytes = kK * kVBytes + kRVecBytes;  // 649

// Index of (r, c), r <= c, in a row-major upper-triangular block of side `size`.
constexpr int upper_index(int r, int c, int size) { return r * size - r * (r - 1) / 2 + (c - r); }

}  // namespace stravine::crypto::mayo3::detail
