/*
 * Advances up to four chaining values by one BLAKE3 compression each, overwriting them in place.
 * The vector path transposes the lanes' words so that one register holds the same word of all
 * four, runs the seven rounds once over those registers, and transposes back before storing. The
 * other path calls the library for one lane after another. Each call picks its path from the
 * number of used lanes and a processor check that is cached after its first run.
 */
#include "crypto/blake3_lanes.hpp"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

extern "C" void blake3_compress_in_place(uint32_t cv[8], const uint8_t block[64], uint8_t block_len, uint64_t counter,
                                         uint8_t flags);

namespace stravine::crypto {
namespace {

#if defined(__x86_64__)

// BLAKE3's initial chaining value and message permutation, as the BLAKE3 paper defines
// them (section 2.2); round r reads the message words in the permutation applied r times.
constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::uint8_t kPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
// Built at compile time. Each round permutes the previous round's order: schedule[1][0] is 2, and
// schedule[2][0] is schedule[1][2], which is 3.
constexpr auto kSchedule = [] {
  std::array<std::array<std::uint8_t, 16>, 7> schedule{};
  for (std::uint8_t i = 0; i < 16; ++i) schedule[0][i] = i;
  for (std::size_t r = 1; r < 7; ++r) {
    for (std::size_t i = 0; i < 16; ++i) schedule[r][i] = schedule[r - 1][kPermutation[i]];
  }
  return schedule;
}();

// Enables AVX-512 for the marked functions alone, so they may run only after have_avx512vl() has
// returned true.
#define STRAVINE_AVX512VL __attribute__((target("avx512f,avx512vl")))

// One vector holds the same state word of the four lanes.
STRAVINE_AVX512VL inline void mix(__m128i& a, __m128i& b, __m128i& c, __m128i& d, __m128i x, __m128i y) {
  a = _mm_add_epi32(_mm_add_epi32(a, b), x);
  d = _mm_ror_epi32(_mm_xor_si128(d, a), 16);
  c = _mm_add_epi32(c, d);
  b = _mm_ror_epi32(_mm_xor_si128(b, c), 12);
  a = _mm_add_epi32(_mm_add_epi32(a, b), y);
  d = _mm_ror_epi32(_mm_xor_si128(d, a), 8);
  c = _mm_add_epi32(c, d);
  b = _mm_ror_epi32(_mm_xor_si128(b, c), 7);
}

// Rows of four 32-bit words become columns.
STRAVINE_AVX512VL inline void transpose(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  // With rows a, b, c, d, t0 is a0 b0 a1 b1 and t1 is c0 d0 c1 d1, so r0 becomes a0 b0 c0 d0.
  // Applying it twice restores the rows, so it serves both loading and storing.
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t1);
  r1 = _mm_unpackhi_epi64(t0, t1);
  r2 = _mm_unpacklo_epi64(t2, t3);
  r3 = _mm_unpackhi_epi64(t2, t3);
}

// Loads four words at `offset` of each lane's data as four vectors of word i of every lane.
STRAVINE_AVX512VL inline void load_columns(const void* const (&rows)[4], std::size_t offset, __m128i* out) {
  const auto load = [&](int k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const std::uint8_t*>(rows[k]) + offset));
  };
  __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
  transpose(r0, r1, r2, r3);
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
  out[3] = r3;
}

STRAVINE_AVX512VL void compress_lanes_avx512(const Blake3Lane (&lanes)[4]) {
  alignas(16) static constexpr std::uint8_t kZeroBlock[64] = {};
  std::uint32_t unused_cv[8] = {};
  const void* blocks[4];
  const void* cvs[4];
  for (int k = 0; k < 4; ++k) {
    // An unused lane still fills its vector slots, so zeros stand in for its pointers, which may
    // be null.
    blocks[k] = lanes[k].cv ? lanes[k].block : kZeroBlock;
    cvs[k] = lanes[k].cv ? lanes[k].cv : unused_cv;
  }
  __m128i m[16], v[16];
  for (std::size_t q = 0; q < 4; ++q) load_columns(blocks, 16 * q, m + 4 * q);
  load_columns(cvs, 0, v);
  load_columns(cvs, 16, v + 4);
  for (int i = 0; i < 4; ++i) v[8 + i] = _mm_set1_epi32(static_cast<int>(kIv[i]));
  // _mm_set_epi32 takes the highest element first, so listing lane 3 first puts lane 0 lowest,
  // matching load_columns.
  const auto word = [&](auto field) {
    return _mm_set_epi32(static_cast<int>(field(lanes[3])), static_cast<int>(field(lanes[2])),
                         static_cast<int>(field(lanes[1])), static_cast<int>(field(lanes[0])));
  };
  v[12] = word([](const Blake3Lane& l) { return static_cast<std::uint32_t>(l.counter); });
  v[13] = word([](const Blake3Lane& l) { return static_cast<std::uint32_t>(l.counter >> 32); });
  v[14] = word([](const Blake3Lane& l) { return std::uint32_t{l.length}; });
  v[15] = word([](const Blake3Lane& l) { return std::uint32_t{l.flags}; });
  // The first four mixes work on the columns of the 4 x 4 state, the last four on its diagonals.
  for (const auto& s : kSchedule) {
    mix(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
    mix(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
    mix(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
    mix(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
    mix(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
    mix(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
    mix(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
    mix(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i) v[i] = _mm_xor_si128(v[i], v[i + 8]);
  // Afterwards v[k] holds words 0 to 3 of lane k and v[4 + k] its words 4 to 7.
  transpose(v[0], v[1], v[2], v[3]);
  transpose(v[4], v[5], v[6], v[7]);
  for (int k = 0; k < 4; ++k) {
    if (!lanes[k].cv) continue;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[k].cv), v[k]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[k].cv + 4), v[4 + k]);
  }
}

bool have_avx512vl() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return yes;
}

#endif

}  // namespace

void blake3_compress_lanes(const Blake3Lane (&lanes)[4]) {
#if defined(__x86_64__)
  // One lane alone goes faster through the library's single compression.
  const int used = (lanes[0].cv != nullptr) + (lanes[1].cv != nullptr) + (lanes[2].cv != nullptr) + (lanes[3].cv != nullptr);
  if (used > 1 && have_avx512vl()) {
    compress_lanes_avx512(lanes);
    return;
  }
#endif
  // Unused lanes are skipped, so a call with none in use does nothing.
  for (const Blake3Lane& lane : lanes) {
    if (lane.cv) blake3_compress_in_place(lane.cv, lane.block, lane.length, lane.counter, lane.flags);
  }
}

}  // namespace stravine::crypto
