/*
 * Translates between a pass-through request and the header that SG_IO reads and fills.
 * BuildSgIoCall runs before the ioctl and points the header into the call's own arrays and the
 * caller's data buffer, so both have to outlive the ioctl. SgIoOutcome runs afterwards and turns
 * the same header into a failure or a completion; a SCSI status other than good is still a
 * completion, left for the caller to judge.
 */
#include "platform/disk/sg_io_request.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/disk/sense_data.h"

namespace vq::disk {
namespace {

// driver_status values of the SCSI mid-layer (include/scsi/scsi.h in the kernel): the low three
// bits name a driver error; 0x08 only says that sense data came back.
constexpr unsigned kDriverErrorMask = 0x07;

}  // namespace

bool BuildSgIoCall(const PassThroughRequest& request, SgIoCall& call) {
  if (request.cdb.empty() || request.cdb.size() > kMaxCdbLength) return false;
  if (request.data.size() > std::numeric_limits<unsigned int>::max()) return false;
  std::fill(call.cdb.begin(), call.cdb.end(), 0);
  std::copy(request.cdb.begin(), request.cdb.end(), call.cdb.begin());
  std::fill(call.sense.begin(), call.sense.end(), 0);

  sg_io_hdr_t& h = call.header;
  std::memset(&h, 0, sizeof h);
  h.interface_id = 'S';
  if (request.data.empty()) {
    h.dxfer_direction = SG_DXFER_NONE;
  } else {
    h.dxfer_direction =
        request.direction == DataDirection::In ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
  }
  h.cmd_len = static_cast<unsigned char>(request.cdb.size());
  h.mx_sb_len = static_cast<unsigned char>(call.sense.size());
  h.dxfer_len = static_cast<unsigned int>(request.data.size());
  h.dxferp = request.data.empty() ? nullptr : request.data.data();
  h.cmdp = call.cdb.data();
  h.sbp = call.sense.data();
  // Multiplied in 64 bits because 32 would wrap: 4294968 seconds make 4294968000 ms, just over the
  // 4294967295 the field can hold, and are clamped to it.
  const std::uint64_t ms = std::uint64_t{request.timeoutSeconds} * 1000u;
  h.timeout = static_cast<unsigned int>(
      std::min<std::uint64_t>(ms, std::numeric_limits<unsigned int>::max()));
  return true;
}

RequestResult SgIoOutcome(int ioctlResult, const sg_io_hdr_t& header, ByteSpan sense) {
  if (ioctlResult < 0) return RequestStatus::Failed;
  if (header.host_status != 0) return RequestStatus::Failed;
  if ((header.driver_status & kDriverErrorMask) != 0) return RequestStatus::Failed;
  const std::size_t length = header.dxfer_len;
  // A negative residue counts as 0 and one above the length as the whole length, so the
  // subtraction cannot wrap: of 512 bytes, residue 100 leaves 412 and residue 600 leaves 0.
  const std::size_t resid = header.resid > 0 ? static_cast<std::size_t>(header.resid) : 0;
  Completion c;
  c.transferred = length - std::min(resid, length);
  c.scsiStatus = header.status;
  const std::size_t written = std::min<std::size_t>(header.sb_len_wr, sense.size());
  if (written > 0) c.sense = ParseSense(sense.first(written));
  return c;
}

}  // namespace vq::disk
