// The vectorised part of the Base64 decoder: whole blocks of alphabet characters turned into
// bytes 16 (SSE2) or 32 (AVX2) characters at a time. The exact rules of the decoder (skipped
// characters, "=", a last incomplete group) stay in base64.cpp; a block decoder only ever takes
// blocks that hold nothing but alphabet characters, and stops in front of the first block that
// holds anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vq::codec {

// Decodes blocks from `text` (`size` characters) into `dest` while each block is all alphabet
// characters; returns the characters taken (a multiple of the block size; 3 bytes written for
// every 4). Writes nothing past the bytes it decodes.
using BlockDecoder = std::size_t (*)(const unsigned char* text, std::size_t size,
                                     std::uint8_t* dest);

// The decoders this machine can run; null where the processor (or the build's target) lacks the
// instructions.
BlockDecoder Sse2BlockDecoder();
BlockDecoder Avx2BlockDecoder();

// Base64Decode with the given block decoder in front (null: single groups only), and the rules
// symbol by symbol with no fast path at all, the reference that the fast paths are tested
// against. Same contract as Base64Decode.
std::size_t Base64DecodeWithBlocks(BlockDecoder blocks, std::uint8_t* dest, std::string_view text);
std::size_t Base64DecodeReference(std::uint8_t* dest, std::string_view text);

}  // namespace vq::codec
