// MapStatusWord: the token's status words (SW1 SW2) as channel statuses. The token's table gives
// each listed word a code of its own (-242 ... -404); those codes are ChannelStatus values that
// only this table names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "device/channel/channel_codes.h"

namespace vq::device {

struct StatusWordRow {
  std::uint8_t sw1;
  std::uint8_t sw2;
  ChannelStatus code;
};

// 90 00 gives Ok; a listed pair its code; any other pair UnlistedStatusWord.
ChannelStatus MapStatusWord(std::uint8_t sw1, std::uint8_t sw2);

// Every listed pair, in table order (90 00 is not a row).
std::span<const StatusWordRow> StatusWordTable();

// The first listed status word that gives `code` (as SW1 << 8 | SW2), for messages.
std::optional<std::uint16_t> StatusWordForCode(ChannelStatus code);

}  // namespace vq::device
