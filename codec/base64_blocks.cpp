// Written by hand rather than taken from a library: the decoder's rules for skipped characters
// and "=" (base64.h) are this component's own, and no Base64 library keeps them; the blocks here
// only do the part every Base64 decoder shares, for text that has none of those cases.
#include "codec/base64_blocks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vq::codec {

#if defined(__x86_64__)
namespace {

// SSE2 (every x86-64 processor): the alphabet by ranges, since SSE2 has no byte shuffle.
std::size_t DecodeSse2(const unsigned char* text, std::size_t size, std::uint8_t* dest) {
  std::size_t done = 0;
  const __m128i upperLo = _mm_set1_epi8('A' - 1), upperHi = _mm_set1_epi8('Z' + 1);
  const __m128i lowerLo = _mm_set1_epi8('a' - 1), lowerHi = _mm_set1_epi8('z' + 1);
  const __m128i digitLo = _mm_set1_epi8('0' - 1), digitHi = _mm_set1_epi8('9' + 1);
  const __m128i plus = _mm_set1_epi8('+'), slash = _mm_set1_epi8('/');
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i merge = _mm_set1_epi32(0x00011000);
  for (; size - done >= 16; done += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done));
    // Signed compares: bytes from 0x80 up are negative and fall in no range.
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, upperLo), _mm_cmplt_epi8(c, upperHi));
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(c, lowerLo), _mm_cmplt_epi8(c, lowerHi));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, digitLo), _mm_cmplt_epi8(c, digitHi));
    const __m128i isPlus = _mm_cmpeq_epi8(c, plus);
    const __m128i isSlash = _mm_cmpeq_epi8(c, slash);
    const __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower),
                                       _mm_or_si128(digit, _mm_or_si128(isPlus, isSlash)));
    if (_mm_movemask_epi8(valid) != 0xFFFF) break;
    __m128i shift = _mm_and_si128(upper, _mm_set1_epi8(-65));
    shift = _mm_or_si128(shift, _mm_and_si128(lower, _mm_set1_epi8(-71)));
    shift = _mm_or_si128(shift, _mm_and_si128(digit, _mm_set1_epi8(4)));
    shift = _mm_or_si128(shift, _mm_and_si128(isPlus, _mm_set1_epi8(19)));
    shift = _mm_or_si128(shift, _mm_and_si128(isSlash, _mm_set1_epi8(16)));
    const __m128i v = _mm_add_epi8(c, shift);
    // Pairs of 6-bit values into 12 bits, pairs of those into 24 bits per group.
    const __m128i pairs =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, lowByte), 6), _mm_srli_epi16(v, 8));
    alignas(16) std::uint32_t groups[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(groups), _mm_madd_epi16(pairs, merge));
    std::uint8_t* d = dest + done / 4 * 3;
    for (std::uint32_t g : groups) {
      d[0] = static_cast<std::uint8_t>(g >> 16);
      d[1] = static_cast<std::uint8_t>(g >> 8);
      d[2] = static_cast<std::uint8_t>(g);
      d += 3;
    }
  }
  return done;
}

// AVX2: the alphabet test and the translation by nibble look-ups (the method of Muła and
// Lemire), 32 characters a block.
__attribute__((target("avx2"))) std::size_t DecodeAvx2(const unsigned char* text, std::size_t size,
                                                       std::uint8_t* dest) {
  const __m256i lutLo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i mergePairs = _mm256_set1_epi32(0x01400140);
  const __m256i mergeGroups = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t done = 0;
  for (; size - done >= 32; done += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + done));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(c, 4), mask2F);
    const __m256i loNibbles = _mm256_and_si256(c, mask2F);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i isSlash = _mm256_cmpeq_epi8(c, mask2F);
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(isSlash, hiNibbles));
    const __m256i v = _mm256_add_epi8(c, roll);
    const __m256i pairs = _mm256_maddubs_epi16(v, mergePairs);
    const __m256i groups = _mm256_madd_epi16(pairs, mergeGroups);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    std::uint8_t* d = dest + done / 4 * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return done;
}

}  // namespace

BlockDecoder Sse2BlockDecoder() {
  return &DecodeSse2;
}

BlockDecoder Avx2BlockDecoder() {
  return __builtin_cpu_supports("avx2") ? &DecodeAvx2 : nullptr;
}

#else

BlockDecoder Sse2BlockDecoder() {
  return nullptr;
}
BlockDecoder Avx2BlockDecoder() {
  return nullptr;
}

#endif

}  // namespace vq::codec
