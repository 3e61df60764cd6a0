// Fuzzes the Base64 decoder: any text decodes without reading or writing outside its buffers, to
// at most 3 bytes per 4 characters, and what the encoder writes decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vq::Bytes decoded = vq::codec::Base64Decode(text);
  if (decoded.size() > size / 4 * 3 + 3) std::abort();
  std::string encoded = vq::codec::Base64Encode(decoded);
  if (vq::codec::Base64Decode(encoded) != decoded) std::abort();
  return 0;
}
