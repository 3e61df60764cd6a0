/*
 * Translates between the token's two-byte status words and channel statuses by searching one
 * constant table from the top. Going from word to code matches both bytes exactly; going back
 * gives the first row with the code, so the order of the rows matters where two words share one.
 */
#include "device/status_words.h"

namespace vq::device {
namespace {

using S = ChannelStatus;

// The token's table, not a rule: several codes do not follow SW2 (6D 0F -396, 6D 11 -395,
// 6D 12 -402), and some codes serve two words (6D 08 and 6D 10; 6A 80 and 6F 00).
constexpr StatusWordRow kTable[] = {
    {0x62, 0x83, S{-383}}, {0x62, 0x84, S{-384}}, {0x67, 0x00, S{-361}}, {0x6A, 0x78, S{-309}},
    {0x6A, 0x80, S{-351}}, {0x6A, 0x82, S{-333}}, {0x6A, 0x83, S{-334}}, {0x6A, 0x84, S{-335}},
    {0x6A, 0x85, S{-336}}, {0x6A, 0x86, S{-337}}, {0x6A, 0x87, S{-338}}, {0x6A, 0x88, S{-339}},
    {0x6A, 0x89, S{-340}}, {0x6A, 0x90, S{-341}}, {0x6A, 0x92, S{-342}}, {0x6D, 0x00, S{-301}},
    {0x6D, 0x01, S{-302}}, {0x6D, 0x02, S{-303}}, {0x6D, 0x07, S{-307}}, {0x6D, 0x08, S{-388}},
    {0x6D, 0x09, S{-389}}, {0x6D, 0x0A, S{-390}}, {0x6D, 0x0B, S{-391}}, {0x6D, 0x0C, S{-392}},
    {0x6D, 0x0D, S{-393}}, {0x6D, 0x0E, S{-394}}, {0x6D, 0x0F, S{-396}}, {0x6D, 0x10, S{-388}},
    {0x6D, 0x11, S{-395}}, {0x6D, 0x12, S{-402}}, {0x6D, 0x13, S{-398}}, {0x6D, 0x14, S{-399}},
    {0x6D, 0x15, S{-400}}, {0x6D, 0x18, S{-343}}, {0x6D, 0x1A, S{-344}}, {0x6D, 0x20, S{-244}},
    {0x6D, 0x21, S{-243}}, {0x6D, 0x22, S{-242}}, {0x6D, 0x43, S{-404}}, {0x6E, 0x00, S{-311}},
    {0x6E, 0x10, S{-312}}, {0x6E, 0x14, S{-345}}, {0x6E, 0x20, S{-313}}, {0x6E, 0x22, S{-346}},
    {0x6F, 0x00, S{-351}},
};

}  // namespace

ChannelStatus MapStatusWord(std::uint8_t sw1, std::uint8_t sw2) {
  // Success has no row of its own, so without this test 90 00 would come out as
  // UnlistedStatusWord.
  if (sw1 == 0x90 && sw2 == 0x00) return ChannelStatus::Ok;
  for (const StatusWordRow& row : kTable)
    if (row.sw1 == sw1 && row.sw2 == sw2) return row.code;
  return ChannelStatus::UnlistedStatusWord;
}

std::span<const StatusWordRow> StatusWordTable() {
  // The table has static storage, so the span stays valid for the whole run of the program.
  return kTable;
}

std::optional<std::uint16_t> StatusWordForCode(ChannelStatus code) {
  // For a shared code the earlier row wins: -388 gives 0x6D08, not 0x6D10, and -351 gives 0x6A80,
  // not 0x6F00. Ok gives nothing, as it is not in the table.
  for (const StatusWordRow& row : kTable)
    if (row.code == code) return static_cast<std::uint16_t>(row.sw1 << 8 | row.sw2);
  return std::nullopt;
}

}  // namespace vq::device
