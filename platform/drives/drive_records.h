// The records of the SMART drive interface, in the Windows binary layout (little-endian), and the
// constants that go with them. Callers fill and read the records by these offsets, so the bytes
// are exactly what a driver of that interface exchanges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vq::drives {

// GetVersionExA's dwPlatformId.
inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

// DeviceIoControl codes.
inline constexpr std::uint32_t SMART_GET_VERSION = 0x74080;
inline constexpr std::uint32_t SMART_RCV_DRIVE_DATA = 0x7C088;

// fCapabilities bits of the version record.
inline constexpr std::uint32_t CAP_ATA_ID_CMD = 0x01;
inline constexpr std::uint32_t CAP_ATAPI_ID_CMD = 0x02;
inline constexpr std::uint32_t CAP_SMART_CMD = 0x04;

// bCommandReg values.
inline constexpr std::uint8_t ID_CMD = 0xEC;  // ATA IDENTIFY DEVICE

inline constexpr std::size_t kIdentifyDataSize = 512;

// GETVERSIONINPARAMS: bVersion, bRevision, bReserved, bIDEDeviceMap, fCapabilities, dwReserved[4].
inline constexpr std::size_t kVersionRecordSize = 24;
inline constexpr std::size_t kVersionOffsetVersion = 0;
inline constexpr std::size_t kVersionOffsetRevision = 1;
inline constexpr std::size_t kVersionOffsetDeviceMap = 3;
inline constexpr std::size_t kVersionOffsetCapabilities = 4;
using VersionRecord = std::array<std::uint8_t, kVersionRecordSize>;

// SENDCMDINPARAMS as sent (its one-byte bBuffer left off): cBufferSize, IDEREGS, bDriveNumber.
inline constexpr std::size_t kCommandRecordSize = 32;
inline constexpr std::size_t kCommandOffsetBufferSize = 0;
inline constexpr std::size_t kCommandOffsetFeatures = 4;
inline constexpr std::size_t kCommandOffsetSectorCount = 5;
inline constexpr std::size_t kCommandOffsetSectorNumber = 6;
inline constexpr std::size_t kCommandOffsetCylLow = 7;
inline constexpr std::size_t kCommandOffsetCylHigh = 8;
inline constexpr std::size_t kCommandOffsetDriveHead = 9;
inline constexpr std::size_t kCommandOffsetCommand = 10;
inline constexpr std::size_t kCommandOffsetDriveNumber = 12;
using CommandRecord = std::array<std::uint8_t, kCommandRecordSize>;

// SENDCMDOUTPARAMS with 512 bytes of data: cBufferSize, DRIVERSTATUS (12 bytes), bBuffer[512].
inline constexpr std::size_t kAnswerRecordSize = 528;
inline constexpr std::size_t kAnswerOffsetBufferSize = 0;
inline constexpr std::size_t kAnswerOffsetDriverError = 4;
inline constexpr std::size_t kAnswerOffsetIdeError = 5;
inline constexpr std::size_t kAnswerOffsetData = 16;
using AnswerRecord = std::array<std::uint8_t, kAnswerRecordSize>;

// Text fields of the IDENTIFY DEVICE data, as byte offsets into the 512 bytes. On the wire the
// two bytes of every word of these fields stand in swapped order.
inline constexpr std::size_t kIdentifySerialOffset = 20;  // words 10-19
inline constexpr std::size_t kIdentifySerialLength = 20;
inline constexpr std::size_t kIdentifyFirmwareOffset = 46;  // words 23-26
inline constexpr std::size_t kIdentifyFirmwareLength = 8;
inline constexpr std::size_t kIdentifyModelOffset = 54;  // words 27-46
inline constexpr std::size_t kIdentifyModelLength = 40;

}  // namespace vq::drives
