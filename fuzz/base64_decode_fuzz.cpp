// Fuzzes the Base64 decoder: any text decodes without reading or writing outside its buffers, to
// at most 3 bytes per 4 characters, every fast path (SSE2, AVX2 where the processor has it)
// decodes exactly as the rules symbol by symbol, and what the encoder writes decodes back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/base64.h"
#include "codec/base64_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vq::Bytes decoded = vq::codec::Base64Decode(text);
  if (decoded.size() > size / 4 * 3 + 3) std::abort();
  vq::Bytes reference(size + 1);
  reference.resize(vq::codec::Base64DecodeReference(reference.data(), text));
  if (reference != decoded) std::abort();
  for (vq::codec::BlockDecoder blocks :
       {vq::codec::BlockDecoder{nullptr}, vq::codec::Sse2BlockDecoder(),
        vq::codec::Avx2BlockDecoder()}) {
    vq::Bytes out(size + 1);
    out.resize(vq::codec::Base64DecodeWithBlocks(blocks, out.data(), text));
    if (out != reference) std::abort();
  }
  std::string encoded = vq::codec::Base64Encode(decoded);
  if (vq::codec::Base64Decode(encoded) != decoded) std::abort();
  return 0;
}
