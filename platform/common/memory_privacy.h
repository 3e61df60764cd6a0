// KeepMemoryPrivate: keeps this process's memory out of core files and away from debuggers of
// the same user.
//
// Programs that carry passwords and PINs through their memory (vq, the bridge) call it first.
// A non-dumpable process writes no core file and cannot be attached to or read through
// /proc/PID/mem by other processes of its user; only a privileged one can.
#pragma once

namespace vq {

enum class [[nodiscard]] PrivacyStatus{Ok, Failed};

PrivacyStatus KeepMemoryPrivate();

}  // namespace vq
