// HasRawIoRight: whether this process may send vendor SCSI commands through SG_IO.
#pragma once

namespace vq::disk {

// True when CAP_SYS_RAWIO is in the process's effective capability set. Without it the kernel
// refuses every CDB outside its short list of standard commands, the token's commands included.
bool HasRawIoRight();

}  // namespace vq::disk
