// Fuzzes the reading of sense data, which comes from the device: any bytes are read without
// going past them, and a sense key is always one of the sixteen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/disk/sense_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<vq::disk::SenseCode> s = vq::disk::ParseSense(vq::ByteSpan(data, size));
  if (s && s->key > 0x0F) std::abort();
  if (s && size < 3) std::abort();
  return 0;
}
