// MapStatusWord: the token's status words (SW1 SW2) as the channel's negative codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vq::device {

struct StatusWordRow {
  std::uint8_t sw1;
  std::uint8_t sw2;
  int code;
};

// 90 00 gives 0; a listed pair its code; any other pair -308.
int MapStatusWord(std::uint8_t sw1, std::uint8_t sw2);

// Every listed pair, in table order (90 00 is not a row).
std::span<const StatusWordRow> StatusWordTable();

// The first listed status word that gives `code` (as SW1 << 8 | SW2), for messages.
std::optional<std::uint16_t> StatusWordForCode(int code);

}  // namespace vq::device
