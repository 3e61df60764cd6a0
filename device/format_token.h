// Formatting the token over its device channel.
#pragma once

namespace vq::device {

// VQFormatKey: 0 done (also when the token refused commands), -21 no token found, -22 the token
// could not be opened.
int FormatKey();

}  // namespace vq::device
