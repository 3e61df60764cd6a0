#include "device/channel/command_names.h"

#include "device/channel/channel_codes.h"

namespace vq::device {

CommandDescription DescribeCommand(ByteSpan cdb) {
  if (cdb.size() < kFrameHeaderLength || cdb[0] != 0xFE) return {"other command", false};
  const std::uint8_t mode = cdb[2], ins = cdb[3];
  if (mode == kDirectMode) {
    switch (ins) {
      case 0x2C:
        return {"read token info", false};
      case 0x48:
        return {"read token serial", false};
      case 0x72:
        return {"read token status", true};
      case 0x0A:
        return {"fetch the answer", true};
      case 0x14:
        return {"set the parameter block", true};
      case 0x2E:
        return {"send the closing command", true};
    }
  } else if (mode == kDataPhaseMode) {
    switch (ins) {
      case 0x06:
        return {"preload data", false, true};
      case 0x14:
        return {"send the first PIN digest", false, true};
      case 0x18:
        return {"send the second PIN digest", false, true};
    }
  } else if (mode == kStagedMode) {
    switch (ins) {
      case 0x58:
        return {"set the parameter block", true};
      case 0x68:
        return {"send the closing command", true};
    }
  }
  return {"token command", mode != kDataPhaseMode, mode == kDataPhaseMode};
}

}  // namespace vq::device
