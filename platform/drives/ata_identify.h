// IDENTIFY DEVICE on a Linux disk node, in the two ways the kernel offers, answered in wire form.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/drives/drive_io.h"
#include "platform/drives/identify_data.h"

namespace vq::drives {

enum class IdentifyRoute {
  Hdio,            // HDIO_GET_IDENTITY: libata disks; needs only the open node
  AtaPassThrough,  // SG_IO with ATA PASS-THROUGH(16): SAT bridges too; needs CAP_SYS_RAWIO
};

// Asks the disk behind `fd` for its IDENTIFY DEVICE data by `route`; false when it does not
// answer.
bool IdentifyDevice(DriveIo& io, int fd, IdentifyRoute route, IdentifyData& data);

// The ATA PASS-THROUGH(16) CDB of IDENTIFY DEVICE: PIO data-in, one 512-byte block.
std::array<std::uint8_t, 16> AtaPassThroughIdentifyCdb();

// HDIO_GET_IDENTITY gives the words in host order with the model, firmware and serial fields
// already turned into reading order; this gives back the bytes as the drive sent them.
IdentifyData WireFormFromHdioIdentity(std::span<const std::uint8_t, kIdentifyDataSize> hdio);

}  // namespace vq::drives
