#include "codec/base64.h"

#include <array>
#include <cstring>

#include "codec/base64_blocks.h"

namespace vq::codec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 64;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kNotInAlphabet;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

// Two output characters per 12 bits of input: halves the lookups of the encoder's main loop.
constexpr std::array<std::array<char, 2>, 4096> MakePairTable() {
  std::array<std::array<char, 2>, 4096> t{};
  for (unsigned i = 0; i < 4096; ++i) t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return t;
}
constexpr auto kPairs = MakePairTable();

// Each character's value already shifted into place for its position in a group; characters
// outside the alphabet carry a high bit that survives the OR of a whole group.
constexpr std::uint32_t kBad = 0x80000000u;
constexpr std::array<std::uint32_t, 256> MakeShifted(unsigned shift) {
  std::array<std::uint32_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = kDecode[c] == kNotInAlphabet ? kBad : std::uint32_t{kDecode[c]} << shift;
  return t;
}
constexpr auto kD0 = MakeShifted(18);
constexpr auto kD1 = MakeShifted(12);
constexpr auto kD2 = MakeShifted(6);
constexpr auto kD3 = MakeShifted(0);

// One symbol's six bits, the `index`-th of the text: every fourth starts a group, the others
// complete a byte each.
inline void PutSymbol(unsigned index, std::uint8_t v, std::uint8_t& partial,
                      std::uint8_t*& d) {
  switch (index & 3) {
    case 0:
      partial = static_cast<std::uint8_t>(v << 2);
      break;
    case 1:
      *d++ = static_cast<std::uint8_t>(partial | (v >> 4));
      partial = static_cast<std::uint8_t>(v << 4);
      break;
    case 2:
      *d++ = static_cast<std::uint8_t>(partial | (v >> 2));
      partial = static_cast<std::uint8_t>(v << 6);
      break;
    case 3:
      *d++ = static_cast<std::uint8_t>(partial | v);
      break;
  }
}

}  // namespace

std::size_t Base64Encode(char* dest, ByteSpan src) {
  const std::uint8_t* s = src.data();
  std::size_t n = src.size();
  char* d = dest;
  for (; n >= 3; n -= 3, s += 3) {
    const std::uint32_t v = (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
    std::memcpy(d, kPairs[v >> 12].data(), 2);
    std::memcpy(d + 2, kPairs[v & 0xFFF].data(), 2);
    d += 4;
  }
  if (n == 1) {
    d[0] = kAlphabet[s[0] >> 2];
    d[1] = kAlphabet[(s[0] & 3) << 4];
    d[2] = '=';
    d[3] = '=';
    d += 4;
  } else if (n == 2) {
    d[0] = kAlphabet[s[0] >> 2];
    d[1] = kAlphabet[((s[0] & 3) << 4) | (s[1] >> 4)];
    d[2] = kAlphabet[(s[1] & 15) << 2];
    d[3] = '=';
    d += 4;
  }
  *d = '\0';
  return static_cast<std::size_t>(d - dest);
}

std::string Base64Encode(ByteSpan src) {
  std::string out(Base64EncodedLength(src.size()) + 1, '\0');
  out.resize(Base64Encode(out.data(), src));
  return out;
}

std::size_t Base64DecodeReference(std::uint8_t* dest, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  std::uint8_t* d = dest;

  // The exact rules, symbol by symbol.
  unsigned i = 0;
  std::uint8_t partial = 0;
  while (p < end) {
    if (*p == '=') break;  // an "=" where a symbol is due to start ends the decoding
    std::uint8_t v = kNotInAlphabet;
    while (p < end) {
      v = kDecode[*p++];
      if (v != kNotInAlphabet) break;  // skipped characters are stepped over, "=" included
    }
    if (v == kNotInAlphabet) break;  // reached the end while looking for a symbol
    PutSymbol(i++, v, partial, d);
  }
  return static_cast<std::size_t>(d - dest);
}

std::size_t Base64DecodeWithBlocks(BlockDecoder blocks, std::uint8_t* dest, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  std::uint8_t* d = dest;
  unsigned i = 0;  // symbols taken
  std::uint8_t partial = 0;
  while (p < end) {
    // At a group boundary the fast paths take what they can: blocks of alphabet characters, then
    // single groups of four. They come back here after every skipped character.
    if ((i & 3) == 0) {
      if (blocks != nullptr) {
        const std::size_t taken = blocks(p, static_cast<std::size_t>(end - p), d);
        p += taken;
        d += taken / 4 * 3;
      }
      while (end - p >= 4) {
        const std::uint32_t v = kD0[p[0]] | kD1[p[1]] | kD2[p[2]] | kD3[p[3]];
        if (v & kBad) break;
        d[0] = static_cast<std::uint8_t>(v >> 16);
        d[1] = static_cast<std::uint8_t>(v >> 8);
        d[2] = static_cast<std::uint8_t>(v);
        d += 3;
        p += 4;
      }
      if (p == end) break;
    }
    const std::uint8_t v = kDecode[*p];
    if (v == kNotInAlphabet) {
      // Here a symbol is due to start right after an alphabet character (or at the very start):
      // an "=" ends the decoding. Any other skipped character is stepped over together with the
      // skipped characters after it, "=" among them, up to the next alphabet character.
      if (*p == '=') break;
      do {
        ++p;
      } while (p < end && kDecode[*p] == kNotInAlphabet);
      continue;
    }
    ++p;
    PutSymbol(i++, v, partial, d);
  }
  return static_cast<std::size_t>(d - dest);
}

std::size_t Base64Decode(std::uint8_t* dest, std::string_view text) {
  // Chosen once: the widest block decoder this processor runs.
  static const BlockDecoder blocks = [] {
    BlockDecoder avx2 = Avx2BlockDecoder();
    return avx2 != nullptr ? avx2 : Sse2BlockDecoder();
  }();
  return Base64DecodeWithBlocks(blocks, dest, text);
}

Bytes Base64Decode(std::string_view text) {
  Bytes out(text.size());
  out.resize(Base64Decode(out.data(), text));
  return out;
}

}  // namespace vq::codec
