#include "platform/disk/sense_data.h"

namespace vq::disk {

std::optional<SenseCode> ParseSense(ByteSpan sense) {
  if (sense.empty()) return std::nullopt;
  const std::uint8_t responseCode = sense[0] & 0x7F;
  if (responseCode == 0x70 || responseCode == 0x71) {
    // The key is in byte 2; ASC and ASCQ exist only when the additional length reaches them.
    if (sense.size() < 3) return std::nullopt;
    SenseCode c;
    c.key = sense[2] & 0x0F;
    if (sense.size() >= 14) {
      c.asc = sense[12];
      c.ascq = sense[13];
    }
    return c;
  }
  if (responseCode == 0x72 || responseCode == 0x73) {
    if (sense.size() < 4) return std::nullopt;
    return SenseCode{static_cast<std::uint8_t>(sense[1] & 0x0F), sense[2], sense[3]};
  }
  return std::nullopt;
}

}  // namespace vq::disk
