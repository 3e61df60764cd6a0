// SgIoCall: one SCSI pass-through request in the form of Linux's SG_IO ioctl (sg_io_hdr).
//
// The CDB and sense buffers live beside the header so its pointers stay valid for the call; the
// object is therefore built in place and never copied.
#pragma once

#include <scsi/sg.h>

#include <array>
#include <cstddef>
#include <optional>

#include "platform/disk/disk_set.h"

namespace vq::disk {

struct SgIoCall {
  SgIoCall() = default;
  SgIoCall(const SgIoCall&) = delete;
  SgIoCall& operator=(const SgIoCall&) = delete;

  sg_io_hdr_t header{};
  std::array<unsigned char, kMaxCdbLength> cdb{};
  std::array<unsigned char, kSenseLength> sense{};
};

// Fills `call` for `request`: the direction (none for an empty data phase), the CDB, a 24-byte
// sense buffer, the data buffer and the timeout in milliseconds (saturating). False, with `call`
// untouched, for an empty CDB or one over 16 bytes.
bool BuildSgIoCall(const PassThroughRequest& request, SgIoCall& call);

// How the device completed the call: the bytes transferred (the data length less the residue),
// its SCSI status and the sense it wrote (read from `sense`, of which the header says how much
// was written). Failed when the request failed as a request: the ioctl itself failed, or the host
// adapter or the driver reported an error (no connection, timeout, reset...).
RequestResult SgIoOutcome(int ioctlResult, const sg_io_hdr_t& header, ByteSpan sense);

}  // namespace vq::disk
