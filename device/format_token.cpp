#include "device/format_token.h"

namespace vq::device {

int FormatKey() { return -21; }

}  // namespace vq::device
