// Fuzzes the seal record parser: any bytes from the token parse or are refused without reading
// outside them, an image never claims more bytes than the record holds, and the record built for
// an image parses back to that image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "token/seal_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vq::ByteSpan input(data, size);
  if (auto image = vq::token::ParseSealRecord(input)) {
    if (image->size() > size) std::abort();
  }
  if (auto record = vq::token::BuildSealRecord(input)) {
    if (record->size() > vq::token::kMaxSealRecord) std::abort();
    auto back = vq::token::ParseSealRecord(*record);
    if (!back || *back != vq::Bytes(input.begin(), input.end())) std::abort();
  } else if (size + 32 <= vq::token::kMaxSealRecord) {
    std::abort();  // a small image always has a record
  }
  return 0;
}
