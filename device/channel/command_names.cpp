/*
 * Names a token command from its bytes and says how its data flows. The mode byte selects a group
 * and the instruction byte an entry in it, so one instruction can have two meanings: 0x14 sets the
 * parameter block in direct mode but sends the first PIN digest in the data phase.
 */
#include "device/channel/command_names.h"

#include "device/channel/channel_codes.h"
#include "platform/text/translation.h"

namespace vq::device {

using text::TrNoop;

CommandDescription DescribeCommand(ByteSpan cdb) {
  // The length is tested first, so the reads of bytes 0, 2 and 3 stay in bounds.
  if (cdb.size() < kFrameHeaderLength || cdb[0] != 0xFE) return {TrNoop("other command"), false};
  const std::uint8_t mode = cdb[2], ins = cdb[3];
  if (mode == kDirectMode) {
    switch (ins) {
      case 0x2C:
        return {TrNoop("read token info"), false};
      case 0x48:
        return {TrNoop("read token serial"), false};
      case 0x72:
        return {TrNoop("read token status"), true};
      case 0x0A:
        return {TrNoop("fetch the answer"), true};
      case 0x14:
        return {TrNoop("set the parameter block"), true};
      case 0x2E:
        return {TrNoop("send the closing command"), true};
    }
  } else if (mode == kDataPhaseMode) {
    switch (ins) {
      case 0x06:
        return {TrNoop("preload data"), false, true};
      case 0x14:
        return {TrNoop("send the first PIN digest"), false, true};
      case 0x18:
        return {TrNoop("send the second PIN digest"), false, true};
    }
  } else if (mode == kStagedMode) {
    switch (ins) {
      case 0x58:
        return {TrNoop("set the parameter block"), true};
      case 0x68:
        return {TrNoop("send the closing command"), true};
    }
  }
  // For an unlisted instruction or mode the flags follow the mode alone.
  return {TrNoop("token command"), mode != kDataPhaseMode, mode == kDataPhaseMode};
}

}  // namespace vq::device
