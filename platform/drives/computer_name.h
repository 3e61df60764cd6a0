// The computer name as GetComputerNameA gives it: the NetBIOS form of the host name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/drives/local_computer_name.h"  // LocalComputerName: this machine's

namespace vq::drives {

inline constexpr std::size_t kMaxComputerNameLength = 15;  // MAX_COMPUTERNAME_LENGTH

// The NetBIOS form of a host name: its first label (up to the first "."), in upper case, cut to
// 15 characters. Nothing for an empty label.
std::optional<std::string> NetBiosName(std::string_view hostName);

}  // namespace vq::drives
