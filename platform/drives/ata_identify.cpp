#include "platform/drives/ata_identify.h"

#include <linux/hdreg.h>
#include <scsi/sg.h>

#include <cstring>

namespace vq::drives {
namespace {

inline constexpr std::uint8_t kAtaPassThrough16 = 0x85;
inline constexpr std::uint8_t kProtocolPioDataIn = 4;
// T_DIR (from the device), BYT_BLOK (count in blocks), T_LENGTH = 2 (the count is in the sector
// count field).
inline constexpr std::uint8_t kTransferFlags = 0x08 | 0x04 | 0x02;
inline constexpr unsigned kSgTimeoutMs = 10000;

bool InTextField(std::size_t byteOffset) {
  auto in = [byteOffset](std::size_t offset, std::size_t length) {
    return byteOffset >= offset && byteOffset < offset + length;
  };
  return in(kIdentifySerialOffset, kIdentifySerialLength) ||
         in(kIdentifyFirmwareOffset, kIdentifyFirmwareLength) ||
         in(kIdentifyModelOffset, kIdentifyModelLength);
}

bool IdentifyThroughHdio(DriveIo& io, int fd, IdentifyData& data) {
  std::array<std::uint8_t, kIdentifyDataSize> hdio{};
  if (io.Ioctl(fd, HDIO_GET_IDENTITY, hdio.data()) != 0) return false;
  data = WireFormFromHdioIdentity(hdio);
  return true;
}

bool IdentifyThroughSgIo(DriveIo& io, int fd, IdentifyData& data) {
  auto cdb = AtaPassThroughIdentifyCdb();
  std::array<std::uint8_t, 32> sense{};
  IdentifyData buffer{};
  sg_io_hdr_t hdr{};
  hdr.interface_id = 'S';
  hdr.dxfer_direction = SG_DXFER_FROM_DEV;
  hdr.cmd_len = static_cast<unsigned char>(cdb.size());
  hdr.cmdp = cdb.data();
  hdr.mx_sb_len = static_cast<unsigned char>(sense.size());
  hdr.sbp = sense.data();
  hdr.dxfer_len = static_cast<unsigned int>(buffer.size());
  hdr.dxferp = buffer.data();
  hdr.timeout = kSgTimeoutMs;
  if (io.Ioctl(fd, SG_IO, &hdr) != 0) return false;
  if ((hdr.info & SG_INFO_OK_MASK) != SG_INFO_OK) return false;
  if (hdr.status != 0 || hdr.host_status != 0 || hdr.driver_status != 0) return false;
  if (hdr.resid != 0) return false;
  data = buffer;
  return true;
}

}  // namespace

bool IdentifyDevice(DriveIo& io, int fd, IdentifyRoute route, IdentifyData& data) {
  switch (route) {
    case IdentifyRoute::Hdio:
      return IdentifyThroughHdio(io, fd, data);
    case IdentifyRoute::AtaPassThrough:
      return IdentifyThroughSgIo(io, fd, data);
  }
  return false;
}

std::array<std::uint8_t, 16> AtaPassThroughIdentifyCdb() {
  std::array<std::uint8_t, 16> cdb{};
  cdb[0] = kAtaPassThrough16;
  cdb[1] = kProtocolPioDataIn << 1;
  cdb[2] = kTransferFlags;
  cdb[6] = 1;  // sector count
  cdb[14] = ID_CMD;
  return cdb;
}

IdentifyData WireFormFromHdioIdentity(std::span<const std::uint8_t, kIdentifyDataSize> hdio) {
  IdentifyData wire{};
  for (std::size_t i = 0; i < kIdentifyDataSize; i += 2) {
    if (InTextField(i)) {
      wire[i] = hdio[i + 1];
      wire[i + 1] = hdio[i];
    } else {
      std::uint16_t word;
      std::memcpy(&word, &hdio[i], sizeof word);
      wire[i] = static_cast<std::uint8_t>(word & 0xFF);
      wire[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
  }
  return wire;
}

}  // namespace vq::drives
