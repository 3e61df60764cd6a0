// Building the records that a drive backend answers with, from what the drive told it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/drives/drive_records.h"

namespace vq::drives {

// IDENTIFY DEVICE data as the drive transfers it: little-endian words, text fields with the two
// bytes of every word swapped.
using IdentifyData = std::array<std::uint8_t, kIdentifyDataSize>;

// The version record of a drive (or driver) with capability word `capabilities` and IDE device
// map `deviceMap`.
VersionRecord MakeVersionRecord(std::uint32_t capabilities, std::uint8_t deviceMap);

// The answer record of a successful IDENTIFY: cBufferSize 512, no driver or IDE error, the data.
AnswerRecord MakeIdentifyAnswer(const IdentifyData& data);

// True when the command record asks for IDENTIFY DEVICE, the one request the backends serve.
bool IsIdentifyCommand(const CommandRecord& command);

// Writes `text` (in reading order, cut to the field) into the text field at `offset` of `length`
// bytes in wire order, padding the rest of the field with `pad`.
void PutIdentifyText(IdentifyData& data, std::size_t offset, std::size_t length,
                     std::string_view text, std::uint8_t pad);

// Exchanges the two bytes of every complete 16-bit word of `field`.
void SwapWordBytes(std::span<std::uint8_t> field);

}  // namespace vq::drives
