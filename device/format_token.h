// Formatting the token over its device channel.
#pragma once

#include <memory>

#include "device/channel/format_outcome.h"
#include "device/format_progress.h"
#include "platform/common/secret.h"
#include "platform/disk/disk_set.h"
#include "platform/disk/identity_tags.h"

namespace vq::device {

// What a format needs from the settings: the identity tags (`device.vendor_tag`,
// `device.product_tag`) and the two initial PIN texts (`format.first_pin`, default "735290";
// `format.second_pin`, default "402613").
struct FormatSettings {
  disk::IdentityTags tags;
  SecretString firstPin;
  SecretString secondPin;
  static FormatSettings FromCurrentSettings();
};

// FormatToken: finds the tokens, opens the one at the lowest index and sends it the format
// sequence: the parameter block 00 00 04 04 04 00 00 00 (P2 1), the digest of the first PIN text
// with INS 0x14 twice (P1 1, then 0), the digest of the second with INS 0x18 twice, and the
// closing byte 0xFE. The steps' answers are not examined: a step that fails does not stop the
// later ones, and each step's outcome reaches `progress`, which is where a caller learns it.
//   Ok          the token was opened and the sequence sent, whatever the token answered
//   NoToken     nothing but INQUIRY reached any disk
//   OpenFailed  the token found could not be opened, no longer answers as a token, or the PIN
//               digests cannot be computed: no token command is sent
// `progress` (may be null) hears of each step.
FormatOutcome FormatToken(disk::DiskSet& disks, const FormatSettings& settings,
                          FormatProgress* progress);

// VQFormatKey: FormatToken on the disks of `device.backend` with the current settings, reporting
// progress on VQ_TOVRIN_PROGRESS_FD when the caller set it. Never throws.
FormatOutcome FormatKey();

}  // namespace vq::device
